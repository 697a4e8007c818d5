// The single uniform random stream, log-gamma and the rule by which one
// deviate picks one of n items.
#pragma once

// Minimal standard generator with a Bays-Durham shuffle; state in *idum.
// Returns a single-precision deviate strictly between 0 and 1.
float ran1(int* idum);

// Discards the shuffle table so that the next ran1 call starts the stream
// again from *idum (used when a run starts over, as in tests).
void resetRan1();

// ln Gamma(xx) in single precision (six-term Lanczos approximation).
float gammln(float xx);

// The largest i in 0 .. n-1 with i/n <= u (i/n in double), for a deviate u
// in (0, 1); 0 when none qualifies. Starts from floor(u*n) and corrects it
// by the defining test, so the result is exactly that of scanning i = 0 .. n-1.
inline int uniformChoice(double u, int n) {
    int choice = static_cast<int>(u * n);
    if (choice > n - 1) choice = n - 1;
    if (choice < 0) choice = 0;
    while (choice > 0 && static_cast<double>(choice) / n > u) choice--;
    while (choice + 1 < n && static_cast<double>(choice + 1) / n <= u) choice++;
    return choice;
}

// Every deviate of the chain comes through drawDeviate, which by default is
// ran1(&idum). Tests may point it at a scripted source.
extern float (*drawDeviate)();
float drawFromRan1();
