// Word table: numbers distinct words 1, 2, 3 ... in order of first addition,
// finds a word's number from its text and its text from its number.
//
// The words are kept in a balanced search tree ordered byte by byte (as strcmp
// orders them), which gives the sorted listings and adds a new word in
// O(log n) however the words come, sorted ones included, and no operation
// recurses deeper than the tree's height; beside the tree, an index by number
// finds a word's text at once, and a hash index finds a known word's number
// without comparing it with others (a data file names the same individuals,
// loci and alleles on line after line). The hash index holds only word
// numbers, in open addressing; a table of a few words (the alleles of a
// locus) has none and is searched by number: thousands of loci each with
// their own index would cost more memory than their words.
// A table is a value: it owns its copies of the words, and copies and moves
// like any other value.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

class Lexicon {
public:
    Lexicon() = default;
    Lexicon(const Lexicon& other);
    Lexicon& operator=(const Lexicon& other);
    Lexicon(Lexicon&& other) noexcept;  // leaves other empty
    Lexicon& operator=(Lexicon&& other) noexcept;
    ~Lexicon() = default;

    // The word's number, adding the word first if it is new (number
    // totalWords() + 1), or making it active again, with its old number, if it
    // was removed. Throws std::bad_alloc when memory runs out (the table is then
    // as it was) and std::length_error when the numbers are used up.
    int add(std::string_view word);
    // The word's number if it is present and active; 0 otherwise. Never changes the table.
    int find(std::string_view word) const;
    // The text of the active word numbered n; null for 0, for numbers beyond
    // totalWords() and for the number of a removed word.
    const char* word(int n) const;

    // Marks an active word removed and returns its number negated; 0 and no
    // change when the word is absent or already removed.
    int remove(std::string_view word);
    // Every active word in byte-wise sorted order, each followed by a newline.
    void print() const;  // to standard output
    void write(std::FILE* file) const;
    // Creates (or empties) the named file and writes the words into it as
    // write() does; a file that cannot be created receives nothing.
    void writeToFile(const char* filename) const;
    // The texts of the active words (the table's own copies), sorted without
    // regard to case; words equal but for case may come in either order.
    std::vector<const char*> list() const;

    int totalWords() const { return numWords_; }    // distinct words ever added
    int activeWords() const { return numActive_; }  // added and not removed

private:
    // Text -> number; the number is held negated while the word is removed.
    using Tree = std::map<std::string, int32_t, std::less<>>;
    Tree tree_;
    std::vector<Tree::const_iterator> byNumber_;  // [n - 1]: the entry of word n
    // The numbers of every word ever added, each in the first free slot from
    // its hash on (0: free), at most three quarters of the slots taken; empty while the
    // table has at most smallTable words.
    static constexpr int32_t smallTable = 8;
    std::vector<int32_t> byText_;
    void indexWords(int32_t count);
    void placeInIndex(int32_t number);
    // The number last looked up: a file names the same word on consecutive
    // lines, or the words in the order they were first added, so that one and
    // the next are tried first.
    mutable int32_t lastFound_ = 0;
    void indexTree();
    bool isWord(int32_t number, std::string_view word) const;
    int32_t numberOf(std::string_view word) const;  // of any word ever added, removed or not; 0 for others
    int32_t numActive_ = 0;
    int32_t numWords_ = 0;
};

// strcasecmp of two words given as pointers to word pointers (a qsort comparator):
// the order of Lexicon::list.
int caseInsensitiveCompare(const void* a, const void* b);
