/*
 * Draws a random starting state for the chain, then drives its iterations and hands samples to an
 * observer. Initialisation fills the genotypes, parameters and ancestries, and from them the
 * stored log-likelihoods and cell table. The moves then work on that same state by reference, so
 * it must be complete before they are built. They may leave the genotype total and cells out of
 * date between iterations, which is why the run settles them before anyone else reads the state.
 */
#include "mcmc/chain.h"

#include "model/constants.h"
#include "model/likelihood.h"

using model::largestInitialF;
using model::largestInitialMigration;
using model::minimumFrequency;

namespace {

// Missing genotypes get two alleles drawn uniformly; the others are the pairs as read.
void initGenotypes(MoveContext& c) {
    ChainState& s = c.s;
    for (int i = 1; i <= s.numInds; i++) {
        for (int l = 1; l <= s.numLoci_; l++) {
            int32_t* pair = s.genotypes.at(i, l);
            if (s.data.isMissing(i, l)) {
                for (int copy = 0; copy < 2; copy++) pair[copy] = uniformChoice(c.draw(), s.layout.count(l));
            } else {
                pair[0] = s.data.readPair(i, l)[0];
                pair[1] = s.data.readPair(i, l)[1];
            }
        }
    }
}

void initInbreeding(MoveContext& c) {
    ChainState& s = c.s;
    for (int p = 1; p <= s.numPops; p++) {
        double u = c.draw();
        // Current and proposed values start equal because a move changes only its own entry of the
        // proposed copy and evaluates likelihoods from it.
        s.F[p] = s.proposedF[p] = u * largestInitialF;
    }
}

// Non-migrant shares in (0.7, 0.8), then off-diagonal rates drawn column by
// column and scaled so that every column sums to 1.
void initMigrationRates(MoveContext& c) {
    ChainState& s = c.s;
    MigrationMatrix& m = s.migration;
    const int N = s.numPops;
    for (int p = 1; p <= N; p++) {
        double u = c.draw();
        m[p][p] = u / 10 + 0.7;
    }
    if (N >= 2) {
        for (int col = 1; col <= N; col++) {
            const int a = (col == 1) ? 2 : 1;  // the balancing row of the column
            // The balancing row takes what the other draws leave of 1, and the column is redrawn
            // if that is too small or above the others' ceiling 2/(N-1). With N = 4, u = 0.3 and
            // 0.6 give 0.2 and 0.4 and leave 0.4, which is kept; 0.9 twice leaves -0.2 and is
            // redrawn.
            do {
                m[a][col] = 1.0;
                for (int r = 1; r <= N; r++) {
                    if (r == a || r == col) continue;
                    double u = c.draw();
                    double x = 2 * u / (N - 1);
                    m[r][col] = x;
                    m[a][col] = m[a][col] - x;
                }
            } while (!((1 - m[col][col]) * m[a][col] >= minimumFrequency && m[a][col] <= 2.0 / (N - 1)));
        }
        // Until here the off-diagonal entries are shares of the migrant part. With a diagonal of
        // 0.75, shares 0.2, 0.4 and 0.4 become 0.05, 0.1 and 0.1.
        for (int col = 1; col <= N; col++) {
            for (int r = 1; r <= N; r++) {
                if (r != col) m[r][col] = (1 - m[col][col]) * m[r][col];
            }
        }
    }
    for (int r = 1; r <= N; r++) {
        for (int col = 1; col <= N; col++) s.proposedMigration[r][col] = m[r][col];
    }
}

// About a third of the individuals start as residents; the others descend
// from one of the other populations, each about equally likely.
void initAncestries(MoveContext& c) {
    ChainState& s = c.s;
    const int N = s.numPops;
    const double T = (1 - 3 * largestInitialMigration) / (1 - largestInitialMigration);
    // The interval above T is cut into N - 1 equal slices, one for each population other than the
    // sampled one.
    const double share = (1 - T) / (N - 1);
    for (int i = 1; i <= s.numInds; i++) {
        Individual& ind = s.individuals[i];
        ind.sampled = s.data.sampledPopulation(i);
        double u = c.draw();
        if (u <= T) {
            ind.ancestry = ind.sampled;
            ind.generation = 0;
        } else {
            int rank = 0;
            for (int p = 1; p <= N; p++) {
                if (p == ind.sampled) continue;
                // There is no break: each threshold below u overwrites the choice, so the last one
                // passed wins. With T = 0.4 and three populations, share is 0.3, and u = 0.8
                // passes 0.4 and 0.7, giving the second other population.
                if (u > T + rank * share) {
                    ind.ancestry = p;
                    ind.generation = 2;
                }
                rank++;
            }
        }
        s.proposedIndividuals[i] = ind;
    }
}

void initAlleleFrequencies(MoveContext& c) {
    ChainState& s = c.s;
    for (int p = 1; p <= s.numPops; p++) {
        for (int l = 1; l <= s.numLoci_; l++) {
            const int n = s.layout.count(l);
            double* freq = s.freq.at(p, l);
            // The last allele takes the remainder, and the whole locus is redrawn when that falls
            // outside the allowed range. With n = 4, u = 0.2, 0.6 and 0.4 give 0.1, 0.3 and 0.2
            // and leave 0.4, within the limit 0.5. A single allele needs no draw and gets 1.
            do {
                freq[n - 1] = 1.0;
                for (int k = 0; k <= n - 2; k++) {
                    double u = c.draw();
                    double x = 2 * u / n;
                    freq[k] = x;
                    freq[n - 1] = freq[n - 1] - x;
                }
            } while (!(minimumFrequency <= freq[n - 1] && freq[n - 1] <= 2.0 / n));
        }
    }
    for (int p = 1; p <= s.numPops; p++) {
        for (int l = 1; l <= s.numLoci_; l++) {
            const double* freq = s.freq.at(p, l);
            double* proposed = s.proposedFreq.at(p, l);
            for (int a = 0; a < s.layout.count(l); a++) proposed[a] = freq[a];
        }
    }
}

void initPopulationCounts(ChainState& s) {
    for (int i = 1; i <= s.numInds; i++) s.popsums[s.individuals[i].sampled]++;
    s.gampopsum = 0.0;
    // gammln(n + 1) is ln(n!), so a population of 4 sampled individuals adds ln 24, about 3.18.
    // The sum is the term from which the ancestry log-likelihood starts.
    for (int p = 1; p <= s.numPops; p++) s.gampopsum += gammln(static_cast<float>(s.popsums[p] + 1.0));
}

}  // namespace

