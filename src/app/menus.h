// The two dialogues before a run: the run-parameter menu and the output-options menu.
#pragma once

extern char line[100];  // reply buffer: one reply is at most 99 characters
extern int option1;     // last choice read in the run-parameter menu
extern int option2;     // last choice read in the output-options menu
extern bool done;       // loop flag of the menus

// Reads one reply of at most 99 characters into line; a longer input line is left
// partly in the input and read as the next reply. Stops the run at the end of input.
void readReply();

// Reads a reply and converts it with "%d" (or "%s") into the target; a reply that the
// conversion does not accept leaves the target as it was.
void readIntReply(int* target);
void readWordReply(char* target);

// Shows the run parameters and changes them until the user chooses 11.
void runParameterMenu();

// Shows the output flags and changes them until the user chooses 11.
void outputOptionsMenu();
