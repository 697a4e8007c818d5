// The two dialogues before a run: the run-parameter menu and the output-options menu.
#pragma once

#include <cstdio>
#include <string>

#include "app/settings.h"

// The replies typed at the menus and the terminal their prompts go to. A reply
// is one line of at most 99 characters, read into a 100-byte buffer; a longer
// line is split and its rest read as the next reply.
class Dialogue {
public:
    Dialogue(std::FILE* replies, std::FILE* terminal) : replies_(replies), terminal_(terminal) {}

    std::FILE* replies() const { return replies_; }
    std::FILE* terminal() const { return terminal_; }

    // Reads the next reply (the terminal is flushed first, so its prompt shows);
    // the end of the replies stops the run.
    void readReply();
    // The text of the last reply read, its newline included when it fitted.
    const char* reply() const { return line_; }

    // Reads a reply and takes its leading integer as "%d" does; a reply without
    // one leaves the target as it was, and so does a number that does not fit
    // a 32-bit integer, which is said on the terminal.
    void readIntReply(int& target);
    // Reads a reply and takes its first word; a reply without one leaves the target.
    void readWordReply(std::string& target);

private:
    std::FILE* replies_;
    std::FILE* terminal_;
    char line_[100] = "";
};

// The line printed when a number reply does not fit a 32-bit integer.
inline constexpr const char* NUMBER_TOO_LARGE = "That number is too large; the value is unchanged.\n";

// Shows the run parameters and changes them until the user chooses 11.
void runParameterMenu(Dialogue& dialogue, Settings& settings);

// Shows the output sections and changes them until the user chooses 11.
void outputOptionsMenu(Dialogue& dialogue, Settings& settings);
