// Helpers shared by the data-layer tests: a data set made from a text, the text
// written to a stream, and the message of the FatalError a call raises.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "data/dataset.h"
#include "data/fatal_error.h"
#include "data/genotypes.h"

// Collects what is written to a FILE* in memory.
class CapturedStream {
public:
    CapturedStream() : file_(open_memstream(&buffer_, &size_)) {}
    ~CapturedStream() {
        if (file_ != nullptr) std::fclose(file_);
        std::free(buffer_);
    }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* file() { return file_; }
    std::string text() {
        std::fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

// The data set of the text; warnings are dropped unless a stream is given.
inline DataSet readText(const std::string& text, std::FILE* warnings = nullptr) {
    return readDataSet(text, warnings);
}

// The message of the FatalError that the call raises; "(no error)" when it raises none.
inline std::string fatalMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const FatalError& error) {
        return error.what();
    }
    return "(no error)";
}
