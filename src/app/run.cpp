#include "app/run.h"

#include <cstdio>
#include <cstring>

#include "app/menus.h"
#include "app/settings.h"
#include "data/genotypes.h"
#include "data/summary.h"
#include "mcmc/chain.h"
#include "report/results.h"

namespace {

void printBanner() {
    std::printf("Zaravevezo Inference of Recent Migrations Rates\n");
    std::printf("Written by the zaravevezo developers\n\n\n\n");
    std::printf("NOTE: THIS PROGRAM IS ONLY FOR SITUATIONS WHERE THE USER KNOWS THERE ARE NO FIRST GENERATION "
                "MIGRANTS WITHIN ALL POPULATION.  IF MIGRANTS ARE POSSIBLE, YOU SHOULD BE USING TARNWICK+!!!\n\n\n\n");
    std::printf("These variables can be defined by the user.  Input the number of the variable whose value you "
                "would like to change.\n\n");
}

// A results file that cannot be created stops the run before hours of chain are spent on it.
void openResultsFile() {
    outfile = std::fopen(ofile, "w");
    if (outfile == nullptr) fatalError("can't create results file named %s", ofile);
}

void closeResultsFile() {
    bool written = std::ferror(outfile) == 0;
    if (std::fclose(outfile) != 0) written = false;
    outfile = nullptr;
    if (!written) fatalError("can't write results file named %s", ofile);
}

}  // namespace

int runProgram() {
    printBanner();
    std::strcpy(ofile, "output.txt");
    runParameterMenu();
    deriveStepSizes();
    done = false;
    outputOptionsMenu();
    clearMissingDataMarks();
    FILE* datafile = promptDataFile();
    openResultsFile();
    writeResultsPreamble(outfile);
    readGenotypeFile(datafile);
    printReadDoneLine();
    writeGenotypeListing(outfile);
    fillSampleTable();
    printDataSummary();
    requireUsableData();
    initChain();
    runChain();
    writeResults();
    closeResultsFile();
    std::printf("All done now!!\n");
    std::printf("Results are in %s\n\n", ofile);
    return 0;
}
