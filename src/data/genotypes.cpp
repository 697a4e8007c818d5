#include "data/genotypes.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string_view>
#include <sys/stat.h>

#include "data/fatal_error.h"

namespace {

constexpr int NUMFIELDS = 5;

// The three missing-allele codes; the comparison is exact, so 0000 or -9 are alleles.
bool isMissingCode(std::string_view allele) { return allele == "000" || allele == "00" || allele == "0"; }

// One genotype record: its five fields (views into the file's text) and its line.
struct Record {
    std::string_view fields[NUMFIELDS];
    int line;
};

// Splits the line [begin, end) into at most five fields separated by runs of
// spaces and tabs; a NUL byte ends the line, and anything after the fifth field
// is ignored. Returns the number of fields.
int splitFields(const char* begin, const char* end, std::string_view fields[NUMFIELDS]) {
    int count = 0;
    const char* p = begin;
    while (count < NUMFIELDS) {
        while (p < end && (*p == ' ' || *p == '\t')) p++;
        if (p == end || *p == '\0') break;
        const char* start = p;
        while (p < end && *p != '\0' && *p != ' ' && *p != '\t') p++;
        fields[count++] = std::string_view(start, static_cast<size_t>(p - start));
        if (p == end || *p == '\0') break;
    }
    return count;
}

// Calls handle with every genotype record of the text, in file order. A line
// ends at LF, at CRLF or at a lone CR (old Mac files); the last line may have no
// end. Lines of length 0 or 1 counting their end (an empty line, or a last line
// of one character without an end), comment lines ("%" first) and lines of
// blanks only are skipped. A line with one to four fields stops the run.
template <class Handle>
void forEachRecord(const std::string& text, Handle&& handle) {
    const char* p = text.data();
    const char* const stop = p + text.size();
    int lineNumber = 0;
    while (p < stop) {
        lineNumber++;
        const char* end = p;
        while (end < stop && *end != '\n' && *end != '\r') end++;
        bool hadEnd = end < stop;
        const char* next = end;
        if (hadEnd) next += (*end == '\r' && end + 1 < stop && end[1] == '\n') ? 2 : 1;
        size_t length = static_cast<size_t>(end - p);
        if (length + (hadEnd ? 1 : 0) > 1 && *p != '%') {
            Record record;
            record.line = lineNumber;
            int count = splitFields(p, end, record.fields);
            if (count > 0 && count < NUMFIELDS)
                raiseFatal("line %d of the data file has fewer than five fields", lineNumber);
            if (count == NUMFIELDS) handle(record);
        }
        p = next;
    }
}

// How far reading has come, kept outside the reader so that the message of a
// memory failure can name the sizes once the reader itself is released.
struct ReadProgress {
    bool sizesKnown = false;
    int individuals = 0;
    int loci = 0;
    int populations = 0;
};

}  // namespace

// Builds a data set from the text of a data file in two passes: the first
// numbers individuals, populations, loci and the alleles of every locus; the
// second, with every table sized from those counts, keeps each record.
class DataSetReader {
public:
    DataSetReader(const std::string& text, std::FILE* warnings, ReadProgress& progress)
        : text_(text), warnings_(warnings), progress_(progress) {}

    DataSet read() {
        firstPass();
        allocateTables();
        secondPass();
        if (!repeatedCells_.empty()) warnAboutRepeatedRecords();
        markGenotypesWithoutRecord();
        indexMissingGenotypes();
        buildPopulationLists();
        return std::move(data_);
    }

private:
    void firstPass() {
        data_.alleleCount_.assign(1, 0);
        data_.firstPassAlleleCount_.assign(1, 0);
        data_.alleleNames_.resize(1);
        forEachRecord(text_, [this](const Record& r) { countRecordNames(r); });
        // The loci are known: their allele tables take no spare room into the second pass.
        data_.alleleNames_.shrink_to_fit();
        data_.numIndividuals_ = data_.individualNames_.totalWords();
        data_.numPopulations_ = data_.populationNames_.totalWords();
        data_.numLoci_ = data_.locusNames_.totalWords();
        data_.alleleCount_ = data_.firstPassAlleleCount_;
        progress_.individuals = data_.numIndividuals_;
        progress_.loci = data_.numLoci_;
        progress_.populations = data_.numPopulations_;
        progress_.sizesKnown = true;
    }

    // The alleles of a locus are numbered in order of first appearance, each
    // record's first allele field before its second; missing codes are not alleles.
    void countRecordNames(const Record& r) {
        data_.individualNames_.add(r.fields[0]);
        data_.populationNames_.add(r.fields[1]);
        int locus = data_.locusNames_.find(r.fields[2]);
        if (locus == 0) {
            // Room first, so that a failure leaves the tables in step.
            if (data_.alleleNames_.size() == data_.alleleNames_.capacity())
                data_.alleleNames_.reserve(2 * data_.alleleNames_.size());
            if (data_.firstPassAlleleCount_.size() == data_.firstPassAlleleCount_.capacity())
                data_.firstPassAlleleCount_.reserve(2 * data_.firstPassAlleleCount_.size());
            locus = data_.locusNames_.add(r.fields[2]);
            data_.alleleNames_.emplace_back();
            data_.firstPassAlleleCount_.push_back(0);
        }
        Lexicon& alleles = data_.alleleNames_[locus];
        for (int c = 3; c <= 4; c++) {
            if (isMissingCode(r.fields[c])) continue;
            if (alleles.find(r.fields[c]) == 0) {
                alleles.add(r.fields[c]);
                data_.firstPassAlleleCount_[locus]++;
            }
        }
    }

