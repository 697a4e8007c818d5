/*
 * Formats a message of any length by measuring it first, then printing it into a buffer of that
 * size.
 */
#include "data/fatal_error.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

void raiseFatal(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list again;
    // The measuring call uses up args, so the second call needs its own copy.
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string message;
    if (length > 0) {
        std::vector<char> buffer(static_cast<size_t>(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, again);
        message.assign(buffer.data(), static_cast<size_t>(length));
    }
    va_end(again);
    throw FatalError(message);
}
