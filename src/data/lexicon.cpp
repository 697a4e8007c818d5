/*
 * Numbers words through three views of one set: the tree owns each text and its signed number,
 * while byNumber_ and byText_ only refer to its entries. Both add and find go through numberOf,
 * which ignores removal; the sign in the tree then tells whether the word is active. A removed
 * word keeps its entry, so numbers stay dense and the stored iterators stay valid. Even const
 * lookups write lastFound_, so threads sharing a table need a lock.
 */
#include "data/lexicon.h"

#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <strings.h>
#include <type_traits>

// A growing vector copies its elements instead when their move may throw.
static_assert(std::is_nothrow_move_constructible<Lexicon>::value, "a vector of tables moves them");

Lexicon::Lexicon(const Lexicon& other)
    : tree_(other.tree_), numActive_(other.numActive_), numWords_(other.numWords_) {
    // The other table's iterators point into its own tree, so both indexes are rebuilt here rather
    // than copied.
    indexTree();
}

// The indexes by number and by text of the words in the tree.
void Lexicon::indexTree() {
    byNumber_.resize(tree_.size());
    for (auto it = tree_.cbegin(); it != tree_.cend(); ++it) {
        // Removed words need their place too, so the sign is dropped.
        int32_t number = it->second < 0 ? -it->second : it->second;
        byNumber_[number - 1] = it;
    }
    byText_.clear();
    if (static_cast<int32_t>(tree_.size()) > smallTable) indexWords(static_cast<int32_t>(tree_.size()));
}

namespace {

size_t hashOf(std::string_view word) { return std::hash<std::string_view>()(word); }

}  // namespace

// A new hash index for words 1 .. count, at most half full: it replaces the
// old one only once built, so that a failed allocation leaves the table as
// it was.
void Lexicon::indexWords(int32_t count) {
    // byNumber_ must already hold words 1 to count. The size stays a power of two because slots
    // are picked with a mask: 9 words need at least 18 slots and get 32.
    size_t slots = 16;
    while (slots < 2 * static_cast<size_t>(count)) slots *= 2;
    std::vector<int32_t> index(slots, 0);  // may throw
    index.swap(byText_);
    for (int32_t n = 1; n <= count; n++) placeInIndex(n);
}

// Linear probing, wrapping at the end; the search stops only because a slot is always free.
void Lexicon::placeInIndex(int32_t number) {
    const size_t mask = byText_.size() - 1;
    size_t slot = hashOf(byNumber_[number - 1]->first) & mask;
    while (byText_[slot] != 0) slot = (slot + 1) & mask;
    byText_[slot] = number;
}

