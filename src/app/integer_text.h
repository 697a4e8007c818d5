// Integers typed by the user, at a menu reply or as a command-line value.
#pragma once

enum class IntegerText { None, Fits, TooLarge };

// Reads the integer at the start of text as scanf's "%d" finds it (white space,
// an optional sign, digits) and sets end just past its digits. A number that
// does not fit a 32-bit integer is TooLarge and leaves value as it was, where
// "%d" would store some wrapped value; no digits at all is None.
IntegerText readLeadingInteger(const char* text, int& value, const char*& end);
