// Interim run sequence while the menus move onto the settings object.
#include "app/run.h"

#include <cstdio>
#include <cstring>

#include "app/menus.h"
#include "app/settings.h"
#include "data/fatal_error.h"
#include "data/genotypes.h"
#include "data/summary.h"
#include "mcmc/chain.h"
#include "report/accumulators.h"
#include "report/results.h"

struct Obs : ChainObserver {
    Accumulators& acc; ResultsWriter& w;
    Obs(Accumulators& a, ResultsWriter& ww) : acc(a), w(ww) {}
    void sample(int, const ChainState& s) override { acc.record(s, w); }
};

int runProgram() try {
    std::printf("Zaravevezo Inference of Recent Migrations Rates\n");
    std::printf("Written by the zaravevezo developers\n\n\n\n");
    std::printf("NOTE: THIS PROGRAM IS ONLY FOR SITUATIONS WHERE THE USER KNOWS THERE ARE NO FIRST GENERATION "
                "MIGRANTS WITHIN ALL POPULATION.  IF MIGRANTS ARE POSSIBLE, YOU SHOULD BE USING TARNWICK+!!!\n\n\n\n");
    std::printf("These variables can be defined by the user.  Input the number of the variable whose value you "
                "would like to change.\n\n");
    std::strcpy(ofile, "output.txt");
    runParameterMenu();
    done = false;
    outputOptionsMenu();
    RunParameters run{idum, numits, sampfreq, burnin, deltapinput, deltaminput, deltaFinput};
    OutputSections sec{settings, pdata, allelepost, Fpost, assign, mdatapost, popassign, migpost, nchanges, Fafinal};
    OpenedDataFile f = promptDataFile(stdin, stdout);
    FILE* out = std::fopen(ofile, "w");
    ResultsWriter w(out);
    w.writePreamble(run, sec);
    std::string text = readWholeFile(f);
    DataSet data = readDataSet(text, stderr);
    printReadDoneLine(stdout);
    w.writeGenotypeListing(data, sec);
    printDataSummary(stdout, data);
    requireUsableData(data);
    RandomStream rng(run.seedWord);
    Chain chain(data, run, rng);
    chain.initialise(stdout);
    Accumulators acc(data);
    Obs obs(acc, w);
    chain.run(stdout, obs);
    w.writeSections(data, chain.state(), acc, sec);
    std::fclose(out);
    std::printf("All done now!!\n");
    std::printf("Results are in %s\n\n", ofile);
    return 0;
} catch (const FatalError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error: %s\n", e.what());
    return 1;
}
