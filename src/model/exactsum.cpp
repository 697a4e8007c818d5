#include "model/exactsum.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr uint64_t MANTISSA = (uint64_t(1) << 52) - 1;
constexpr uint64_t SIGN = uint64_t(1) << 63;
constexpr int PREFETCH_AHEAD = 4;  // changes ahead whose cache lines are brought in
constexpr double MINUS_INF = -std::numeric_limits<double>::infinity();

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

double fromBits(uint64_t b) {
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// The biased exponent of v when v lies strictly inside a binade
// (-2^(e+1), -2^e) with 2^-959 <= |v| < 2^962; otherwise 0. Inside that
// window half an ulp is a normal double and the binade edges cannot overflow.
int binadeKey(double v) {
    const uint64_t b = bitsOf(v);
    const int exponent = int(b >> 52) - 0x800;  // negative for positive v
    return (exponent >= 64 && exponent <= 1984 && (b & MANTISSA) != 0) ? exponent : 0;
}

// -2^(e+1), the lower edge of the binade with key E.
double lowerEdge(int key) { return fromBits(SIGN | (uint64_t(key + 1) << 52)); }

// -2^e, its upper edge.
double upperEdge(int key) { return fromBits(SIGN | (uint64_t(key) << 52)); }

bool sameBits(double a, double b) { return bitsOf(a) == bitsOf(b); }

// Any NaN matches any NaN: which operand's sign and payload an addition
// passes on depends on the operand order the compiler picks.
bool sameTotal(double a, double b) { return sameBits(a, b) || (std::isnan(a) && std::isnan(b)); }

// A cell that breaks the non-increasing running total: NaN, positive or +inf.
bool isBad(double v) { return !(v <= 0.0); }

// Whether after = fl(before + value) rounded an exact tie inside a binade.
// Branch-free, as it runs for every cell of a run of changed cells.
bool roundedTie(double before, double value, double after) {
    const uint64_t b = bitsOf(after);
    const int exponent = int(b >> 52) - 0x800;
    const bool inBinade = unsigned(exponent - 64) <= unsigned(1984 - 64) && (b & MANTISSA) != 0;
    const double valuePart = after - before;
    const double error = (before - (after - valuePart)) + (value - valuePart);
    const double halfUlp = fromBits(uint64_t((exponent - 53) & 0x7FF) << 52);
    return inBinade & (std::fabs(error) == halfUlp);
}

uint64_t bitsUpTo(int bit) { return bit == 63 ? ~uint64_t(0) : (uint64_t(1) << (bit + 1)) - 1; }

struct CellChanges {
    const int* keys;
    const double* values;
    int left;
    bool done() const { return left == 0; }
    int pos() const { return *keys; }
    double value() const { return *values; }
    void next() { skip(1); }
    // The changed cells from pos() on with consecutive indices.
    int runLength() const {
        int length = 1;
        while (length < left && keys[length] == keys[0] + length) ++length;
        return length;
    }
    const double* runValues() const { return values; }
    void prefetch(int ahead, const double* totals) const {
        if (ahead < left) __builtin_prefetch(totals + keys[ahead]);
    }
    void skip(int count) {
        keys += count;
        values += count;
        left -= count;
    }
};

// Cells table[i][locus] of the individuals inds[0..left-1].
struct TableChanges {
    const int* inds;
    int left;
    int locus;
    int numloci;
    const double (*table)[MAXLOCI];
    bool done() const { return left == 0; }
    int pos() const { return (*inds - 1) * numloci + (locus - 1); }
    double value() const { return table[*inds][locus]; }
    const double* runValues() const { return &table[*inds][locus]; }
    // Brings in the running total and the new value of a change further on.
    void prefetch(int ahead, const double* totals) const {
        if (ahead >= left) return;
        __builtin_prefetch(totals + (inds[ahead] - 1) * numloci + (locus - 1));
        __builtin_prefetch(&table[inds[ahead]][locus]);
    }
};

struct ColumnChanges : TableChanges {
    int runLength() const { return 1; }
    void skip(int) { next(); }
    void next() {
        ++inds;
        --left;
    }
};

struct RowChanges : TableChanges {
    int runLength() const { return numloci - locus + 1; }
    void next() { skip(1); }
    void skip(int count) {
        locus += count;
        if (locus > numloci) {
            locus = 1;
            ++inds;
            --left;
        }
    }
};

// The cells marked in a bitmap (bit k for cell k), in increasing order, with
// their values in table[i][l].
struct MarkedChanges {
    const uint64_t* marks;
    int n;
    int numloci;
    const double (*table)[MAXLOCI];
    int k = 0;  // the current marked cell, or n when done
    int i = 1;
    int l = 1;

    MarkedChanges(const uint64_t* m, int cells, int loci, const double (*t)[MAXLOCI])
        : marks(m), n(cells), numloci(loci), table(t) {
        k = -1;
        l = 0;
        seekFrom(0);
    }
    bool done() const { return k >= n; }
    int pos() const { return k; }
    double value() const { return table[i][l]; }
    const double* runValues() const { return &table[i][l]; }
    void prefetch(int, const double*) const {}
    // Marked cells from k on with consecutive indices, within one row of the table.
    int runLength() const {
        const int rowLeft = numloci - l + 1;
        int length = 0;
        int j = k;
        while (length < rowLeft) {
            const uint64_t unmarked = ~marks[j >> 6] >> (j & 63);
            if (unmarked == 0) {
                const int take = 64 - (j & 63);
                length += take;
                j += take;
                continue;
            }
            length += __builtin_ctzll(unmarked);
            break;
        }
        return std::min(length, rowLeft);
    }
    void next() { skip(1); }
    void skip(int count) { seekFrom(k + count); }
    // Moves to the first marked cell at or after position from.
    void seekFrom(int from) {
        const int words = (n + 63) >> 6;
        int w = from >> 6;
        if (w >= words) {
            k = n;
            return;
        }
        uint64_t bits = marks[w] & (~uint64_t(0) << (from & 63));
        while (bits == 0) {
            if (++w >= words) {
                k = n;
                return;
            }
            bits = marks[w];
        }
        const int next = (w << 6) + __builtin_ctzll(bits);
        if (next >= n) {
            k = n;
            return;
        }
        l += next - k;
        if (l > numloci) {
            i += (l - 1) / numloci;
            l = (l - 1) % numloci + 1;
        }
        k = next;
    }
};

}  // namespace

