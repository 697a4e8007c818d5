#include "data/dataset.h"

namespace {

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

const char* DataSet::individualName(int ind) const { return orEmpty(individualNames_.word(ind)); }

const char* DataSet::populationName(int pop) const { return orEmpty(populationNames_.word(pop)); }

const char* DataSet::locusName(int locus) const { return orEmpty(locusNames_.word(locus)); }

// A locus whose allele fields are all missing codes has no allele 1 to name.
const char* DataSet::alleleName(int locus, int numberFrom1) const {
    if (locus < 1 || locus > numLoci_) return "";
    return orEmpty(alleleNames_[locus].word(numberFrom1));
}