    void allocateTables() {
        // Cells are indexed by int, two allele words each.
        long long cells = (static_cast<long long>(data_.numIndividuals_) + 1) * (data_.numLoci_ + 1);
        if (cells > INT_MAX / 2) throw std::bad_alloc();
        size_t n = static_cast<size_t>(cells);
        data_.sampledPopulation_.assign(data_.numIndividuals_ + 1, 0);
        data_.recordSeen_.assign(n, 0);
        data_.readPairs_.assign(2 * n, 0);
        data_.missing_.assign(n, 0);
        data_.individualHasMissing_.assign(data_.numIndividuals_ + 1, 0);
    }

    // Every name is found now. A later record of the same individual replaces its
    // population and, at the same locus, its alleles; a missing mark stays.
    void secondPass() {
        forEachRecord(text_, [this](const Record& r) {
            int ind = data_.individualNames_.find(r.fields[0]);
            int locus = data_.locusNames_.find(r.fields[2]);
            data_.sampledPopulation_[ind] = data_.populationNames_.find(r.fields[1]);
            int cell = data_.cell(ind, locus);
            if (data_.recordSeen_[cell]) repeatedCells_.push_back(cell);
            for (int c = 0; c < 2; c++) {
                std::string_view allele = r.fields[3 + c];
                int32_t number = 0;
                if (isMissingCode(allele)) {
                    if (c == 0) {  // only the first allele decides that a genotype is missing
                        data_.missing_[cell] = 1;
                        data_.individualHasMissing_[ind] = 1;
                    }
                } else {
                    number = data_.alleleNames_[locus].find(allele) - 1;
                }
                data_.readPairs_[2 * cell + c] = number;
            }
            data_.recordSeen_[cell] = 1;
        });
    }

    // One warning per record that repeats an individual and locus, naming the
    // line of the record it replaces. The lines of the repeated genotypes are
    // found by a further pass, made only when there are repeats.
    void warnAboutRepeatedRecords() {
        std::sort(repeatedCells_.begin(), repeatedCells_.end());
        repeatedCells_.erase(std::unique(repeatedCells_.begin(), repeatedCells_.end()), repeatedCells_.end());
        std::vector<int> latestLine(repeatedCells_.size(), 0);
        forEachRecord(text_, [&](const Record& r) {
            int ind = data_.individualNames_.find(r.fields[0]);
            int locus = data_.locusNames_.find(r.fields[2]);
            int cell = data_.cell(ind, locus);
            auto it = std::lower_bound(repeatedCells_.begin(), repeatedCells_.end(), cell);
            if (it == repeatedCells_.end() || *it != cell) return;
            int& latest = latestLine[static_cast<size_t>(it - repeatedCells_.begin())];
            if (latest != 0 && warnings_ != nullptr)
                std::fprintf(warnings_, "Warning: line %d repeats individual %s at locus %s of line %d; line %d is used\n",
                             r.line, data_.individualName(ind), data_.locusName(locus), latest, r.line);
            latest = r.line;
        });
        repeatedCells_.clear();
        repeatedCells_.shrink_to_fit();
    }

    // A genotype without any record in the file is missing like one written with a missing code.
    void markGenotypesWithoutRecord() {
        for (int i = 1; i <= data_.numIndividuals_; i++) {
            for (int l = 1; l <= data_.numLoci_; l++) {
                int cell = data_.cell(i, l);
                if (!data_.recordSeen_[cell]) {
                    data_.missing_[cell] = 1;
                    data_.individualHasMissing_[i] = 1;
                }
            }
        }
    }

    void indexMissingGenotypes() {
        size_t count = 0;
        for (int i = 1; i <= data_.numIndividuals_; i++)
            for (int l = 1; l <= data_.numLoci_; l++) count += data_.missing_[data_.cell(i, l)] != 0;
        data_.missingGenotypes_.reserve(count);
        for (int i = 1; i <= data_.numIndividuals_; i++)
            for (int l = 1; l <= data_.numLoci_; l++)
                if (data_.missing_[data_.cell(i, l)]) data_.missingGenotypes_.push_back(MissingGenotype{i, l});
    }

