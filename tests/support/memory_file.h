// A FILE held in memory, for the terminal and the results file of a chain
// run inside a test.
#pragma once

#include <stdio.h>
#include <stdlib.h>

#include <stdexcept>
#include <string>

class MemoryFile {
public:
    MemoryFile() : file_(open_memstream(&buffer_, &size_)) {
        if (file_ == nullptr) throw std::runtime_error("open_memstream failed");
    }
    ~MemoryFile() {
        fclose(file_);
        free(buffer_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    FILE* get() { return file_; }
    // Everything written so far.
    std::string text() {
        fflush(file_);
        return std::string(buffer_, size_);
    }

private:
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* file_;
};
