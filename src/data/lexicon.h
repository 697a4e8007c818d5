// Word table: numbers distinct words 1, 2, 3 ... in order of first addition,
// finds a word's number from its text and its text from its number.
#pragma once

#include <cstdint>
#include <cstdio>

struct LexEntry {
    char* text;        // the entry's own copy of the word
    int32_t number;    // 1 .. numWords; negated while the word is removed
    LexEntry* before;  // words that sort before this one
    LexEntry* after;   // words that sort after this one
};

struct Lexicon {
    int32_t numActive;  // words added and not removed
    int32_t numWords;   // distinct words ever added
    LexEntry* tree;     // root of the search tree; null while empty
};

// Operations the program uses.
Lexicon* initLexicon();
int getLexWord(Lexicon* lex, const char* word);
int findLexWord(const Lexicon* lex, const char* word);
const char* lexWord(const Lexicon* lex, int n);
void freeLexicon(Lexicon* lex);

// Further operations of the module.
int removeLexWord(Lexicon* lex, const char* word);
void printLexicon(const Lexicon* lex);
void writeLexicon(const Lexicon* lex, const char* filename);
const char** listLexicon(const Lexicon* lex);
int totalWords(const Lexicon* lex);
int activeWords(const Lexicon* lex);
int caseInsensitiveCompare(const void* a, const void* b);

// Subtree workers.
LexEntry* initLexEntry(const char* word, int number);
int getLexEntry(Lexicon* lex, LexEntry* entry, const char* word);
int findLexEntry(const LexEntry* entry, const char* word);
const char* lexItemNode(const LexEntry* entry, int n);
int removeLexEntry(LexEntry* entry, const char* word);
void printLexEntry(const LexEntry* entry);
void writeLexEntry(FILE* file, const LexEntry* entry);
void freeLexEntry(LexEntry* entry);
