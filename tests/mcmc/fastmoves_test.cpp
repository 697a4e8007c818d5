// The moves the chain runs against the reference moves: on random data sets,
// the same starting state and the same deviates must give, iteration after
// iteration, bitwise the same chain state.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "app/settings.h"
#include "data/genotypes.h"
#include "mcmc/chain.h"
#include "mcmc/moves.h"
#include "mcmc/reference.h"
#include "model/random.h"

namespace {

// Every value of the chain state that a move can change, copied bit for bit.
struct Snapshot {
    std::vector<int32_t> ints;
    std::vector<double> doubles;
};

void addDouble(Snapshot& s, double x) { s.doubles.push_back(x); }

Snapshot snapshot() {
    Snapshot s;
    for (int i = 1; i <= numinds; i++) {
        for (const gdata* table : {genosample, genochange}) {
            const gdata& g = table[i];
            for (int l = 1; l <= numloci; l++) {
                s.ints.push_back(g.geno[l][0]);
                s.ints.push_back(g.geno[l][1]);
            }
            s.ints.push_back(g.ancpop);
            s.ints.push_back(g.age);
        }
        for (int l = 1; l <= numloci; l++) {
            addDouble(s, indllgenold[i][l]);
            addDouble(s, indllgennew[i][l]);
        }
    }
    for (int p = 1; p <= numpops; p++) {
        for (int l = 1; l <= numloci; l++) {
            for (int a = 0; a < numalleles[l]; a++) {
                addDouble(s, pmat[p][l][a]);
                addDouble(s, nextp[p][l][a]);
            }
        }
        addDouble(s, Fvalue[p]);
        addDouble(s, Fnew[p]);
        for (int q = 1; q <= numpops; q++) {
            addDouble(s, migmat[p][q]);
            addDouble(s, cmigmat[p][q]);
        }
    }
    // likgennew is left out: a rejected proposal need not have its total formed.
    for (double x : {likgenold, likmtold, likmtnew, deltam, rvx, modp, modF, modm}) addDouble(s, x);
    for (int x : {pchange, Fchange, mchange, cpop, cloc, callele, cind, cpopb, cmissingdata,
                  pop2change})
        s.ints.push_back(x);
    return s;
}

void restore(const Snapshot& s) {
    size_t ni = 0, nd = 0;
    for (int i = 1; i <= numinds; i++) {
        for (gdata* table : {genosample, genochange}) {
            gdata& g = table[i];
            for (int l = 1; l <= numloci; l++) {
                g.geno[l][0] = s.ints[ni++];
                g.geno[l][1] = s.ints[ni++];
            }
            g.ancpop = s.ints[ni++];
            g.age = s.ints[ni++];
        }
        for (int l = 1; l <= numloci; l++) {
            indllgenold[i][l] = s.doubles[nd++];
            indllgennew[i][l] = s.doubles[nd++];
        }
    }
    for (int p = 1; p <= numpops; p++) {
        for (int l = 1; l <= numloci; l++) {
            for (int a = 0; a < numalleles[l]; a++) {
                pmat[p][l][a] = s.doubles[nd++];
                nextp[p][l][a] = s.doubles[nd++];
            }
        }
        Fvalue[p] = s.doubles[nd++];
        Fnew[p] = s.doubles[nd++];
        for (int q = 1; q <= numpops; q++) {
            migmat[p][q] = s.doubles[nd++];
            cmigmat[p][q] = s.doubles[nd++];
        }
    }
    for (double* x : {&likgenold, &likmtold, &likmtnew, &deltam, &rvx, &modp, &modF, &modm})
        *x = s.doubles[nd++];
    for (int* x : {&pchange, &Fchange, &mchange, &cpop, &cloc, &callele, &cind, &cpopb,
                   &cmissingdata, &pop2change})
        *x = s.ints[ni++];
}

bool sameBits(const Snapshot& a, const Snapshot& b) {
    return a.ints == b.ints && a.doubles.size() == b.doubles.size() &&
           std::memcmp(a.doubles.data(), b.doubles.data(), sizeof(double) * a.doubles.size()) == 0;
}

// Deviates recorded from the reference chain and replayed to the other one.
std::vector<float> recorded;
size_t replayed = 0;
float recordingDraw() {
    float u = drawFromRan1();
    recorded.push_back(u);
    return u;
}
float replayingDraw() {
    if (replayed >= recorded.size()) return 0.5f;  // a chain that draws more is caught by the count
    return recorded[replayed++];
}

struct Shape {
    int inds, pops, loci, maxAlleles;
    double missingShare;
    int stepp, stepm, stepF;
};

// A random data set as the reader leaves it: allele numbers from 1, missing
// genotypes flagged and stored as allele number 1.
void makeData(const Shape& shape, unsigned seed) {
    std::mt19937 rng(seed);
    resetChainState();
    resetRan1();
    numinds = shape.inds;
    numpops = shape.pops;
    numloci = shape.loci;
    std::memset(datagone, 0, sizeof datagone);
    std::memset(indmissing, 0, sizeof indmissing);
    std::memset(genosample, 0, sizeof genosample);
    missingdata = 0;
    for (int l = 1; l <= numloci; l++) numalleles[l] = 1 + rng() % shape.maxAlleles;
    for (int i = 1; i <= numinds; i++) {
        genosample[i].samppop = 1 + (i - 1) * numpops / numinds;  // listed population by population
        for (int l = 1; l <= numloci; l++) {
            if (std::uniform_real_distribution<double>(0, 1)(rng) < shape.missingShare) {
                datagone[i][l] = indmissing[i] = 1;
                missingdata++;
                genosample[i].geno[l][0] = genosample[i].geno[l][1] = 1;
            } else {
                genosample[i].geno[l][0] = 1 + rng() % numalleles[l];
                genosample[i].geno[l][1] = 1 + rng() % numalleles[l];
            }
        }
    }
    idum = -static_cast<int>(1 + seed % 100000);
    deltapinput = shape.stepp;
    deltaminput = shape.stepm;
    deltaFinput = shape.stepF;
    deriveStepSizes();
}

void compareChains(const Shape& shape, unsigned seed, int iterations) {
    makeData(shape, seed);
    testing::internal::CaptureStdout();
    initChain();
    testing::internal::GetCapturedStdout();
    const Snapshot start = snapshot();

    recorded.clear();
    drawDeviate = recordingDraw;
    std::vector<Snapshot> reference;
    for (int t = 0; t < iterations; t++) {
        referenceIteration();
        reference.push_back(snapshot());
    }
    const size_t drawn = recorded.size();

    restore(start);
    replayed = 0;
    drawDeviate = replayingDraw;
    prepareMoves();
    for (int t = 0; t < iterations; t++) {
        chainIteration();
        settleGenotypeTotal();
        if (!sameBits(snapshot(), reference[t])) {
            drawDeviate = drawFromRan1;
            FAIL() << "chain states differ after iteration " << t << " (seed " << seed << ", "
                   << shape.inds << " individuals, " << shape.pops << " populations, " << shape.loci
                   << " loci, steps " << shape.stepp << "/" << shape.stepm << "/" << shape.stepF << ")";
        }
    }
    drawDeviate = drawFromRan1;
    EXPECT_EQ(replayed, drawn) << "seed " << seed;
}

}  // namespace