double ExactSum::commitMarked(const uint64_t* marks, const double table[][MAXLOCI]) {
    pending_.source = Source::None;
    total_ = walk<true>(MarkedChanges(marks, n_, numloci_, table));
    return total_;
}

ExactSum::ExactSum()
    : cells_(new double[CAPACITY]),
      base_(new double[CAPACITY + BLOCK]),
      blockOffset_(new double[CAPACITY / BLOCK + 1]),
      ties_(new uint64_t[(CAPACITY + 63) / 64]),
      tieSummary_(new uint64_t[(CAPACITY / 64 + 64) / 64]) {}

void ExactSum::build(int numinds, int numloci, const double table[][MAXLOCI]) {
    numloci_ = numloci;
    n_ = numinds * numloci;
    tieWords_ = (n_ + 63) / 64;
    pending_ = Pending();
    badCells_ = 0;
    const int blocks = (n_ + BLOCK - 1) / BLOCK;
    std::fill(blockOffset_.get(), blockOffset_.get() + blocks, 0.0);
    std::fill(base_.get() + n_, base_.get() + blocks * BLOCK, 0.0);  // the last block's spare cells
    std::fill(ties_.get(), ties_.get() + tieWords_, 0);
    std::fill(tieSummary_.get(), tieSummary_.get() + (tieWords_ + 63) / 64, 0);
    double sum = 0.0;
    for (int i = 1; i <= numinds; ++i) {
        for (int l = 1; l <= numloci; ++l) {
            const int k = cellIndex(i, l);
            const double value = table[i][l];
            const double before = sum;
            sum += value;
            cells_[k] = value;
            base_[k] = sum;
            badCells_ += isBad(value);
            setTie(k, roundedTie(before, value, sum));
        }
    }
    total_ = sum;
}

