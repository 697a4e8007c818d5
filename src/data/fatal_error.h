// The error that stops a run: raised where the fault is found, with a message
// that names what is wrong, and reported once at the top of the program
// ("Error: " and the message on standard error, exit status 1).
#pragma once

#include <stdexcept>
#include <string>

class FatalError : public std::runtime_error {
public:
    explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

// Formats the message as printf does and throws it as a FatalError.
[[noreturn]] void raiseFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