    // Each individual is counted in the population of its last record; the
    // members of a population come in increasing individual number.
    void buildPopulationLists() {
        int numPops = data_.numPopulations_;
        data_.populationStart_.assign(numPops + 2, 0);
        data_.populationMembers_.assign(data_.numIndividuals_, 0);
        std::vector<int> sizes(numPops + 2, 0);
        for (int i = 1; i <= data_.numIndividuals_; i++) sizes[data_.sampledPopulation_[i]]++;
        int count = 0;
        for (int p = 1; p <= numPops; p++) {
            data_.populationStart_[p] = count;
            count += sizes[p];
        }
        data_.populationStart_[numPops + 1] = count;
        std::vector<int> next(data_.populationStart_.begin(), data_.populationStart_.end());
        for (int i = 1; i <= data_.numIndividuals_; i++)
            data_.populationMembers_[next[data_.sampledPopulation_[i]]++] = i;
    }

    const std::string& text_;
    std::FILE* warnings_;
    ReadProgress& progress_;
    DataSet data_;
    std::vector<int> repeatedCells_;  // cells met again in the second pass
};

namespace {

// Reads one word: leading white space (newlines too) is skipped and the word ends at
// white space, which is left in the input. Stops the run at the end of input.
std::string readWord(std::FILE* in) {
    int ch;
    do ch = std::getc(in);
    while (ch != EOF && std::isspace(ch));
    if (ch == EOF) raiseFatal("unexpected end of input");
    std::string word;
    while (ch != EOF && !std::isspace(ch)) {
        word += static_cast<char>(ch);
        ch = std::getc(in);
    }
    if (ch != EOF) std::ungetc(ch, in);
    return word;
}

bool isDirectory(std::FILE* file) {
    struct stat info;
    return fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode);
}

// Reasons that only say that no file of that name exists.
bool meansNoSuchFile(int error) { return error == ENOENT || error == ENAMETOOLONG; }

[[noreturn]] void failForMemory(const ReadProgress& progress, const std::string& fileName) {
    if (progress.sizesKnown)
        raiseFatal("not enough memory for a data set of %d individuals, %d loci and %d populations",
                   progress.individuals, progress.loci, progress.populations);
    if (fileName.empty()) raiseFatal("not enough memory to read the data file");
    raiseFatal("not enough memory to read the data file %s", fileName.c_str());
}

}  // namespace

OpenedDataFile promptDataFile(std::FILE* replies, std::FILE* terminal) {
    for (;;) {
        std::fprintf(terminal, "Name of input file: ");
        std::fflush(terminal);
        std::string name = readWord(replies);
        errno = 0;
        std::FILE* file = std::fopen(name.c_str(), "r");
        if (file != nullptr) {
            if (isDirectory(file)) {
                std::fclose(file);
                raiseFatal("%s is a directory", name.c_str());
            }
            return OpenedDataFile{name, file};
        }
        int reason = errno;
        std::fprintf(terminal, "Can't find data file named %s\n", name.c_str());
        if (!meansNoSuchFile(reason)) {
            std::fflush(terminal);
            std::fprintf(stderr, "zaravevezo: can't open %s: %s\n", name.c_str(), std::strerror(reason));
        }
    }
}

OpenedDataFile openDataFile(const std::string& name) {
    errno = 0;
    std::FILE* file = std::fopen(name.c_str(), "r");
    if (file == nullptr) raiseFatal("can't open data file %s: %s", name.c_str(), std::strerror(errno));
    if (isDirectory(file)) {
        std::fclose(file);
        raiseFatal("%s is a directory", name.c_str());
    }
    return OpenedDataFile{name, file};
}

std::string readWholeFile(OpenedDataFile& opened) {
    std::FILE* file = opened.file;
    opened.file = nullptr;
    int readError = 0;
    bool outOfMemory = false;
    std::string text;
    try {
        struct stat info;
        if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0)
            text.reserve(static_cast<size_t>(info.st_size));
        char buffer[1 << 16];
        for (;;) {
            errno = 0;
            size_t got = std::fread(buffer, 1, sizeof buffer, file);
            text.append(buffer, got);
            if (got == sizeof buffer) continue;
            if (std::ferror(file)) readError = errno != 0 ? errno : EIO;
            break;
        }
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    } catch (const std::length_error&) {
        outOfMemory = true;
    }
    std::fclose(file);
    if (outOfMemory) {
        std::string().swap(text);
        raiseFatal("not enough memory to read the data file %s", opened.name.c_str());
    }
    if (readError != 0) raiseFatal("can't read data file %s: %s", opened.name.c_str(), std::strerror(readError));
    return text;
}

DataSet readDataSet(const std::string& text, std::FILE* warnings) { return readDataSet(text, warnings, ""); }

DataSet readDataSet(const std::string& text, std::FILE* warnings, const std::string& fileName) {
    ReadProgress progress;
    try {
        DataSetReader reader(text, warnings, progress);
        return reader.read();
    } catch (const std::bad_alloc&) {
        failForMemory(progress, fileName);
    } catch (const std::length_error&) {
        failForMemory(progress, fileName);
    }
}

void requireUsableData(const DataSet& data) {
    if (data.numPopulations() < 2)
        raiseFatal("at least two populations are needed; the data file has %d", data.numPopulations());
    for (int l = 1; l <= data.numLoci(); l++) {
        if (data.alleleCount(l) == 0)
            raiseFatal("locus %s has no allele that is not a missing code", data.locusName(l));
    }
}