double ExactSum::proposeCells(int count, const int* cellIndices, const double* values) {
    Pending pending;
    pending.source = Source::Cells;
    pending.count = count;
    pending.keys = cellIndices;
    pending.values = values;
    return startWalk(CellChanges{cellIndices, values, count}, pending);
}

double ExactSum::proposeCell(int i, int l, double value) {
    singleKey_ = cellIndex(i, l);
    singleValue_ = value;
    return proposeCells(1, &singleKey_, &singleValue_);
}

double ExactSum::proposeColumn(int l, int count, const int* inds, const double table[][MAXLOCI]) {
    Pending pending;
    pending.source = Source::Column;
    pending.count = count;
    pending.keys = inds;
    pending.table = table;
    pending.locus = l;
    return startWalk(ColumnChanges{{inds, count, l, numloci_, table}}, pending);
}

double ExactSum::proposeRows(int count, const int* inds, const double table[][MAXLOCI]) {
    if (numloci_ == 0) count = 0;
    Pending pending;
    pending.source = Source::Rows;
    pending.count = count;
    pending.keys = inds;
    pending.table = table;
    return startWalk(RowChanges{{inds, count, 1, numloci_, table}}, pending);
}

double ExactSum::proposeRow(int i, const double table[][MAXLOCI]) {
    singleKey_ = i;
    return proposeRows(1, &singleKey_, table);
}

template <class Changes>
double ExactSum::startWalk(Changes changes, const Pending& pending) {
    pending_ = pending;
    ++counters_.proposals;
    pending_.total = walk<false>(changes);
    return pending_.total;
}

void ExactSum::accept() {
    const Pending p = pending_;
    pending_.source = Source::None;
    switch (p.source) {
    case Source::None:
        return;
    case Source::Cells:
        total_ = walk<true>(CellChanges{p.keys, p.values, p.count});
        break;
    case Source::Column:
        total_ = walk<true>(ColumnChanges{{p.keys, p.count, p.locus, numloci_, p.table}});
        break;
    case Source::Rows:
        total_ = walk<true>(RowChanges{{p.keys, p.count, 1, numloci_, p.table}});
        break;
    }
}

void ExactSum::reject() { pending_.source = Source::None; }

