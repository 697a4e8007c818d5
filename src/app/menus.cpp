/*
 * Runs the two menus as loops over a Dialogue, which shows prompts on a terminal and reads replies
 * a line at a time. Each turn prints the current values, reads a choice and hands it to an actOn
 * function, which changes one setting or returns false to end the loop. Number replies are read
 * into a variable that already holds a value, and that value stands when the reply has no usable
 * number. The end of the input goes to raiseFatal from whichever prompt meets it.
 */
#include "app/menus.h"

#include <cctype>

#include "app/integer_text.h"
#include "data/fatal_error.h"

// Prompts end without a newline, so the flush is needed to show them before the wait. Each call
// overwrites line_, so callers take what they need before the next one.
void Dialogue::readReply() {
    std::fflush(terminal_);
    // Null means end of input or a read error. Going on would let the menu loops act on an old
    // line again and again.
    if (std::fgets(line_, sizeof line_, replies_) == nullptr) raiseFatal("unexpected end of input");
}

// The target is also the default: an empty or too large reply leaves it unchanged, and only the
// latter gets a message. Text after the digits is ignored, so 25abc gives 25, unlike on the
// command line.
void Dialogue::readIntReply(int& target) {
    readReply();
    const char* end = nullptr;
    if (readLeadingInteger(line_, target, end) == IntegerText::TooLarge) std::fputs(NUMBER_TOO_LARGE, terminal_);
}

// Takes the first word of the line, dropping the white space before it and the newline after it.
void Dialogue::readWordReply(std::string& target) {
    readReply();
    const char* start = line_;
    while (*start != '\0' && std::isspace(static_cast<unsigned char>(*start))) start++;
    const char* end = start;
    while (*end != '\0' && !std::isspace(static_cast<unsigned char>(*end))) end++;
    // A blank reply has no word and keeps the earlier name, so a name is not emptied here.
    if (end != start) target.assign(start, end);
}