Chain::Chain(const DataSet& data, const RunParameters& run, DeviateSource& deviates)
    : run_(run), deviates_(deviates), state_(data, run) {}

void Chain::initialise(std::FILE* terminal) {
    moves_.reset();  // bookkeeping built from the state before it was drawn would be stale
    ChainState& s = state_;
    MoveContext c{s, deviates_};
    // The order matters: every step takes deviates from one source, so swapping two changes the
    // starting state, and the population counts need the sampled populations set with the
    // ancestries.
    initGenotypes(c);
    initInbreeding(c);
    initMigrationRates(c);
    initAncestries(c);
    initAlleleFrequencies(c);
    initPopulationCounts(s);

    std::fprintf(terminal, "log-L(M,t): %g\n", loglikmt(s.individuals, s.numPops, s.migration, s.gampopsum));
    std::fprintf(terminal, "log-L(X): %g\n", loglikgeno(s.individuals, s.genotypes, s.numLoci_, s.freq, s.F.data()));
    s.likmtold = loglikmt(s.individuals, s.numPops, s.migration, s.gampopsum);
    for (int i = 1; i <= s.numInds; i++) {
        for (int l = 1; l <= s.numLoci_; l++) {
            s.cells.at(i, l) = genotypeLogLikelihood(s.individuals[i], l, s.genotypes.at(i, l), s.freq, s.F.data());
        }
    }
    // The total is summed from the cells just filled, so that table and total agree before the
    // first move.
    s.genotypeTotal.set(loglikgenosum(s.cells));
}

FastMoves& Chain::moves() {
    // The constructor derives its tables from the state as it stands, so the first call must come
    // after initialise.
    if (!moves_) moves_ = std::make_unique<FastMoves>(state_, deviates_);
    return *moves_;
}

int Chain::run(std::FILE* terminal, ChainObserver& observer) {
    const int iterations = run_.iterations;
    int completed = 0;
    if (iterations > 0) moves();  // the bookkeeping is built before the loop, which allocates nothing
    for (int iteration = 0; iteration < iterations; iteration++) {
        if (iteration % run_.samplingInterval == 0) {
            std::fprintf(terminal, "This is iteration #%d\n", iteration);
            std::fflush(terminal);
        }
        moves_->iteration();
        // Iterations are numbered from 0, so stopping after number 9 returns 10.
        completed = iteration + 1;
        if (isSampledIteration(iteration, run_)) {
            // Accepted moves may defer the exact total and leave cells stale; both are brought up
            // to date before the observer sees them.
            moves_->settleGenotypeTotal();
            observer.sample(iteration, state_);
        }
        // Asked after the sample, so a stop never loses the one due at this iteration.
        if (observer.stopAfter(iteration)) break;
    }
    if (moves_) moves_->settleGenotypeTotal();
    return completed;
}
