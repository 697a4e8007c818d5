#include "data/lexicon.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

Lexicon* initLexicon() {
    Lexicon* lex = static_cast<Lexicon*>(std::malloc(sizeof(Lexicon)));
    lex->numActive = 0;
    lex->numWords = 0;
    lex->tree = nullptr;
    return lex;
}

LexEntry* initLexEntry(const char* word, int number) {
    LexEntry* entry = static_cast<LexEntry*>(std::malloc(sizeof(LexEntry)));
    size_t size = std::strlen(word) + 1;
    entry->text = static_cast<char*>(std::malloc(size));
    std::memcpy(entry->text, word, size);
    entry->number = number;
    entry->before = nullptr;
    entry->after = nullptr;
    return entry;
}

int getLexEntry(Lexicon* lex, LexEntry* entry, const char* word) {
    int cmp = std::strcmp(word, entry->text);
    if (cmp == 0) {
        if (entry->number < 0) {  // a removed word becomes active again with its old number
            entry->number = -entry->number;
            lex->numActive++;
        }
        return entry->number;
    }
    LexEntry** next = cmp < 0 ? &entry->before : &entry->after;
    if (*next == nullptr) {
        *next = initLexEntry(word, lex->numWords + 1);
        lex->numWords++;
        lex->numActive++;
        return lex->numWords;
    }
    return getLexEntry(lex, *next, word);
}

int getLexWord(Lexicon* lex, const char* word) {
    if (lex->numWords == 0) {
        lex->tree = initLexEntry(word, 1);
        lex->numWords = 1;
        lex->numActive = 1;
        return 1;
    }
    return getLexEntry(lex, lex->tree, word);
}

int findLexEntry(const LexEntry* entry, const char* word) {
    while (entry != nullptr) {
        int cmp = std::strcmp(word, entry->text);
        if (cmp == 0) return entry->number > 0 ? entry->number : 0;
        entry = cmp < 0 ? entry->before : entry->after;
    }
    return 0;
}

int findLexWord(const Lexicon* lex, const char* word) { return findLexEntry(lex->tree, word); }

const char* lexItemNode(const LexEntry* entry, int n) {
    if (entry == nullptr) return nullptr;
    if (entry->number == n) return entry->text;
    if (entry->number == -n) return nullptr;  // the word numbered n is removed
    const char* found = lexItemNode(entry->before, n);
    return found != nullptr ? found : lexItemNode(entry->after, n);
}

const char* lexWord(const Lexicon* lex, int n) {
    if (n < 1 || n > lex->numWords) return nullptr;
    return lexItemNode(lex->tree, n);
}

void freeLexEntry(LexEntry* entry) {
    if (entry == nullptr) return;
    freeLexEntry(entry->before);
    freeLexEntry(entry->after);
    std::free(entry->text);
    std::free(entry);
}

void freeLexicon(Lexicon* lex) {
    if (lex == nullptr) return;
    freeLexEntry(lex->tree);
    std::free(lex);
}

// A word that is absent or already removed is left as it is and yields 0.
int removeLexEntry(LexEntry* entry, const char* word) {
    while (entry != nullptr) {
        int cmp = std::strcmp(word, entry->text);
        if (cmp == 0) {
            if (entry->number < 0) return 0;
            entry->number = -entry->number;
            return entry->number;
        }
        entry = cmp < 0 ? entry->before : entry->after;
    }
    return 0;
}

int removeLexWord(Lexicon* lex, const char* word) {
    int result = removeLexEntry(lex->tree, word);
    if (result != 0) lex->numActive--;
    return result;
}

void writeLexEntry(FILE* file, const LexEntry* entry) {
    if (entry == nullptr) return;
    writeLexEntry(file, entry->before);
    if (entry->number > 0) std::fprintf(file, "%s\n", entry->text);
    writeLexEntry(file, entry->after);
}

void printLexEntry(const LexEntry* entry) { writeLexEntry(stdout, entry); }

void printLexicon(const Lexicon* lex) { printLexEntry(lex->tree); }

// A file that cannot be created receives nothing.
void writeLexicon(const Lexicon* lex, const char* filename) {
    FILE* file = std::fopen(filename, "w");
    if (file == nullptr) return;
    writeLexEntry(file, lex->tree);
    std::fclose(file);
}

int caseInsensitiveCompare(const void* a, const void* b) {
    return strcasecmp(*static_cast<const char* const*>(a), *static_cast<const char* const*>(b));
}

const char** listLexicon(const Lexicon* lex) {
    const char** words = static_cast<const char**>(std::malloc(sizeof(const char*) * (lex->numActive + 1)));
    int count = 0;
    for (int n = 1; n <= lex->numWords; n++) {
        const char* word = lexWord(lex, n);
        if (word != nullptr) words[count++] = word;
    }
    std::qsort(words, count, sizeof(const char*), caseInsensitiveCompare);
    return words;
}

int totalWords(const Lexicon* lex) { return lex->numWords; }

int activeWords(const Lexicon* lex) { return lex->numActive; }
