// The moves the chain runs against the reference moves: on random data sets,
// the same starting state and the same deviates must give, iteration after
// iteration, bitwise the same chain state.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "mcmc/chain.h"
#include "mcmc/moves.h"
#include "mcmc/reference.h"
#include "model/random.h"
#include "sampler_fixture.h"

namespace {

// Every value of the chain state that a move can change, copied bit for bit.
struct Snapshot {
    std::vector<int32_t> ints;
    std::vector<double> doubles;
};

void addIndividual(Snapshot& shot, const Individual& g) {
    shot.ints.insert(shot.ints.end(), {g.ancestry, g.generation, g.sampled});
}

void addLatest(Snapshot& shot, const LatestProposal& p) {
    shot.ints.insert(shot.ints.end(), {p.population, p.locus, p.allele, p.individual, p.receiving, p.missingNumber,
                                       p.migrantSource});
    shot.doubles.insert(shot.doubles.end(),
                        {p.deviate, p.alleleStep, p.otherAllelesSum, p.smallestFrequency, p.inbreedingStep,
                         p.migrationStep, p.columnSum, p.columnScale, p.smallestMigrantRate,
                         static_cast<double>(p.missingRatio)});
}

// The program's moves may leave residents' cells to be written and the
// genotype total deferred between samples; the snapshot reads the cells as
// the moves see them and re-sums them for the exact total, without settling
// the chain, so that the chain runs as between two samples.
Snapshot snapshot(const ChainState& s, const FastMoves* moves = nullptr) {
    Snapshot shot;
    CellTable current = s.cells;
    for (int i = 1; i <= s.numInds; i++) {
        addIndividual(shot, s.individuals[i]);
        addIndividual(shot, s.proposedIndividuals[i]);
        for (int l = 1; l <= s.numLoci_; l++) {
            shot.ints.insert(shot.ints.end(), {s.genotypes.at(i, l)[0], s.genotypes.at(i, l)[1]});
            if (moves) current.at(i, l) = moves->currentCell(i, l);
            // Between moves the proposed cells are the current ones; the program's moves leave
            // the proposed table alone, and the reference moves make it when they first run.
            const bool kept = !moves && s.proposedCells.numIndividuals() == s.numInds;
            const double proposed = kept ? s.proposedCells.at(i, l) : current.at(i, l);
            shot.doubles.insert(shot.doubles.end(), {current.at(i, l), proposed});
        }
    }
    for (int p = 1; p <= s.numPops; p++) {
        for (int l = 1; l <= s.numLoci_; l++) {
            for (int a = 0; a < s.layout.count(l); a++) {
                shot.doubles.insert(shot.doubles.end(), {s.freq.at(p, l)[a], s.proposedFreq.at(p, l)[a]});
            }
        }
        shot.doubles.insert(shot.doubles.end(), {s.F[p], s.proposedF[p]});
        for (int q = 1; q <= s.numPops; q++) {
            shot.doubles.insert(shot.doubles.end(), {s.migration[p][q], s.proposedMigration[p][q]});
        }
    }
    shot.ints.insert(shot.ints.end(), {s.proposedPair[0], s.proposedPair[1]});
    addLatest(shot, s.latest);
    // The proposed genotype total and ancestry log-likelihood are left out: a rejected proposal
    // need not have them formed.
    const double exactTotal = s.genotypeTotal.deferred() ? loglikgenosum(current) : s.genotypeTotal.exact();
    const double ancestry = moves ? moves->ancestryLogLikelihoodNow() : s.likmtold;
    shot.doubles.insert(shot.doubles.end(), {exactTotal, ancestry, s.migrationStep});
    shot.ints.insert(shot.ints.end(), {s.pchange, s.Fchange, s.mchange});
    return shot;
}

bool sameBits(const Snapshot& a, const Snapshot& b) {
    return a.ints == b.ints && a.doubles.size() == b.doubles.size() &&
           std::memcmp(a.doubles.data(), b.doubles.data(), sizeof(double) * a.doubles.size()) == 0;
}

struct Shape {
    int inds, pops, loci, maxAlleles;
    double missingShare;
    int stepp, stepm, stepF;
    int firstLocusAlleles = 0;  // when not 0, the first locus has exactly this many alleles
};

// A random data set listed population by population, some genotypes missing.
DataText randomData(const Shape& shape, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int> alleles(shape.loci);
    for (int& n : alleles) n = 1 + rng() % shape.maxAlleles;
    if (shape.firstLocusAlleles > 0) alleles[0] = shape.firstLocusAlleles;
    DataText data(shape.pops, alleles);
    for (int i = 1; i <= shape.inds; i++) {
        std::vector<std::pair<int, int>> pairs;
        std::vector<int> missing;
        for (int l = 1; l <= shape.loci; l++) {
            if (std::uniform_real_distribution<double>(0, 1)(rng) < shape.missingShare) {
                pairs.push_back({0, 0});
                missing.push_back(l);
            } else {
                const int a = rng() % alleles[l - 1];
                pairs.push_back({a, static_cast<int>(rng() % alleles[l - 1])});
            }
        }
        data.add(1 + (i - 1) * shape.pops / shape.inds, pairs);
        for (int l : missing) data.markMissing(i, l);
    }
    return data;
}

// Runs both move sets from one starting state, each on its own copy of the
// state and of the stream, comparing states and draw counts after every
// iteration; adds the program's decision counts to `decisions`.
void compareChains(const Shape& shape, unsigned seed, int iterations, DecisionCounts& decisions, bool keepMoments,
                   bool atScale) {
    const DataSet data = randomData(shape, seed).read();
    RunParameters run;
    run.seedWord = -static_cast<int>(1 + seed % 100000);
    run.stepAlleleFrequency = shape.stepp;
    run.stepMigration = shape.stepm;
    run.stepInbreeding = shape.stepF;
    CountedStream referenceStream(run.seedWord);
    Chain chain(data, run, referenceStream);
    MemoryFile terminal;
    chain.initialise(terminal.get());
    ChainState& reference = chain.mutableState();
    ChainState program = reference;
    CountedStream programStream = referenceStream;

    MoveContext c{reference, referenceStream};
    FastMoves moves(program, programStream, keepMoments, atScale, atScale);
    ASSERT_TRUE(sameBits(snapshot(program, &moves), snapshot(reference)));
    for (int t = 0; t < iterations; t++) {
        referenceIteration(c);
        moves.iteration();
        ASSERT_TRUE(sameBits(snapshot(program, &moves), snapshot(reference)))
            << "chain states differ after iteration " << t << " (seed " << seed << ", " << shape.inds
            << " individuals, " << shape.pops << " populations, " << shape.loci << " loci, steps " << shape.stepp
            << "/" << shape.stepm << "/" << shape.stepF << ")";
        ASSERT_EQ(programStream.calls(), referenceStream.calls()) << "after iteration " << t << ", seed " << seed;
    }
    moves.settleGenotypeTotal();
    ASSERT_EQ(program.genotypeLogLikelihood(), reference.genotypeLogLikelihood());
    decisions.byBound += moves.decisionCounts().byBound;
    decisions.exactly += moves.decisionCounts().exactly;
    decisions.migrationByBound += moves.decisionCounts().migrationByBound;
    decisions.migrationExactly += moves.decisionCounts().migrationExactly;
}

// compareChains on every shape for the seeds 1 .. seeds (each scaled by the
// multiplier), up to the first failure; the decision counts of all.
// Half the seeds keep the sums that reject F proposals (whatever the number
// of alleles), half do not; two thirds keep what pays on tables at scale
// (the bound from the differing steps, the sums of residents' ancestry
// proposals), whatever the size of the table.
template <size_t N>
DecisionCounts compareOnShapes(const Shape (&shapes)[N], unsigned seeds, unsigned multiplier, int iterations) {
    DecisionCounts decisions;
    for (const Shape& shape : shapes) {
        for (unsigned seed = 1; seed <= seeds; seed++) {
            compareChains(shape, seed * multiplier + shape.inds, iterations, decisions, seed % 2 == 0, seed % 3 != 0);
            if (::testing::Test::HasFatalFailure()) return decisions;
        }
    }
    return decisions;
}

}  // namespace

