// g++ -std=c++17 -O3 -Wall -Wextra -ffp-contract=off -Isrc bench/exactsum_bench.cpp src/model/exactsum.cpp -o build/exactsum_bench
//
// Time per proposal (propose plus accept or reject) of the genotype
// log-likelihood total: the literal re-sum of the whole table against the
// exact running sum, for the proposal kinds of the moves at three table
// shapes. Both methods run the same proposal sequence with the same
// decisions, and their sequences of totals are checked equal.
// Usage: exactsum_bench [repetitions]  (median of the repetitions, default 7;
// processor time of the thread)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "model/exactsum.h"

namespace {

using Rng = std::mt19937_64;

double current[MAXINDS][MAXLOCI];   // the current cells, for the literal method
double proposed[MAXINDS][MAXLOCI];  // the proposal table the structure reads

struct Proposal {
    int locus = 0;          // column proposals
    std::vector<int> inds;  // rows changed, or rows of the column
    std::vector<double> values;
    bool accept = false;
};

enum Kind { COLUMN, ROW, CELL, ROWS, MIX };
const char* const KIND_NAMES[] = {"column ~I/15", "row of L", "single cell", "rows ~I/15", "mix"};
const double ACCEPTANCE[] = {0.3, 0.1, 0.3, 0.3};

double uniform(Rng& rng) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); }

double genotypeLogLikelihood(Rng& rng) {
    const double a = 0.002 + 0.998 * uniform(rng);
    const double F = 0.3 * uniform(rng);
    if (uniform(rng) < 0.3) return std::log(a * a * (1 - F) + a * F);
    const double b = (1 - a) * (0.002 + 0.998 * uniform(rng));
    return std::log(2.0) + std::log(a) + std::log(b) + std::log(1 - F);
}

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Column: one locus over random rows; rows: the residents of a population,
// listed together as in the data files.
Proposal makeProposal(Kind kind, int I, int L, Rng& rng) {
    Proposal p;
    const int population = std::max(1, I / 15);
    switch (kind) {
    case COLUMN:
        p.locus = 1 + int(rng() % L);
        for (int i = 1; i <= I; ++i)
            if (uniform(rng) < 1.0 / 15) p.inds.push_back(i);
        break;
    case ROW:
    case CELL:
        p.inds.push_back(1 + int(rng() % I));
        if (kind == CELL) p.locus = 1 + int(rng() % L);
        break;
    default: {
        const int first = 1 + int(rng() % (I - population + 1));
        for (int i = first; i < first + population; ++i) p.inds.push_back(i);
    }
    }
    const size_t cells = kind == ROWS || kind == ROW ? p.inds.size() * L : p.inds.size();
    for (size_t c = 0; c < cells; ++c) p.values.push_back(genotypeLogLikelihood(rng));
    p.accept = uniform(rng) < ACCEPTANCE[kind];
    return p;
}

// The cells a proposal changes, as (individual, locus) in cell order.
template <class Visit>
void forEachCell(const Proposal& p, int L, Visit visit) {
    size_t c = 0;
    for (int i : p.inds) {
        if (p.locus != 0) {
            visit(i, p.locus, p.values[c++]);
        } else {
            for (int l = 1; l <= L; ++l) visit(i, l, p.values[c++]);
        }
    }
}

double literalSum(int I, int L) {
    double sum = 0.0;
    for (int i = 1; i <= I; ++i)
        for (int l = 1; l <= L; ++l) sum += current[i][l];
    return sum;
}

void writeProposal(const Proposal& p, int L, double table[][MAXLOCI], std::vector<double>& saved) {
    saved.clear();
    forEachCell(p, L, [&](int i, int l, double v) {
        saved.push_back(table[i][l]);
        table[i][l] = v;
    });
}

void undoProposal(const Proposal& p, int L, double table[][MAXLOCI], const std::vector<double>& saved) {
    size_t c = 0;
    forEachCell(p, L, [&](int i, int l, double) { table[i][l] = saved[c++]; });
}

