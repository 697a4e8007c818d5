// Reading the genotype data file: finding it, taking its text whole (pipes
// included) and making the data set from that text in two passes.
#pragma once

#include <cstdio>
#include <string>

#include "data/dataset.h"

// A data file the user named, open for reading.
struct OpenedDataFile {
    std::string name;
    std::FILE* file = nullptr;
};

// Asks for the data file ("Name of input file: " on terminal, the name read
// as one word from replies) until one opens. A name that cannot be opened
// prints "Can't find data file named NAME" and asks again; when the reason is
// other than a missing file, the system's reason also goes to standard error.
// A directory stops the run ("NAME is a directory"); so does the end of replies.
OpenedDataFile promptDataFile(std::FILE* replies, std::FILE* terminal);

// Opens the named data file for a run without dialogue; stops the run when it
// cannot be opened or is a directory.
OpenedDataFile openDataFile(const std::string& name);

// Reads the whole file and closes it; a read error stops the run
// ("can't read data file NAME: REASON").
std::string readWholeFile(OpenedDataFile& opened);

// Makes the data set from the file's text: numbers the names, counts
// individuals, populations, loci and alleles, keeps every record and marks the
// missing genotypes. Warnings (a record repeating an individual and locus)
// go to warnings. Stops the run on a malformed line or when memory runs out.
// When memory runs out before the sizes are known, the message is "not enough
// memory to read the data file"; afterwards it names the sizes ("not enough
// memory for a data set of N individuals, L loci and P populations").
DataSet readDataSet(const std::string& text, std::FILE* warnings);
// The same, naming the file in the message of the first pass ("not enough
// memory to read the data file NAME").
DataSet readDataSet(const std::string& text, std::FILE* warnings, const std::string& fileName);

// Stops the run unless the chain can work on the data: at least two
// populations, and at every locus at least one allele that is not a missing code.
void requireUsableData(const DataSet& data);
