/*
 * Reads a leading integer through the wider long long, so that a number too big for int is
 * recognised.
 */
#include "app/integer_text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

IntegerText readLeadingInteger(const char* text, int& value, const char*& end) {
    const char* start = text;
    while (std::isspace(static_cast<unsigned char>(*start))) start++;
    const char* digits = start + (*start == '+' || *start == '-' ? 1 : 0);
    if (!std::isdigit(static_cast<unsigned char>(*digits))) {
        end = text;
        return IntegerText::None;
    }
    char* stop = nullptr;
    // strtoll sets errno on overflow but does not clear it, so an older ERANGE would be mistaken
    // for one.
    errno = 0;
    long long number = std::strtoll(start, &stop, 10);
    end = stop;
    if (errno == ERANGE || number > INT_MAX || number < INT_MIN) return IntegerText::TooLarge;
    value = static_cast<int>(number);
    return IntegerText::Fits;
}
