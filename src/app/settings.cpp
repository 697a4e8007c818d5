/*
 * Holds the run's settings as globals with their defaults, and stops a run by throwing a formatted
 * FatalError. The step sizes are entered in hundredths, and deriveStepSizes must run after they
 * change or are reset.
 */
#include "app/settings.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "data/fatal_error.h"

int idum = -10;
int numits = 3000000;
int sampfreq = 2000;
int burnin = 999999;
int deltapinput = 15;
int deltaminput = 15;
int deltaFinput = 15;
char ofile[256] = "output.txt";

double deltap = 0.0;
double deltaminit = 0.0;
double deltam = 0.0;
double deltaF = 0.0;

int settings = 1;
int pdata = 1;
int allelepost = 1;
int Fpost = 1;
int assign = 1;
int mdatapost = 1;
int popassign = 0;
int migpost = 1;
int nchanges = 1;
int Fafinal = 0;

FILE* outfile = nullptr;

// Repeats the initial values above, so a changed default must be changed in both places.
void resetSettings() {
    idum = -10;
    numits = 3000000;
    sampfreq = 2000;
    burnin = 999999;
    deltapinput = 15;
    deltaminput = 15;
    deltaFinput = 15;
    std::strcpy(ofile, "output.txt");
    deltap = deltaminit = deltam = deltaF = 0.0;
    settings = pdata = allelepost = Fpost = assign = mdatapost = 1;
    popassign = 0;
    migpost = nchanges = 1;
    Fafinal = 0;
}

// An input of 15 becomes 0.15; deltaminput sets both deltaminit and deltam.
void deriveStepSizes() {
    deltap = deltapinput / 100.0;
    deltaminit = deltaminput / 100.0;
    deltam = deltaminput / 100.0;
    deltaF = deltaFinput / 100.0;
}


void fatalError(const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    // A message longer than 1023 characters is cut, not overrun.
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    throw FatalError(message);
}
