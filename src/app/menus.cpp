#include "app/menus.h"

#include <cstdio>

#include "app/settings.h"

char line[100];
int option1 = 0;
int option2 = 0;
bool done = false;

void readReply() {
    std::fflush(stdout);
    if (std::fgets(line, sizeof line, stdin) == nullptr) fatalError("unexpected end of input");
}

void readIntReply(int* target) {
    readReply();
    std::sscanf(line, "%d", target);
}

void readWordReply(char* target) {
    readReply();
    std::sscanf(line, "%s", target);  // a reply is shorter than the 256 bytes of every target
}

namespace {

const char* const INVALID_CHOICE = "Not a valid choice.  Please try again.\n";

void warnAboutChainLength() {
    if (sampfreq > numits || burnin > numits)
        std::printf("\nThe number of iterations should be greater than both the sampling frequency and the "
                    "burn-in length!!\n\n");
}

void showRunParameters() {
    std::printf("\n");
    std::printf("1) Seed is %d\n", negateWrapping(idum));
    std::printf("2) Number of iterations is %d\n", numits);
    std::printf("3) Sampling frequency is %d\n", sampfreq);
    std::printf("4) Length of the burn-in is %d\n", burnin);
    std::printf("5) Delta value for allele frequency is %d\n", deltapinput);
    std::printf("6) Delta value for migration rate is %d\n", deltaminput);
    std::printf("7) Delta value for F is %d\n", deltaFinput);
    std::printf("8) Name of output file is %s\n", ofile);
    std::printf("11) Continue\n\n");
    std::printf("What option would you like?  ");
}

// The chain samples every sampfreq-th iteration, so an interval of 0 is refused.
void readSamplingFrequency() {
    int value = sampfreq;
    readIntReply(&value);
    if (value == 0)
        std::printf("The sampling frequency cannot be 0.\n");
    else
        sampfreq = value;
}

void askDelta(const char* quantity, int* target) {
    std::printf("Input the delta value for %s (should be an integer between 0 and 100, and the optimal value is "
                "likely less than 35):  ",
                quantity);
    readIntReply(target);
}

void actOnRunParameterChoice() {
    switch (option1) {
        case 1:
            std::printf("Input a new seed (a positive integer):  ");
            readIntReply(&idum);
            idum = negateWrapping(idum);
            std::printf("\n");
            break;
        case 2:
            std::printf("Input the number of iterations for the chain:  ");
            readIntReply(&numits);
            break;
        case 3:
            std::printf("Input the frequency samples will be taken from the chain:  ");
            readSamplingFrequency();
            break;
        case 4:
            std::printf("Input the desired length of the burn-in:  ");
            readIntReply(&burnin);
            break;
        case 5: askDelta("allele frequencies", &deltapinput); break;
        case 6: askDelta("migration rates", &deltaminput); break;
        case 7: askDelta("F values", &deltaFinput); break;
        case 8:
            std::printf("Input the new name for the output file, using normal file-naming rules, and using the "
                        "appropriate suffix, i.e., '.txt':  ");
            readWordReply(ofile);
            break;
        case 11: done = true; break;
        default: std::printf("%s", INVALID_CHOICE); break;
    }
}

struct OutputFlag {
    const char* description;  // shown in the menu
    const char* prompt;       // what the flag displays, in the prompt that changes it
    int* flag;
};

const OutputFlag OUTPUT_FLAGS[] = {
    {"User-defined settings", "user-defined settings", &settings},
    {"Genotype and sampling information", "genotype and sampling information", &pdata},
    {"The mean and variance of the posterior probabilities for each allele",
     "mean and variance of the posterior probilities for the allele frequencies", &allelepost},
    {"The mean and variance of the posterior probabilities for the F values",
     "mean and variance of the posterior probilities for F", &Fpost},
    {"The assignment for each individual", "the individual assignments", &assign},
    {"Posterior probabilities for missing data", "the posterior probilities for the missing data", &mdatapost},
    {"Individual assignments summed over populations", "the assignments summarized over populations", &popassign},
    {"The mean and variance of the posterior probabilities for the migration rates",
     "mean and variance of the posterior probilities for the migration rates", &migpost},
    {"The number of times the proposed changes were accepted",
     "the number of times each proposed change was accepted", &nchanges},
    {"The number of times each frequency falls within 0.05 intervals",
     "the number of times each frequency falls within 0.05 intervals", &Fafinal},
};
constexpr int NUM_OUTPUT_FLAGS = sizeof OUTPUT_FLAGS / sizeof OUTPUT_FLAGS[0];

void showOutputFlags() {
    for (int k = 0; k < NUM_OUTPUT_FLAGS; k++)
        std::printf("%d) %s is currently set at %d\n", k + 1, OUTPUT_FLAGS[k].description, *OUTPUT_FLAGS[k].flag);
    std::printf("11) Continue\n\n");
    std::printf("What option would you like?  ");
}

void actOnOutputChoice() {
    if (option2 >= 1 && option2 <= NUM_OUTPUT_FLAGS) {
        const OutputFlag& chosen = OUTPUT_FLAGS[option2 - 1];
        std::printf("Enter '1' to display %s, any other integer otherwise:  ", chosen.prompt);
        readIntReply(chosen.flag);
    } else if (option2 == 11) {
        done = true;
    } else {
        std::printf("%s", INVALID_CHOICE);
    }
}

}  // namespace

void runParameterMenu() {
    while (!done) {
        warnAboutChainLength();
        showRunParameters();
        readIntReply(&option1);
        actOnRunParameterChoice();
    }
}

void outputOptionsMenu() {
    std::printf("\n\nThe following statements allow you to set the types of information that will appear in the "
                "output file %s.  Values set at 1 will be printed, and any other integer will not be printed.  "
                "Input the number of the variable you would like to change.\n\n",
                ofile);
    do {
        showOutputFlags();
        readIntReply(&option2);
        actOnOutputChoice();
    } while (!done);
}
