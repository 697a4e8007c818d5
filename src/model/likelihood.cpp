/*
 * Gives the log-probability of the genotypes under the allele frequencies and F, that of the
 * ancestries under the migration matrix, and the log ratio of two class counts. The genotype total
 * can be computed afresh or summed from a table of stored terms. The only state kept is the ratio
 * table, filled once on construction.
 */
#include "model/likelihood.h"

#include <cmath>

#include "model/random.h"

double genotypeLogLikelihood(const Individual& ind, int l, const int32_t* pair, const FrequencyTable& freq,
                             const double* F) {
    const int a = pair[0];
    const int b = pair[1];
    const int q = ind.ancestry;
    const int p = ind.sampled;
    const double* g = freq.at(q, l);
    if (isResident(ind)) {
        const double Fq = F[q];
        // With frequencies 0.5 and 0.2 and F = 0.1, a heterozygote has probability 2 * 0.5 * 0.2 *
        // 0.9 = 0.18.
        if (a != b) return residentHeterozygoteTerm(std::log(g[a]), std::log(g[b]), std::log(1 - Fq));
        return residentHomozygoteTerm(g[a], Fq);
    }
    if (ind.generation == 0) return 0.0;  // an ancestry outside the populations
    // Second-generation migrant: one allele from the source, one from the sampled population.
    const double* f = freq.at(p, l);
    return std::log(migrantGenotypeArgument(f, g, a, b));
}

double loglikgeno(const std::vector<Individual>& individuals, const GenotypeTable& genotypes, int numLoci,
                  const FrequencyTable& freq, const double* F) {
    double total = 0.0;
    const int numInds = static_cast<int>(individuals.size()) - 1;
    for (int i = 1; i <= numInds; i++) {
        for (int l = 1; l <= numLoci; l++) {
            // Floating-point sums depend on their order; loglikgenosum adds in this same order, so
            // equal terms give an identical total.
            total += genotypeLogLikelihood(individuals[i], l, genotypes.at(i, l), freq, F);
        }
    }
    return total;
}

double loglikgenosum(const CellTable& cells) {
    double total = 0.0;
    for (int i = 1; i <= cells.numIndividuals(); i++) {
        const double* row = cells.row(i);
        for (int l = 1; l <= cells.numLoci(); l++) {
            total += row[l];
        }
    }
    return total;
}

double loglikmt(const std::vector<Individual>& individuals, int numPopulations, const MigrationMatrix& m,
                double gampopsum) {
    // Counts of the migrant descendants by source and receiving population, and of the residents.
    const int N = numPopulations;
    PopulationMatrix<int> migrants(N);
    std::vector<int> residents(N + 1, 0);
    for (size_t i = 1; i < individuals.size(); i++) {
        const int t = individuals[i].generation;
        const int q = individuals[i].ancestry;
        const int j = individuals[i].sampled;
        if (q < 1 || q > N || j < 1 || j > N) continue;
        if (t == 2) migrants[q][j]++;
        if (t == 0 && q == j) residents[j]++;
    }
    double total = gampopsum;
    for (int q = 1; q <= N; q++) {
        for (int j = 1; j <= N; j++) {
            if (q == j) continue;
            // The rate must lie strictly between 0 and 1 even for an empty class, as 0 * log(0) is
            // not a number.
            const double pi = migrantClassArgument(m[q][j]);
            const int c = migrants[q][j];
            // The log-gamma is ln c!, so three descendants add 3 ln(pi) - ln 6.
            total += c * std::log(pi) - gammln(static_cast<float>(c + 1.0));
        }
    }
    // Residents take what the column's migrant classes leave, which must stay above 0: rates of
    // 0.05 and 0.1 leave 1 - 0.105 - 0.222 = 0.673.
    for (int j = 1; j <= N; j++) {
        double sum = 0.0;
        for (int q = 1; q <= N; q++) {
            if (q != j) sum += migrantClassArgument(m[q][j]);
        }
        const int c = residents[j];
        total += c * std::log(1 - sum) - gammln(static_cast<float>(c + 1.0));
    }
    return total;
}

// Converting before dividing keeps 3 over 2 at 1.5 rather than 1.
double logOfCountRatio(int numerator, int denominator) {
    return std::log(static_cast<double>(numerator) / static_cast<double>(denominator));
}

double logprMadj(const ClassCounts& counts, const Individual& cur, const Individual& prop) {
    const PriorCounts c = priorCounts(counts, cur, prop);
    return logOfCountRatio(c.numerator, c.denominator);
}

// Stored row by numerator: 3 over 5 sits at 3 * 64 + 5 = 197, the index that of() reads.
PriorAdjustments::PriorAdjustments() : table_(static_cast<size_t>(side) * side) {
    for (int numerator = 0; numerator < side; numerator++) {
        for (int denominator = 0; denominator < side; denominator++)
            table_[numerator * side + denominator] = logOfCountRatio(numerator, denominator);
    }
}