// Proposing (Write false) computes the proposed total; accepting (Write true)
// takes the very same path again and stores the proposed running totals,
// ties and cells as it goes. Every read of a stored total lies at or after
// the position being written, so the walk always reads the old state.
template <bool Write, class Changes>
double ExactSum::walk(Changes changes) {
    if (changes.done()) return total_;
    int k = changes.pos();                      // next cell to add
    double sum = k == 0 ? 0.0 : stored(k - 1);  // proposed running total before cell k
    if (badCells_ > 0) {
        if (!Write) ++counters_.fallbacks;
        return addToEnd<Write>(k, sum, changes);
    }
    for (;;) {
        double current;  // the current running total after the last cell added
        if (!changes.done() && changes.pos() == k) {
            // A run of consecutive changed cells is a tight loop of real additions.
            changes.prefetch(PREFETCH_AHEAD, base_.get());
            do {
                const int length = changes.runLength();
                const double* values = changes.runValues();
                current = stored(k + length - 1);
                const double before = sum;
                bool bad = false;
                if (Write) {
                    bad = anyBadIn(values, length);
                    if (bad) {
                    } else if (length == 1) {
                        sum = before + values[0];
                        cells_[k] = values[0];
                        writeReal(k, before, values[0], sum, current);
                    } else {
                        sum = writeRun(k, sum, values, length);
                    }
                } else {
                    for (int r = 0; r < length; ++r) {
                        bad |= isBad(values[r]);
                        sum += values[r];
                    }
                    counters_.realSteps += length;
                }
                if (bad) {
                    if (!Write) ++counters_.fallbacks;
                    return addToEnd<Write>(k, before, changes);
                }
                changes.skip(length);
                k += length;
            } while (!changes.done() && changes.pos() == k);
        } else {
            const double before = sum;
            const double value = cells_[k];
            sum = before + value;
            current = stored(k);
            if (Write) writeReal(k, before, value, sum, current);
            if (!Write) ++counters_.realSteps;
            ++k;
        }
        const int last = k - 1;
        if (last == n_ - 1) return sum;
        if (sameBits(sum, current)) {
            // Identical from here to the next changed cell.
            if (changes.done()) return total_;
            k = changes.pos();
            sum = stored(k - 1);
            continue;
        }
        if (sum == MINUS_INF) {
            if (anyBad(changes)) {
                if (!Write) ++counters_.fallbacks;
                return addToEnd<Write>(k, sum, changes);
            }
            if (Write) {
                fillMinusInf(k);
                for (; !changes.done(); changes.next()) takeChange<Write>(changes.pos(), changes.value());
            } else {
                ++counters_.absorbed;
            }
            return sum;
        }
        const int key = binadeKey(current);
        if (key == 0 || binadeKey(sum) != key) continue;
        const double d = sum - current;  // exact: both lie in one binade
        const int limit = changes.done() ? n_ - 1 : changes.pos() - 1;
        const int end = carryEnd(last, limit, key, d);
        if (end == last) continue;
        sum = stored(end) + d;
        if (Write) {
            writeCarry(last + 1, end, d, key);
        } else {
            ++counters_.carries;
            counters_.carriedCells += end - last;
        }
        if (end == n_ - 1) return sum;
        k = end + 1;
    }
}

// The literal additions of cells k..n-1 onto sum, with the changes merged in.
template <bool Write, class Changes>
double ExactSum::addToEnd(int k, double sum, Changes changes) {
    if (!Write) counters_.realSteps += n_ - k;
    for (; k < n_; ++k) {
        double value;
        if (!changes.done() && changes.pos() == k) {
            value = changes.value();
            takeChange<Write>(k, value);
            changes.next();
        } else {
            value = cells_[k];
        }
        const double before = sum;
        sum = before + value;
        if (Write) writeReal(k, before, value, sum, stored(k));
    }
    return sum;
}

template <bool Write>
void ExactSum::takeChange(int k, double value) {
    if (!Write) return;
    badCells_ += int(isBad(value)) - int(isBad(cells_[k]));
    cells_[k] = value;
}

bool ExactSum::anyBadIn(const double* values, int count) {
    bool bad = false;
    for (int r = 0; r < count; ++r) bad |= isBad(values[r]);
    return bad;
}

template <class Changes>
bool ExactSum::anyBad(Changes changes) {
    for (; !changes.done(); changes.next())
        if (isBad(changes.value())) return true;
    return false;
}

// The last position up to which the offset d, exact at step k, carries over:
// no tie step, no changed cell, and both running totals inside the binade of
// the current one. Needs non-increasing current totals, which makes each of
// these a prefix property.
int ExactSum::carryEnd(int k, int last, int key, double d) const {
    const int tie = firstTieIn(k + 1, last);
    const int end = tie < 0 ? last : tie - 1;
    if (end == k) return k;
    const double edge = lowerEdge(key);
    if (carryHolds(end, d, edge)) return end;
    int holds = k;
    int fails = end;
    while (fails - holds > 1) {
        const int mid = holds + (fails - holds) / 2;
        if (carryHolds(mid, d, edge))
            holds = mid;
        else
            fails = mid;
    }
    return holds;
}

// Both S_j and S_j + d lie above the lower edge of the binade. The sum is
// compared after rounding: S_j + d is a multiple of the binade's ulp, so it
// is exact whenever it lies inside, and rounds to the edge or below otherwise.
bool ExactSum::carryHolds(int j, double d, double edge) const {
    const double current = stored(j);
    return (d < 0.0 ? current + d : current) > edge;
}

