#include "data/genotypes.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"

gdata genosample[MAXINDS];

int numinds = 0;
int numpops = 0;
int numloci = 0;
int numalleles[MAXLOCI];
int missingdata = 0;
int indmissing[MAXINDS];
int datagone[MAXINDS][MAXLOCI];

Lexicon* individualNames = nullptr;
Lexicon* populationNames = nullptr;
Lexicon* locusNames = nullptr;
Lexicon* alleleNames[MAXLOCI];

const char* missing1 = "000";
const char* missing2 = "00";
const char* missing3 = "0";

namespace {

// Work tables of the reader, allocated once from the counts of the first pass.
std::vector<int> allelesFoundPerLocus;  // [l], slot 0 unused; grows by one slot per new locus
std::vector<int> indpop;                // [i]
std::vector<int> indpairs;              // [(i * (numloci + 1) + l) * 2 + c]
std::vector<char> indseen;              // [i * (numloci + 1) + l]
std::vector<int> popstart;              // members of p are popmembers[popstart[p] .. popstart[p + 1])
std::vector<int> popmembers;

constexpr int NUMFIELDS = 5;

int cellIndex(int ind, int locus) { return ind * (numloci + 1) + locus; }

bool isMissingCode(const char* allele) {
    return std::strcmp(allele, missing1) == 0 || std::strcmp(allele, missing2) == 0 ||
           std::strcmp(allele, missing3) == 0;
}

// Splits a line in place into at most five fields separated by runs of spaces and
// tabs; anything after the fifth field is ignored. Returns the number of fields.
int splitFields(char* line, char* fields[NUMFIELDS]) {
    int count = 0;
    char* p = line;
    while (count < NUMFIELDS) {
        while (*p == ' ' || *p == '\t') p++;
        if (*p == '\0') break;
        fields[count++] = p;
        while (*p != '\0' && *p != ' ' && *p != '\t') p++;
        if (*p == '\0') break;
        *p++ = '\0';
    }
    return count;
}

// Calls handle with the five fields of every genotype record of the file, in file
// order. Empty lines, one-character lines, comment lines ("%" first) and lines of
// blanks only are skipped; a CR before the newline is dropped first so that CRLF
// files read like LF files. A line with one to four fields stops the run.
void forEachRecord(FILE* file, void (*handle)(char* fields[NUMFIELDS])) {
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    int lineNumber = 0;
    while ((length = getline(&line, &capacity, file)) != -1) {
        lineNumber++;
        bool hadNewline = length > 0 && line[length - 1] == '\n';
        if (hadNewline) {
            line[--length] = '\0';
            if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
        }
        if (length + (hadNewline ? 1 : 0) <= 1 || line[0] == '%') continue;
        char* fields[NUMFIELDS];
        int count = splitFields(line, fields);
        if (count == 0) continue;
        if (count < NUMFIELDS) {
            std::free(line);
            fatalError("line %d of the data file has fewer than five fields", lineNumber);
        }
        handle(fields);
    }
    std::free(line);
}

// The allele names met at each locus during the first pass (slot 0 unused):
// one word table per locus, so that the same name at two loci stays two
// alleles and a lookup never walks the names of other loci. (Never destroyed,
// so that a run stopped by an error during the pass still reaches them.)
std::vector<Lexicon*>& allelesMetAt = *new std::vector<Lexicon*>;

// The records of one individual usually follow one another, and names added in
// sorted order make the word table a deep chain: the number of the latest
// individual is remembered rather than looked up again for each of its records.
std::string latestIndividual;
int latestIndividualNumber = 0;

int individualNumber(const char* name) {
    if (latestIndividualNumber == 0 || latestIndividual != name) {
        latestIndividualNumber = getLexWord(individualNames, name);
        latestIndividual = name;
    }
    return latestIndividualNumber;
}

void countRecordNames(char* fields[NUMFIELDS]) {
    individualNumber(fields[0]);
    getLexWord(populationNames, fields[1]);
    int locus = findLexWord(locusNames, fields[2]);
    if (locus == 0) {
        locus = getLexWord(locusNames, fields[2]);
        allelesFoundPerLocus.push_back(0);
        allelesMetAt.push_back(initLexicon());
    }
    for (int c = 3; c <= 4; c++) {
        if (isMissingCode(fields[c])) continue;
        if (findLexWord(allelesMetAt[locus], fields[c]) == 0) {
            getLexWord(allelesMetAt[locus], fields[c]);
            allelesFoundPerLocus[locus]++;
        }
    }
}

void storeRecord(char* fields[NUMFIELDS]) {
    int ind = individualNumber(fields[0]);
    int locus = findLexWord(locusNames, fields[2]);
    indpop[ind] = findLexWord(populationNames, fields[1]);
    int pair[2];
    for (int c = 0; c < 2; c++) {
        const char* allele = fields[3 + c];
        if (isMissingCode(allele)) {
            pair[c] = 0;
            if (c == 0) {  // only the first allele decides that a genotype is missing
                indmissing[ind] = 1;
                datagone[ind][locus] = 1;
            }
        } else {
            pair[c] = getLexWord(alleleNames[locus], allele) - 1;
        }
    }
    int cell = cellIndex(ind, locus);
    indpairs[2 * cell] = pair[0];
    indpairs[2 * cell + 1] = pair[1];
    indseen[cell] = 1;
}

void refuseBeyondCapacity() {
    if (numinds > MAXINDS - 1)
        fatalError("the data file has %d individuals; at most %d fit", numinds, MAXINDS - 1);
    if (numpops > MAXPOPS - 1)
        fatalError("the data file has %d populations; at most %d fit", numpops, MAXPOPS - 1);
    if (numloci > MAXLOCI - 1) fatalError("the data file has %d loci; at most %d fit", numloci, MAXLOCI - 1);
    for (int l = 1; l <= numloci; l++) {
        if (allelesFoundPerLocus[l] > MAXALLELES)
            fatalError("the data file has %d alleles at locus %s; at most %d fit", allelesFoundPerLocus[l],
                       lexWord(locusNames, l), MAXALLELES);
    }
}

void allocateWorkTables() {
    indpop.assign(numinds + 1, 0);
    indpairs.assign(2 * (numinds + 1) * (numloci + 1), 0);
    indseen.assign((numinds + 1) * (numloci + 1), 0);
    popstart.assign(numpops + 2, 0);
    popmembers.assign(numinds, 0);
    for (int l = 1; l <= numloci; l++) alleleNames[l] = initLexicon();
}

void firstPass(FILE* file) {
    individualNames = initLexicon();
    latestIndividualNumber = 0;
    populationNames = initLexicon();
    locusNames = initLexicon();
    allelesFoundPerLocus.assign(1, 0);
    allelesMetAt.assign(1, nullptr);
    forEachRecord(file, countRecordNames);
    for (size_t l = 1; l < allelesMetAt.size(); l++) freeLexicon(allelesMetAt[l]);
    allelesMetAt.clear();
    numinds = totalWords(individualNames);
    numpops = totalWords(populationNames);
    numloci = totalWords(locusNames);
}

// A genotype without any record in the file is missing like one written with a missing code.
void markGenotypesWithoutRecord() {
    for (int i = 1; i <= numinds; i++) {
        for (int l = 1; l <= numloci; l++) {
            if (!indseen[cellIndex(i, l)]) {
                datagone[i][l] = 1;
                indmissing[i] = 1;
            }
        }
    }
}

int countMissingGenotypes() {
    int count = 0;
    for (int i = 1; i <= numinds; i++)
        for (int l = 1; l <= numloci; l++) count += datagone[i][l];
    return count;
}

// Each individual is counted in the population of its last record.
void buildPopulationLists() {
    int count = 0;
    for (int p = 1; p <= numpops; p++) {
        popstart[p] = count;
        for (int i = 1; i <= numinds; i++)
            if (indpop[i] == p) popmembers[count++] = i;
    }
    popstart[numpops + 1] = count;
}

// Reads one word: leading white space (newlines too) is skipped and the word ends at
// white space, which is left in the input. Stops the run at the end of input.
std::string readWord(FILE* in) {
    int ch;
    do ch = std::getc(in);
    while (ch != EOF && std::isspace(ch));
    if (ch == EOF) fatalError("unexpected end of input");
    std::string word;
    while (ch != EOF && !std::isspace(ch)) {
        word += static_cast<char>(ch);
        ch = std::getc(in);
    }
    if (ch != EOF) std::ungetc(ch, in);
    return word;
}

}  // namespace

