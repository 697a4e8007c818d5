// The Metropolis-Hastings acceptance rule of every move: where a move's
// decision on its log acceptance ratio d turns.
#pragma once

// A proposal is accepted at once when d > 0 (allele frequency, inbreeding)
// or when d >= 0 (missing genotype, ancestry, migration rate); otherwise a
// deviate u is drawn and the proposal accepted when u <= exp(d) (allele
// frequency, inbreeding, migration rate) or u < exp(d) (missing genotype,
// ancestry). A d that is not a number is rejected after its deviate.
enum class Boundary {
    AcceptAbove,           // d > 0, then u <= exp(d)
    AcceptFromZero,        // d >= 0, then u < exp(d)
    AcceptFromZeroOrEqual  // d >= 0, then u <= exp(d)
};

inline bool acceptsAtOnce(Boundary boundary, double d) {
    return boundary == Boundary::AcceptAbove ? d > 0 : d >= 0;
}

inline bool acceptsAfterDeviate(Boundary boundary, double u, double r) {
    return boundary == Boundary::AcceptFromZero ? u < r : u <= r;
}