TEST(FastMoves, FollowTheReferenceChainBitForBit) {
    const Shape shapes[] = {
        {12, 2, 3, 4, 0.1, 15, 15, 15},   // two populations
        {30, 3, 4, 6, 0.05, 15, 15, 15},  // three populations
        {60, 5, 6, 9, 0.02, 15, 15, 15},
        {40, 8, 3, 3, 0.3, 25, 30, 20},   // many missing genotypes, larger steps
        {25, 4, 5, 1, 0.0, 15, 15, 15},   // single-allele loci only
        {50, 6, 4, 12, 0.1, 150, 60, 250},  // steps above 1: redraws, -inf and NaN proposals
        {95, 19, 2, 5, 0.05, 15, 15, 15},   // the most populations
        {30, 3, 3, 1, 0.2, 15, 15, 15},     // missing genotypes at single-allele loci: d exactly 0
    };
    const DecisionCounts before = decisionCounts();
    for (const Shape& shape : shapes) {
        for (unsigned seed = 1; seed <= 12; seed++) {
            compareChains(shape, seed * 7919 + shape.inds, 400);
            if (HasFatalFailure()) return;
        }
    }
    // Both ways of deciding were taken.
    EXPECT_GT(decisionCounts().byBound, before.byBound);
    EXPECT_GT(decisionCounts().exactly, before.exactly);
}