void ExactSum::materialize(int block) {
    const double offset = blockOffset_[block];
    if (offset == 0.0) return;
    const int first = block << BLOCK_SHIFT;
    for (int j = first; j < first + BLOCK; ++j) base_[j] = base_[j] + offset;
    blockOffset_[block] = 0.0;
}

// Stores S'_k = after. In a block with an offset the base takes after minus
// the offset when that is exact and stays in the binade (both hold when the
// subtraction lands in the binade of after, which is also that of the
// current total); otherwise the block is materialized first.
void ExactSum::writeReal(int k, double before, double value, double after, double current) {
    const int block = k >> BLOCK_SHIFT;
    const double offset = blockOffset_[block];
    double base = after;
    if (offset != 0.0) {
        const int key = binadeKey(after);
        const double rebased = after - offset;
        if (key != 0 && key == binadeKey(current) && binadeKey(rebased) == key)
            base = rebased;
        else
            materialize(block);
    }
    base_[k] = base;
    setTie(k, roundedTie(before, value, after));
}

// The run of changed cells k..k+length-1 added for real from sum and stored,
// with the tie marks set a word at a time.
double ExactSum::writeRun(int k, double sum, const double* values, int length) {
    for (int b = k >> BLOCK_SHIFT; b <= (k + length - 1) >> BLOCK_SHIFT; ++b) materialize(b);
    for (int r = 0; r < length;) {
        const int first = (k + r) & 63;
        const int count = std::min(length - r, 64 - first);
        uint64_t marks = 0;
        for (int c = 0; c < count; ++c) {
            const double before = sum;
            const double value = values[r + c];
            sum = before + value;
            base_[k + r + c] = sum;
            cells_[k + r + c] = value;
            marks |= uint64_t(roundedTie(before, value, sum)) << (first + c);
        }
        const uint64_t span = (count == 64 ? ~uint64_t(0) : (uint64_t(1) << count) - 1) << first;
        setTieWord((k + r) >> 6, (ties_[(k + r) >> 6] & ~span) | marks);
        r += count;
    }
    return sum;
}

// S'_j = S_j + d for j = first..last, all of them in the binade with the
// given key before and after: whole blocks by their offset, the rest one by
// one. Tie marks stay: a carried step is no tie, before or after.
void ExactSum::writeCarry(int first, int last, double d, int key) {
    int fullFirst = first >> BLOCK_SHIFT;
    int fullLast = last >> BLOCK_SHIFT;
    if ((first & (BLOCK - 1)) != 0) {
        carryWithinBlock(first, std::min(last, (fullFirst << BLOCK_SHIFT) + BLOCK - 1), d, key);
        ++fullFirst;
    }
    if (fullLast >= fullFirst && last != n_ - 1 && (last & (BLOCK - 1)) != BLOCK - 1) {
        carryWithinBlock(fullLast << BLOCK_SHIFT, last, d, key);
        --fullLast;
    }
    for (int b = fullFirst; b <= fullLast; ++b) blockOffset_[b] = blockOffset_[b] + d;
}

// Within a block with an offset the bases move by d in place when all of them
// stay strictly inside the binade, which makes each addition exact. The bases
// are the carried running totals less one offset, so they are non-increasing
// like the totals, and the two ends decide for all of them.
void ExactSum::carryWithinBlock(int from, int to, double d, int key) {
    const int block = from >> BLOCK_SHIFT;
    if (blockOffset_[block] != 0.0) {
        const double lower = lowerEdge(key);
        const double upper = upperEdge(key);
        const double first = base_[from] + d;
        const double last = base_[to] + d;
        if (!(first < upper && last > lower)) materialize(block);
    }
    for (int j = from; j <= to; ++j) base_[j] = base_[j] + d;
}

void ExactSum::fillMinusInf(int first) {
    if (first >= n_) return;
    materialize(first >> BLOCK_SHIFT);
    for (int j = first; j < n_; ++j) base_[j] = MINUS_INF;
    for (int b = (first >> BLOCK_SHIFT) + 1; b <= (n_ - 1) >> BLOCK_SHIFT; ++b) blockOffset_[b] = 0.0;
    clearTiesFrom(first);
}