// The literal method: changes written in place, the whole table re-added,
// the changes undone on rejection.
uint64_t runLiteral(const std::vector<Proposal>& proposals, int I, int L, std::vector<double>& saved) {
    uint64_t check = 0;
    for (const Proposal& p : proposals) {
        writeProposal(p, L, current, saved);
        check = check * 31 + bitsOf(literalSum(I, L));
        if (!p.accept) undoProposal(p, L, current, saved);
    }
    return check;
}

uint64_t runExact(const std::vector<Proposal>& proposals, int L, ExactSum& sum, std::vector<double>& saved) {
    uint64_t check = 0;
    for (const Proposal& p : proposals) {
        writeProposal(p, L, proposed, saved);
        double total;
        if (p.locus != 0 && p.inds.size() == 1) {
            total = sum.proposeCell(p.inds[0], p.locus, p.values[0]);
        } else if (p.locus != 0) {
            total = sum.proposeColumn(p.locus, int(p.inds.size()), p.inds.data(), proposed);
        } else {
            total = sum.proposeRows(int(p.inds.size()), p.inds.data(), proposed);
        }
        check = check * 31 + bitsOf(total);
        if (p.accept) {
            sum.accept();
        } else {
            sum.reject();
            undoProposal(p, L, proposed, saved);
        }
    }
    return check;
}

// Processor time of this thread, so that time the thread waits for a core
// on a busy machine does not count.
double threadSeconds() {
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

template <class Setup, class Run>
double medianMicroseconds(int repetitions, size_t count, Setup setup, Run run) {
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        setup();
        const double start = threadSeconds();
        run();
        times.push_back((threadSeconds() - start) * 1e6 / double(count));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int repetitions = argc > 1 ? std::atoi(argv[1]) : 7;
    static ExactSum sum;
    std::vector<double> saved;
    const int shapes[][2] = {{237, 9}, {704, 30}, {5999, 39}};
    std::printf("| I x L | method | column ~I/15 | row of L | single cell | rows ~I/15 | mix |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto& shape : shapes) {
        const int I = shape[0], L = shape[1];
        const size_t count = std::max<size_t>(200, 4000000 / size_t(I * L));
        double literal[5], exact[5];
        for (int kind = COLUMN; kind <= MIX; ++kind) {
            Rng rng(1234 + kind);
            for (int i = 1; i <= I; ++i)
                for (int l = 1; l <= L; ++l) current[i][l] = proposed[i][l] = genotypeLogLikelihood(rng);
            std::vector<Proposal> proposals;
            for (size_t n = 0; n < count; ++n) {
                const Kind k = kind == MIX ? Kind(rng() % 4) : Kind(kind);
                proposals.push_back(makeProposal(k, I, L, rng));
            }
            // Every repetition starts from the same table, so that all see the same totals.
            std::vector<double> start(current[0], current[0] + MAXINDS * MAXLOCI);
            uint64_t literalCheck = 0, exactCheck = 0;
            literal[kind] = medianMicroseconds(
                repetitions, count, [&] { std::copy(start.begin(), start.end(), current[0]); },
                [&] { literalCheck = runLiteral(proposals, I, L, saved); });
            exact[kind] = medianMicroseconds(
                repetitions, count,
                [&] {
                    std::copy(start.begin(), start.end(), proposed[0]);
                    sum.build(I, L, proposed);
                },
                [&] { exactCheck = runExact(proposals, L, sum, saved); });
            if (literalCheck != exactCheck) {
                std::fprintf(stderr, "Error: totals differ for %s at %d x %d\n", KIND_NAMES[kind], I, L);
                return 1;
            }
        }
        std::printf("| %dx%d | literal | %.2f µs | %.2f µs | %.2f µs | %.2f µs | %.2f µs |\n", I, L, literal[0],
                    literal[1], literal[2], literal[3], literal[4]);
        std::printf("| | exact sum | %.2f µs | %.2f µs | %.2f µs | %.2f µs | %.2f µs |\n", exact[0], exact[1],
                    exact[2], exact[3], exact[4]);
        std::printf("| | speed-up | %.1fx | %.1fx | %.1fx | %.1fx | %.1fx |\n", literal[0] / exact[0],
                    literal[1] / exact[1], literal[2] / exact[2], literal[3] / exact[3], literal[4] / exact[4]);
    }
    return 0;
}
