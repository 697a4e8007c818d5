// Random data files for the tests of the moves: every population draws its
// frequencies at each locus, every individual its two alleles from its
// population's (a few from another's), with missing genotypes.
#pragma once

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

struct TestDataShape {
    const char* name;
    int individuals;
    int loci;
    int populations;
    int fewestAlleles;
    int mostAlleles;
    double missing;        // share of missing genotypes
    double skew;           // how uneven the frequencies of a locus are (0 even)
    int stepPercent;       // the three step sizes, in hundredths
    int iterations;
};

// A data file: every population draws its frequencies at each locus, every
// individual its two alleles from its population's (a few from another's).
inline std::string dataText(const TestDataShape& shape, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<int> alleles(shape.loci + 1);
    for (int l = 1; l <= shape.loci; l++)
        alleles[l] = shape.fewestAlleles + static_cast<int>(unit(random) * (shape.mostAlleles - shape.fewestAlleles + 1));
    std::vector<std::vector<std::vector<double>>> cumulative(shape.populations + 1,
                                                             std::vector<std::vector<double>>(shape.loci + 1));
    for (int p = 1; p <= shape.populations; p++) {
        for (int l = 1; l <= shape.loci; l++) {
            double sum = 0;
            for (int a = 0; a < alleles[l]; a++) {
                sum += std::pow(unit(random), 1 + shape.skew * 6) + 1e-3;
                cumulative[p][l].push_back(sum);
            }
            for (double& c : cumulative[p][l]) c /= sum;
        }
    }
    auto draw = [&](int p, int l) {
        const double u = unit(random);
        int a = 0;
        while (a + 1 < alleles[l] && cumulative[p][l][a] < u) a++;
        return 100 + 2 * a;
    };
    std::string text = "% test data\n";
    char line[128];
    for (int i = 1; i <= shape.individuals; i++) {
        const int pop = 1 + (i - 1) % shape.populations;
        const int other = unit(random) < 0.05 ? 1 + static_cast<int>(unit(random) * shape.populations) : pop;
        for (int l = 1; l <= shape.loci; l++) {
            if (unit(random) < shape.missing) {
                std::snprintf(line, sizeof line, "i%d p%d l%d 0 0\n", i, pop, l);
            } else {
                std::snprintf(line, sizeof line, "i%d p%d l%d %d %d\n", i, pop, l, draw(pop, l), draw(other, l));
            }
            text += line;
        }
    }
    return text;
}

