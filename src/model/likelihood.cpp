#include "model/likelihood.h"

#include <cmath>

#include "model/random.h"

double indloglikgeno(int i, int l, const gdata* sample, const double (*)[MAXPOPS],
                     const double freq[][MAXLOCI][MAXALLELES], const double* F) {
    const gdata& ind = sample[i];
    const int a = ind.geno[l][0];
    const int b = ind.geno[l][1];
    const int q = ind.ancpop;
    const int p = ind.samppop;
    const double* g = freq[q][l];
    if (q == p) {
        // Hardy-Weinberg proportions with inbreeding in the resident population.
        const double Fq = F[q];
        if (a != b) {
            return std::log(2.0) + std::log(g[a]) + std::log(g[b]) + std::log(1 - Fq);
        }
        return std::log(g[a] * g[a] * (1 - Fq) + g[a] * Fq);
    }
    if (ind.age == 0) return 0.0;  // an ancestry outside the populations
    // Second-generation migrant: one allele from the source, one from the sampled population.
    const double* f = freq[p][l];
    if (a != b) return std::log(f[a] * g[b] + f[b] * g[a]);
    return std::log(g[a] * f[a]);
}

double loglikgeno(int numinds, int, int numloci, const gdata* sample, const double rates[][MAXPOPS],
                  const double freq[][MAXLOCI][MAXALLELES], const double* F) {
    double total = 0.0;
    for (int i = 1; i <= numinds; i++) {
        for (int l = 1; l <= numloci; l++) {
            total += indloglikgeno(i, l, sample, rates, freq, F);
        }
    }
    return total;
}

double loglikgenosum(int numinds, int numloci, const double table[][MAXLOCI]) {
    double total = 0.0;
    for (int i = 1; i <= numinds; i++) {
        for (int l = 1; l <= numloci; l++) {
            total += table[i][l];
        }
    }
    return total;
}

double loglikmt(int, int numinds, int numpops, const gdata* sample, const double m[][MAXPOPS],
                double gampopsum) {
    // Counts by generation 0, 1, 2, source and receiving population.
    int counts[3][MAXPOPS][MAXPOPS] = {};
    const int N = numpops;
    for (int i = 1; i <= numinds; i++) {
        const int t = sample[i].age;
        const int q = sample[i].ancpop;
        const int j = sample[i].samppop;
        if (t >= 0 && t <= 2 && q >= 1 && q <= N && j >= 1 && j <= N) counts[t][q][j]++;
    }
    double total = gampopsum;
    for (int q = 1; q <= N; q++) {
        for (int j = 1; j <= N; j++) {
            if (q == j) continue;
            const double pi = 2 * m[q][j] / (1 - m[q][j]);
            const int c = counts[2][q][j];
            total += c * std::log(pi) - gammln(static_cast<float>(c + 1.0));
        }
    }
    for (int j = 1; j <= N; j++) {
        double sum = 0.0;
        for (int q = 1; q <= N; q++) {
            if (q != j) sum += 2 * m[q][j] / (1 - m[q][j]);
        }
        const int c = counts[0][j][j];
        total += c * std::log(1 - sum) - gammln(static_cast<float>(c + 1.0));
    }
    return total;
}

double logprMadj(int i, const int counts[][MAXPOPS][5], const gdata* current, const gdata* proposed) {
    const gdata& cur = current[i];
    const gdata& prop = proposed[i];
    const double numerator = counts[prop.samppop][prop.ancpop][prop.age] + 1;
    const double denominator = counts[cur.samppop][cur.ancpop][cur.age];
    return std::log(numerator / denominator);
}