TEST(FastMoves, FollowTheReferenceChainBitForBit) {
    const Shape shapes[] = {
        {12, 2, 3, 4, 0.1, 15, 15, 15},     // two populations
        {30, 3, 4, 6, 0.05, 15, 15, 15},    // three populations
        {60, 5, 6, 9, 0.02, 15, 15, 15},
        {40, 8, 3, 3, 0.3, 25, 30, 20},     // many missing genotypes, larger steps
        {25, 4, 5, 1, 0.0, 15, 15, 15},     // single-allele loci only
        {50, 6, 4, 12, 0.1, 150, 60, 250},  // steps above 1: redraws, -inf and NaN proposals
        {95, 19, 2, 5, 0.05, 15, 15, 15},   // many populations
        {30, 3, 3, 1, 0.2, 15, 15, 15},     // missing genotypes at single-allele loci: d exactly 0
    };
    const DecisionCounts decisions = compareOnShapes(shapes, 12, 7919, 400);
    // Both ways of deciding were taken, for the genotype proposals and for the migration-rate ones.
    EXPECT_GT(decisions.byBound, 0);
    EXPECT_GT(decisions.exactly, 0);
    EXPECT_GT(decisions.migrationByBound, 0);
    EXPECT_GT(decisions.migrationExactly, 0);
    std::printf("migration-rate proposals: %lld decided from the bound, %lld literally\n", decisions.migrationByBound,
                decisions.migrationExactly);
}

// Data sets of more populations, loci, alleles and individuals than a
// fixed-size table would have held.
TEST(FastMoves, FollowTheReferenceChainOnLargeDataSets) {
    const Shape shapes[] = {
        {120, 25, 3, 5, 0.05, 15, 15, 15},      // 25 populations
        {40, 3, 60, 6, 0.05, 15, 15, 15},       // 60 loci
        {60, 3, 3, 4, 0.1, 15, 15, 15, 60},     // 60 alleles at one locus
        {150, 3, 3, 4, 0.05, 15, 15, 15, 90},   // 90: more than the 64 of a locus's homozygote mask
        {7000, 4, 2, 4, 0.01, 15, 15, 15},      // 7000 individuals, few loci
        {90, 30, 4, 8, 0.1, 150, 60, 250, 45},  // many populations, steps above 1
        {10, 15, 2, 3, 0.1, 15, 15, 15},        // populations in which nobody is sampled
    };
    EXPECT_GT(compareOnShapes(shapes, 2, 104729, 60).byBound, 0);
}
