// The results file, written so that the user's earlier results are never lost:
// everything goes into a temporary file in the same folder, which replaces the
// named file only when the run has written it completely.
#pragma once

#include <cstdio>
#include <string>

class ResultsFile {
public:
    // Creates the temporary file; a name that cannot be created stops the run
    // ("can't create results file named NAME"). A name that is not a regular
    // file (a device such as /dev/null, a pipe) is written directly instead.
    explicit ResultsFile(const std::string& name);
    // Removes the temporary file unless commit() has run: an error or an
    // interrupt that stops the run leaves the named file as it was.
    ~ResultsFile();
    ResultsFile(const ResultsFile&) = delete;
    ResultsFile& operator=(const ResultsFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const std::string& name() const { return name_; }
    // The file being written; empty when the named file is written directly.
    const std::string& temporaryName() const { return temporaryName_; }

    // Checks every write, closes the file and moves it over the named file;
    // a failed write or close stops the run ("can't write results file named NAME").
    void commit();

private:
    void removeTemporary();

    std::string name_;
    std::string target_;  // the file the name leads to, through a symbolic link
    std::string temporaryName_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};