// The first tie step in first..last, or -1.
int ExactSum::firstTieIn(int first, int last) const {
    if (first > last) return -1;
    const int firstWord = first >> 6;
    const int lastWord = last >> 6;
    uint64_t word = ties_[firstWord] & (~uint64_t(0) << (first & 63));
    if (firstWord == lastWord) word &= bitsUpTo(last & 63);
    if (word != 0) return (firstWord << 6) + __builtin_ctzll(word);
    if (firstWord == lastWord) return -1;
    const int from = firstWord + 1;
    int group = from >> 6;
    uint64_t words = tieSummary_[group] & (~uint64_t(0) << (from & 63));
    for (;;) {
        if (words != 0) {
            const int w = (group << 6) + __builtin_ctzll(words);
            if (w > lastWord) return -1;
            uint64_t bits = ties_[w];
            if (w == lastWord) bits &= bitsUpTo(last & 63);
            return bits != 0 ? (w << 6) + __builtin_ctzll(bits) : -1;
        }
        if (++group > (lastWord >> 6)) return -1;
        words = tieSummary_[group];
    }
}

void ExactSum::setTie(int k, bool tie) {
    const int w = k >> 6;
    const uint64_t bit = uint64_t(1) << (k & 63);
    if (((ties_[w] & bit) != 0) != tie) setTieWord(w, ties_[w] ^ bit);
}

void ExactSum::setTieWord(int w, uint64_t marks) {
    ties_[w] = marks;
    const uint64_t bit = uint64_t(1) << (w & 63);
    tieSummary_[w >> 6] = marks != 0 ? tieSummary_[w >> 6] | bit : tieSummary_[w >> 6] & ~bit;
}

void ExactSum::clearTiesFrom(int first) {
    for (int k = first; k < n_ && (k & 63) != 0; ++k) setTie(k, false);
    for (int w = (first + 63) >> 6; w <= (n_ - 1) >> 6; ++w) setTieWord(w, 0);
}

bool ExactSum::consistent(std::string* why) const {
    auto fail = [why](const std::string& what, int k) {
        if (why) *why = what + " at cell " + std::to_string(k);
        return false;
    };
    double sum = 0.0;
    int bad = 0;
    for (int k = 0; k < n_; ++k) {
        const double before = sum;
        sum += cells_[k];
        bad += isBad(cells_[k]);
        if (!sameTotal(stored(k), sum)) return fail("running total differs", k);
        if (((ties_[k >> 6] >> (k & 63)) & 1) != uint64_t(roundedTie(before, cells_[k], sum)))
            return fail("tie mark differs", k);
    }
    for (int k = n_; k < tieWords_ * 64; ++k)
        if ((ties_[k >> 6] >> (k & 63)) & 1) return fail("tie mark beyond the table", k);
    for (int w = 0; w < tieWords_; ++w)
        if (((tieSummary_[w >> 6] >> (w & 63)) & 1) != uint64_t(ties_[w] != 0))
            return fail("tie summary differs", w * 64);
    for (int b = 0; b * BLOCK < n_; ++b) {
        if (blockOffset_[b] == 0.0) continue;
        for (int k = b * BLOCK; k < std::min(n_, (b + 1) * BLOCK); ++k) {
            const int key = binadeKey(stored(k));
            if (key == 0 || binadeKey(base_[k]) != key) return fail("block offset leaves the binade", k);
            const double sum = base_[k] + blockOffset_[b];
            const double basePart = sum - blockOffset_[b];
            if ((base_[k] - (sum - basePart)) + (blockOffset_[b] - basePart) != 0.0)
                return fail("block offset not exact", k);
        }
    }
    if (bad != badCells_) return fail("count of NaN or positive cells differs", n_);
    if (!sameTotal(sum, total_)) return fail("total differs", n_);
    return true;
}