void clearMissingDataMarks() {
    std::memset(indmissing, 0, sizeof indmissing);
    std::memset(datagone, 0, sizeof datagone);
}

FILE* promptDataFile() {
    for (;;) {
        std::printf("Name of input file: ");
        std::fflush(stdout);
        std::string name = readWord(stdin);
        FILE* file = std::fopen(name.c_str(), "r");
        if (file != nullptr) return file;
        std::printf("Can't find data file named %s\n", name.c_str());
    }
}

void readGenotypeFile(FILE* file) {
    firstPass(file);
    refuseBeyondCapacity();
    for (int l = 1; l <= numloci; l++) numalleles[l] = allelesFoundPerLocus[l];
    allocateWorkTables();
    std::rewind(file);
    forEachRecord(file, storeRecord);
    std::fclose(file);
    markGenotypesWithoutRecord();
    missingdata = countMissingGenotypes();
    buildPopulationLists();
}

void fillSampleTable() {
    for (int p = 1; p <= numpops; p++) {
        for (int k = 0; k < populationSize(p); k++) {
            int i = populationMembers(p)[k];
            genosample[i].samppop = p;
            for (int l = 1; l <= numloci; l++) {
                if (!genotypeRead(i, l)) continue;
                genosample[i].geno[l][0] = readAllelePair(i, l)[0] + 1;
                genosample[i].geno[l][1] = readAllelePair(i, l)[1] + 1;
            }
        }
    }
}

void requireUsableData() {
    if (numpops < 2) fatalError("at least two populations are needed; the data file has %d", numpops);
    for (int l = 1; l <= numloci; l++) {
        if (numalleles[l] == 0)
            fatalError("locus %s has no allele that is not a missing code", lexWord(locusNames, l));
    }
}

int firstPassAlleleCount(int locus) { return allelesFoundPerLocus[locus]; }
int individualPopulation(int ind) { return indpop[ind]; }
bool genotypeRead(int ind, int locus) { return indseen[cellIndex(ind, locus)] != 0; }
const int* readAllelePair(int ind, int locus) { return &indpairs[2 * cellIndex(ind, locus)]; }
int populationSize(int pop) { return popstart[pop + 1] - popstart[pop]; }
const int* populationMembers(int pop) { return popmembers.data() + popstart[pop]; }

void resetGenotypeData() {
    freeLexicon(individualNames);
    freeLexicon(populationNames);
    freeLexicon(locusNames);
    individualNames = populationNames = locusNames = nullptr;
    for (Lexicon*& table : alleleNames) {
        freeLexicon(table);
        table = nullptr;
    }
    std::memset(genosample, 0, sizeof genosample);
    numinds = numpops = numloci = missingdata = 0;
    std::memset(numalleles, 0, sizeof numalleles);
    clearMissingDataMarks();
    allelesFoundPerLocus.clear();
    indpop.clear();
    indpairs.clear();
    indseen.clear();
    popstart.clear();
    popmembers.clear();
}