Lexicon& Lexicon::operator=(const Lexicon& other) {
    if (this != &other) {
        // If copying throws, this table is still untouched.
        Lexicon copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// Moving a map keeps its nodes, so the moved iterators remain valid. The lookup hint is left
// behind, which only costs speed.
Lexicon::Lexicon(Lexicon&& other) noexcept
    : tree_(std::move(other.tree_)),
      byNumber_(std::move(other.byNumber_)),
      byText_(std::move(other.byText_)),
      numActive_(other.numActive_),
      numWords_(other.numWords_) {
    other.tree_.clear();
    other.byNumber_.clear();
    other.byText_.clear();
    other.numActive_ = other.numWords_ = 0;
}

Lexicon& Lexicon::operator=(Lexicon&& other) noexcept {
    if (this != &other) {
        tree_ = std::move(other.tree_);
        byNumber_ = std::move(other.byNumber_);
        byText_ = std::move(other.byText_);
        numActive_ = other.numActive_;
        numWords_ = other.numWords_;
        other.tree_.clear();
        other.byNumber_.clear();
        other.byText_.clear();
        other.numActive_ = other.numWords_ = 0;
    }
    return *this;
}

int Lexicon::add(std::string_view word) {
    const int32_t number = numberOf(word);
    if (number > 0) {
        if (byNumber_[number - 1]->second < 0) {  // a removed word becomes active again with its old number
            tree_.find(word)->second = number;
            numActive_++;
        }
        return number;
    }
    if (numWords_ == std::numeric_limits<int32_t>::max()) throw std::length_error("word table full");
    if (byNumber_.size() == byNumber_.capacity())  // may throw: nothing is changed yet
        byNumber_.reserve(byNumber_.empty() ? 16 : 2 * byNumber_.size());
    auto added = tree_.emplace(std::string(word), numWords_ + 1).first;  // may throw: nothing is changed yet
    byNumber_.push_back(added);  // cannot throw: room is reserved
    const int32_t newNumber = numWords_ + 1;
    if (newNumber > smallTable) {
        try {
            // With 32 slots, word 24 still fits (96 against 96), while word 25 (100) makes
            // indexWords build 64. An empty index always takes this branch, so word 9 creates the
            // first one.
            if (4 * static_cast<size_t>(newNumber) > 3 * byText_.size()) {  // past three quarters full
                indexWords(newNumber);
            } else {
                placeInIndex(newNumber);
            }
        } catch (...) {
            // numWords_ is not raised yet, so dropping these two entries restores the table.
            byNumber_.pop_back();
            tree_.erase(added);
            throw;
        }
    }
    numWords_ = newNumber;
    numActive_++;
    return numWords_;
}

// The range check lets a stale lastFound_ be tried without harm.
bool Lexicon::isWord(int32_t number, std::string_view word) const {
    return number >= 1 && number <= numWords_ && byNumber_[number - 1]->first == word;
}

// Tries the two hinted numbers first, then a scan for small tables or the hash index for larger
// ones. A miss leaves the hint alone.
int32_t Lexicon::numberOf(std::string_view word) const {
    int32_t number = 0;
    if (isWord(lastFound_, word)) {
        number = lastFound_;
    } else if (isWord(lastFound_ + 1, word)) {
        number = lastFound_ + 1;
    } else if (byText_.empty()) {
        while (number < numWords_ && byNumber_[number]->first != word) number++;
        if (number == numWords_) return 0;
        number++;
    } else {
        const size_t mask = byText_.size() - 1;
        size_t slot = hashOf(word) & mask;
        while (byText_[slot] != 0 && byNumber_[byText_[slot] - 1]->first != word) slot = (slot + 1) & mask;
        // Words never leave the index, so a free slot proves the word absent.
        if (byText_[slot] == 0) return 0;
        number = byText_[slot];
    }
    lastFound_ = number;
    return number;
}

int Lexicon::find(std::string_view word) const {
    const int32_t number = numberOf(word);
    return number > 0 && byNumber_[number - 1]->second > 0 ? number : 0;
}

const char* Lexicon::word(int n) const {
    if (n < 1 || n > numWords_) return nullptr;
    auto it = byNumber_[n - 1];
    return it->second > 0 ? it->first.c_str() : nullptr;
}

// A word that is absent or already removed is left as it is and yields 0.
int Lexicon::remove(std::string_view word) {
    auto it = tree_.find(word);
    if (it == tree_.end() || it->second < 0) return 0;
    // Word 3 is now held as -3, which is also the result.
    it->second = -it->second;
    numActive_--;
    return it->second;
}

void Lexicon::write(std::FILE* file) const {
    for (const auto& entry : tree_)
        if (entry.second > 0) std::fprintf(file, "%s\n", entry.first.c_str());
}

void Lexicon::print() const { write(stdout); }

void Lexicon::writeToFile(const char* filename) const {
    std::FILE* file = std::fopen(filename, "w");
    if (file == nullptr) return;
    write(file);
    std::fclose(file);
}

std::vector<const char*> Lexicon::list() const {
    std::vector<const char*> words;
    words.reserve(static_cast<size_t>(numActive_));
    for (int n = 1; n <= numWords_; n++) {
        // Removed words give null and are skipped.
        const char* text = word(n);
        if (text != nullptr) words.push_back(text);
    }
    // An empty vector may have a null data pointer, which qsort need not accept.
    if (!words.empty()) std::qsort(words.data(), words.size(), sizeof(const char*), caseInsensitiveCompare);
    return words;
}

int caseInsensitiveCompare(const void* a, const void* b) {
    return strcasecmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}