namespace {

const char* const INVALID_CHOICE = "Not a valid choice.  Please try again.\n";
// Must agree with the "11) Continue" printed by both menus. Section numbers have to stay below it,
// because actOnOutputChoice tests for a section first.
constexpr int CONTINUE = 11;

// Only a warning: it returns on every turn while the values stand, and the user may still
// continue.
void warnAboutChainLength(std::FILE* terminal, const RunParameters& run) {
    if (run.samplingInterval > run.iterations || run.burnin > run.iterations)
        std::fprintf(terminal, "\nThe number of iterations should be greater than both the sampling frequency and "
                               "the burn-in length!!\n\n");
}

// The numbers printed here are the case labels of actOnRunParameterChoice, so the two must change
// together.
void showRunParameters(std::FILE* terminal, const Settings& settings) {
    const RunParameters& run = settings.run;
    std::fprintf(terminal, "\n");
    // Shows seed() rather than seedWord, which holds the seed negated.
    std::fprintf(terminal, "1) Seed is %d\n", run.seed());
    std::fprintf(terminal, "2) Number of iterations is %d\n", run.iterations);
    std::fprintf(terminal, "3) Sampling frequency is %d\n", run.samplingInterval);
    std::fprintf(terminal, "4) Length of the burn-in is %d\n", run.burnin);
    std::fprintf(terminal, "5) Delta value for allele frequency is %d\n", run.stepAlleleFrequency);
    std::fprintf(terminal, "6) Delta value for migration rate is %d\n", run.stepMigration);
    std::fprintf(terminal, "7) Delta value for F is %d\n", run.stepInbreeding);
    std::fprintf(terminal, "8) Name of output file is %s\n", settings.resultsFile.c_str());
    std::fprintf(terminal, "11) Continue\n\n");
    std::fprintf(terminal, "What option would you like?  ");
}

// The chain samples every interval-th iteration, so an interval of 0 is refused.
void readSamplingInterval(Dialogue& dialogue, RunParameters& run) {
    // Read into a copy, so that a typed 0 never reaches the run. Starting from the current
    // interval makes a reply without a number keep it.
    int value = run.samplingInterval;
    dialogue.readIntReply(value);
    if (value == 0)
        std::fprintf(dialogue.terminal(), "The sampling frequency cannot be 0.\n");
    else
        run.samplingInterval = value;
}

void askStep(Dialogue& dialogue, const char* quantity, int& target) {
    std::fprintf(dialogue.terminal(),
                 "Input the delta value for %s (should be an integer between 0 and 100, and the optimal value is "
                 "likely less than 35):  ",
                 quantity);
    dialogue.readIntReply(target);
}

// The reply goes into the stored state word, which is then negated: a reply
// without a number negates the state word all the same.
void readSeed(Dialogue& dialogue, RunParameters& run) {
    std::fprintf(dialogue.terminal(), "Input a new seed (a positive integer):  ");
    // With -10 stored, the reply 7 gives 7 and then -7, while a blank reply turns -10 into 10.
    dialogue.readIntReply(run.seedWord);
    run.seedWord = negateWrapping(run.seedWord);
    std::fprintf(dialogue.terminal(), "\n");
}

// Returns false once the user chooses to continue.
bool actOnRunParameterChoice(int choice, Dialogue& dialogue, Settings& settings) {
    std::FILE* terminal = dialogue.terminal();
    RunParameters& run = settings.run;
    switch (choice) {
        case 1: readSeed(dialogue, run); break;
        case 2:
            std::fprintf(terminal, "Input the number of iterations for the chain:  ");
            dialogue.readIntReply(run.iterations);
            break;
        case 3:
            std::fprintf(terminal, "Input the frequency samples will be taken from the chain:  ");
            readSamplingInterval(dialogue, run);
            break;
        case 4:
            std::fprintf(terminal, "Input the desired length of the burn-in:  ");
            dialogue.readIntReply(run.burnin);
            break;
        case 5: askStep(dialogue, "allele frequencies", run.stepAlleleFrequency); break;
        case 6: askStep(dialogue, "migration rates", run.stepMigration); break;
        case 7: askStep(dialogue, "F values", run.stepInbreeding); break;
        case 8:
            std::fprintf(terminal, "Input the new name for the output file, using normal file-naming rules, and "
                                   "using the appropriate suffix, i.e., '.txt':  ");
            dialogue.readWordReply(settings.resultsFile);
            break;
        // The one choice that ends the menu; a mistaken number only prints a message and asks
        // again.
        case CONTINUE: return false;
        default: std::fprintf(terminal, "%s", INVALID_CHOICE); break;
    }
    return true;
}

// The menu's texts for each section, in the order of SECTION_NAMES.
struct OutputFlagText {
    const char* description;  // shown in the menu
    const char* prompt;       // what the flag displays, in the prompt that changes it
};

// Row k here and row k of SECTION_NAMES must describe the same section, since the menu prints this
// text beside that flag. A missing row would leave null pointers for fprintf to print.
const OutputFlagText OUTPUT_FLAGS[NUM_SECTIONS] = {
    {"User-defined settings", "user-defined settings"},
    {"Genotype and sampling information", "genotype and sampling information"},
    {"The mean and variance of the posterior probabilities for each allele",
     "mean and variance of the posterior probilities for the allele frequencies"},
    {"The mean and variance of the posterior probabilities for the F values",
     "mean and variance of the posterior probilities for F"},
    {"The assignment for each individual", "the individual assignments"},
    {"Posterior probabilities for missing data", "the posterior probilities for the missing data"},
    {"Individual assignments summed over populations", "the assignments summarized over populations"},
    {"The mean and variance of the posterior probabilities for the migration rates",
     "mean and variance of the posterior probilities for the migration rates"},
    {"The number of times the proposed changes were accepted",
     "the number of times each proposed change was accepted"},
    {"The number of times each frequency falls within 0.05 intervals",
     "the number of times each frequency falls within 0.05 intervals"},
};

void showOutputFlags(std::FILE* terminal, const OutputSections& sections) {
    // Sections are numbered from 1 on the screen and from 0 in the tables; actOnOutputChoice
    // subtracts the 1 again.
    for (int k = 0; k < NUM_SECTIONS; k++)
        std::fprintf(terminal, "%d) %s is currently set at %d\n", k + 1, OUTPUT_FLAGS[k].description,
                     sections.*SECTION_NAMES[k].flag);
    std::fprintf(terminal, "11) Continue\n\n");
    std::fprintf(terminal, "What option would you like?  ");
}

// Returns false once the user chooses to continue.
bool actOnOutputChoice(int choice, Dialogue& dialogue, OutputSections& sections) {
    // This range keeps the index within both tables: choice 1 uses row 0, and choice NUM_SECTIONS
    // the last row.
    if (choice >= 1 && choice <= NUM_SECTIONS) {
        std::fprintf(dialogue.terminal(), "Enter '1' to display %s, any other integer otherwise:  ",
                     OUTPUT_FLAGS[choice - 1].prompt);
        // The number is stored as typed, so the menu shows a 5 as 5, though only 1 means the
        // section is printed. A blank reply keeps the flag.
        dialogue.readIntReply(sections.*SECTION_NAMES[choice - 1].flag);
        return true;
    }
    if (choice == CONTINUE) return false;
    std::fprintf(dialogue.terminal(), "%s", INVALID_CHOICE);
    return true;
}

}  // namespace

// The last choice is kept from turn to turn: a reply without a number repeats it.
void runParameterMenu(Dialogue& dialogue, Settings& settings) {
    // No case handles 0, so a blank first reply is answered as an invalid choice instead of
    // changing something.
    int choice = 0;
    bool asking = true;
    while (asking) {
        // Checked on every turn, so the warning reflects the change just made and appears above
        // the list.
        warnAboutChainLength(dialogue.terminal(), settings.run);
        showRunParameters(dialogue.terminal(), settings);
        dialogue.readIntReply(choice);
        asking = actOnRunParameterChoice(choice, dialogue, settings);
    }
}

// The introduction names the results file as it is now, so a name changed in the other menu
// appears here only if that menu ran first.
void outputOptionsMenu(Dialogue& dialogue, Settings& settings) {
    std::fprintf(dialogue.terminal(),
                 "\n\nThe following statements allow you to set the types of information that will appear in the "
                 "output file %s.  Values set at 1 will be printed, and any other integer will not be printed.  "
                 "Input the number of the variable you would like to change.\n\n",
                 settings.resultsFile.c_str());
    // Starts afresh, so a blank first reply cannot repeat a choice made in the other menu.
    int choice = 0;
    bool asking = true;
    while (asking) {
        showOutputFlags(dialogue.terminal(), settings.sections);
        dialogue.readIntReply(choice);
        asking = actOnOutputChoice(choice, dialogue, settings.sections);
    }
}
