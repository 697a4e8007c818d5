// The reader's mends of the reliability issue: pipes, read errors, memory,
// sorted names, directories and unopenable files, lone CR line ends and
// repeated records. Each test is a small fixture.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "data/genotypes.h"
#include "data/summary.h"
#include "reader_test_support.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro and Clang through __has_feature. The sanitizer
// reserves a huge range of addresses for its own bookkeeping, so the tests that cap the address
// space cannot run under it and are left out.
#define READER_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define READER_TEST_UNDER_ASAN 1
#endif
#endif

namespace {

// A folder of its own for each test, removed at the end.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the name it picks over the six X's, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/reader_test_XXXXXX";
        path_ = mkdtemp(pattern);
    }
    ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    // Writes the text byte for byte, so CR and LF reach the reader unchanged, and returns the full
    // path. An empty text leaves an empty file.
    std::string file(const std::string& name, const std::string& text) const {
        std::string path = path_ + "/" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        return path;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// The replies stream of the dialogue, made from a text.
class Replies {
public:
    // The extra byte leaves room for the null that fmemopen stores after the text, and keeps the
    // size above zero for an empty text. "w+" lets the same stream be filled and then read.
    explicit Replies(const std::string& text) : file_(fmemopen(nullptr, text.size() + 1, "w+")) {
        std::fputs(text.c_str(), file_);
        // Rewinding flushes the text and moves back to its start; a stream needs such a step
        // between writing and reading.
        std::rewind(file_);
    }
    ~Replies() { std::fclose(file_); }
    std::FILE* file() { return file_; }

private:
    std::FILE* file_;
};

// What the run shows of a data set: the terminal summary and the genotype listing.
std::string shown(const DataSet& data) {
    // Both reports go into one stream, so a single string comparison tells whether two data sets
    // look the same to the user.
    CapturedStream out;
    printDataSummary(out.file(), data);
    writeGenotypeListing(out.file(), data);
    return out.text();
}

// Three individuals, two populations and two loci. It holds both kinds of gap: a2 has no record at
// L2, and b1 has one that reads 0 0.
const char* const TWO_POPS = "a1 north L1 152 148\n"
                             "a1 north L2 10 12\n"
                             "a2 north L1 152 150\n"
                             "b1 south L1 148 148\n"
                             "b1 south L2 0 0\n";

// ---- (1) Pipes: the whole file is read once, then both passes go over the text.

std::string manyRecords(int count) {
    // Each record has an individual of its own, so no record repeats another, while populations
    // cycle through 3 names and loci through 7. Record 10, for example, is "ind10 pop1 L3 10 10".
    std::string text;
    char line[64];
    for (int k = 0; k < count; k++) {
        std::snprintf(line, sizeof line, "ind%d pop%d L%d %d %d\n", k, k % 3, k % 7, k % 11, k % 13);
        text += line;
    }
    return text;
}

TEST(ReaderPipes, AnonymousPipeLargerThanItsBufferReadsWhole) {
    const std::string text = manyRecords(60000);  // about 1.5 MB, far beyond a pipe's buffer
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The writer needs its own thread: once the pipe is full, write blocks until someone reads,
    // and on a single thread nobody would.
    std::thread writer([&] {
        size_t done = 0;
        while (done < text.size()) {
            // write may accept only part of the text, so each turn goes on from the bytes already
            // sent.
            ssize_t n = write(fds[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        // The reader sees the end of the file only when the write end is closed; without this
        // readWholeFile would wait forever.
        close(fds[1]);
    });
    OpenedDataFile opened{"pipe", fdopen(fds[0], "r")};
    std::string read = readWholeFile(opened);
    // The join comes after the read. Joining first would wait for a writer that is itself blocked
    // on a full pipe.
    writer.join();
    EXPECT_EQ(opened.file, nullptr);  // closed
    EXPECT_EQ(read, text);
    DataSet data = readText(read);
    EXPECT_EQ(data.numIndividuals(), 60000);
    EXPECT_EQ(data.numPopulations(), 3);
    EXPECT_EQ(data.numLoci(), 7);
    EXPECT_EQ(shown(data), shown(readText(text)));
}

TEST(ReaderPipes, NamedFifoAtThePrompt) {
    TempFolder folder;
    std::string fifo = folder.path() + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, which happens inside
    // promptDataFile, so the two opens must run on different threads.
    std::thread writer([&] {
        std::FILE* f = std::fopen(fifo.c_str(), "w");
        std::fputs(TWO_POPS, f);
        std::fclose(f);
    });
    Replies replies(fifo + "\n");
    CapturedStream terminal;
    OpenedDataFile opened = promptDataFile(replies.file(), terminal.file());
    DataSet data = readDataSet(readWholeFile(opened), nullptr);
    writer.join();
    EXPECT_EQ(terminal.text(), "Name of input file: ");
    EXPECT_EQ(opened.name, fifo);
    EXPECT_EQ(data.numIndividuals(), 3);
    EXPECT_EQ(data.numPopulations(), 2);
    // Individuals are numbered by first appearance: a1, a2, b1. Number 3 is therefore b1, whose
    // population south is the second one named.
    EXPECT_EQ(data.sampledPopulation(3), 2);  // the second pass saw every record
    EXPECT_EQ(shown(data), shown(readText(TWO_POPS)));
}

TEST(ReaderPipes, DevFdNameOfAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // These few lines fit in the pipe's buffer, so the write completes with no reader yet and no
    // thread is needed.
    ASSERT_EQ(write(fds[1], TWO_POPS, std::strlen(TWO_POPS)), static_cast<ssize_t>(std::strlen(TWO_POPS)));
    close(fds[1]);
    std::string name = "/dev/fd/" + std::to_string(fds[0]);
    Replies replies(name + "\n");
    CapturedStream terminal;
    OpenedDataFile opened = promptDataFile(replies.file(), terminal.file());
    DataSet data = readDataSet(readWholeFile(opened), nullptr);
    // The prompt opened the pipe anew through its name, and closing that stream leaves this
    // descriptor open. It also had to stay open until then, because the name refers to it.
    close(fds[0]);
    EXPECT_EQ(shown(data), shown(readText(TWO_POPS)));
}

// ---- (2) A read error is not the end of the file.

TEST(ReaderReadErrors, ReadErrorStopsTheRunWithTheSystemsReason) {
    TempFolder folder;
    // The stream is opened by hand because openDataFile refuses a folder with a message of its
    // own, and the read would never be reached.
    OpenedDataFile opened{folder.path(), std::fopen(folder.path().c_str(), "r")};  // fopen opens a folder...
    ASSERT_NE(opened.file, nullptr);
    EXPECT_EQ(fatalMessage([&] { readWholeFile(opened); }),  // ... and reading it fails with EISDIR
              "can't read data file " + folder.path() + ": " + std::strerror(EISDIR));
    EXPECT_EQ(opened.file, nullptr);  // closed all the same
}

TEST(ReaderReadErrors, InputOutputErrorOfProcSelfMem) {
    // Reading /proc/self/mem from offset 0 fails with EIO (nothing is mapped there).
    OpenedDataFile opened = openDataFile("/proc/self/mem");
    EXPECT_EQ(fatalMessage([&] { readWholeFile(opened); }),
              std::string("can't read data file /proc/self/mem: ") + std::strerror(EIO));
}

TEST(ReaderReadErrors, RegularAndEmptyFilesReadWhole) {
    TempFolder folder;
    std::string text = manyRecords(5000) + "last p L 1 1";  // no newline at the end
    OpenedDataFile opened = openDataFile(folder.file("data.txt", text));
    EXPECT_EQ(readWholeFile(opened), text);
    // An empty file is not taken for a read error; it gives an empty text.
    OpenedDataFile empty = openDataFile(folder.file("empty.txt", ""));
    EXPECT_EQ(readWholeFile(empty), "");
}

// ---- (3) Memory: every allocation failure ends as a FatalError saying for what.

std::string records50k() {
    // Every line brings both a new individual and a new locus, so a text of 50,000 lines asks for
    // a table of 50,000 by 50,000.
    std::string text;
    char line[64];
    for (int k = 0; k < 50000; k++) {
        std::snprintf(line, sizeof line, "i%d p%d L%d 1 1\n", k, k % 2, k);
        text += line;
    }
    return text;
}

TEST(ReaderMemory, TablesBeyondWhatCanBeIndexedAreRefusedWithTheSizes) {
    // 50,000 individuals and 50,000 loci: 2.5e9 genotypes, beyond any memory.
    std::string text = records50k();
    EXPECT_EQ(fatalMessage([&] { readText(text); }),
              "not enough memory for a data set of 50000 individuals, 50000 loci and 2 populations");
}

#ifndef READER_TEST_UNDER_ASAN
// Runs the call in a child process with the address space limited to what it
// uses now plus extraMiB; the child prints the FatalError's message and exits 1.
void underMemoryLimit(size_t extraMiB, const std::function<void()>& call) {
    // The first number in statm is the whole address space of the process in pages, the same
    // quantity that RLIMIT_AS limits.
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    struct rlimit limit;
    // Shifting by 20 turns MiB into bytes: 256 becomes 268,435,456. Lowering the hard limit cannot
    // be undone without privileges, so this must run in the child that EXPECT_EXIT starts.
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (extraMiB << 20);
    setrlimit(RLIMIT_AS, &limit);
    // Only a FatalError leads to exit code 1. An allocation failure that escaped as another
    // exception would not, and the test would fail.
    try {
        call();
    } catch (const FatalError& error) {
        std::fprintf(stderr, "Error: %s\n", error.what());
        std::exit(1);
    }
    // A call that succeeds under the limit exits with 0, so a limit too generous to cause a
    // failure also fails the test.
    std::exit(0);
}

// GoogleTest runs suites whose names end in DeathTest before the others, so the child processes
// start before other tests have created threads.
TEST(ReaderMemoryDeathTest, GenotypeTablesThatDoNotFitNameTheSizes) {
    // 20,000 individuals and 20,000 loci: 4e8 genotypes, some 4 GB of tables.
    std::string text;
    char line[64];
    for (int k = 0; k < 20000; k++) {
        std::snprintf(line, sizeof line, "i%d p%d L%d 1 1\n", k, k % 3, k);
        text += line;
    }
    // The text is built before the limit is measured, so it does not count against the 256 MiB.
    // The pattern is anchored at both ends, so any further output on standard error fails the
    // test.
    EXPECT_EXIT(underMemoryLimit(256, [&] { readDataSet(text, nullptr, "big.txt"); }),
                testing::ExitedWithCode(1),
                "^Error: not enough memory for a data set of 20000 individuals, 20000 loci and 3 populations\n$");
}

TEST(ReaderMemoryDeathTest, NameTablesThatDoNotFitNameTheFile) {
    // A million distinct names need some 90 MB of word table; 32 MB are left.
    std::string text;
    char line[64];
    for (int k = 0; k < 1000000; k++) {
        // 7919 shares no factor with 1,000,000, so the products modulo a million give every number
        // once, in scattered order: k = 1 gives 0007919 and k = 127 gives 0005713. The LL is
        // needed because the products go beyond 7.9e9, too large for an int.
        std::snprintf(line, sizeof line, "%07d p L 1 1\n", static_cast<int>((k * 7919LL) % 1000000));
        text += line;
    }
    EXPECT_EXIT(underMemoryLimit(32, [&] { readDataSet(text, nullptr, "big.txt"); }), testing::ExitedWithCode(1),
                "^Error: not enough memory to read the data file big.txt\n$");
    // With no file name passed, the message ends without one.
    EXPECT_EXIT(underMemoryLimit(32, [&] { readDataSet(text, nullptr); }), testing::ExitedWithCode(1),
                "^Error: not enough memory to read the data file\n$");
}

TEST(ReaderMemoryDeathTest, AFileThatDoesNotFitInMemoryNamesTheFile) {
    // /dev/zero never ends: its text grows until memory runs out.
    EXPECT_EXIT(underMemoryLimit(64,
                                 [] {
                                     OpenedDataFile opened = openDataFile("/dev/zero");
                                     readWholeFile(opened);
                                 }),
                testing::ExitedWithCode(1), "^Error: not enough memory to read the data file /dev/zero\n$");
}
#endif

// ---- (5) Sorted names: O(log n) look-ups, no recursion.

std::string sortedNames(int count, bool asAlleles) {
    std::string text;
    char line[64];
    for (int k = 0; k < count; k++) {
        // Padding to seven digits makes the order of the names that of the numbers; unpadded, 10
        // would sort before 2. In the allele form 50 individuals share one locus and each record
        // brings one new allele, so later records keep replacing earlier ones.
        if (asAlleles)
            std::snprintf(line, sizeof line, "i%d p%d L a%07d a%07d\n", k % 50, k % 2, k, k);
        else
            std::snprintf(line, sizeof line, "ind%07d p%d L1 1 2\n", k, k % 2);
        text += line;
    }
    return text;
}

// The read runs on a thread with a stack of 256 KiB, which a chain of
// 140,000 recursive calls would overflow many times over.
void readOnSmallStack(const std::string& text, DataSet& result) {
    // A thread function takes a single pointer, so the text and the result travel together in this
    // struct. It lives on the caller's stack, which is sound because the caller joins the thread
    // before returning.
    struct Job {
        const std::string* text;
        DataSet* result;
    } job{&text, &result};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // Only the new thread gets the small stack; the text was already built on the caller's.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        Job* j = static_cast<Job*>(arg);
        *j->result = readDataSet(*j->text, nullptr);
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &job), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}

TEST(ReaderSortedNames, SortedIndividualNamesOnASmallStack) {
    DataSet data;
    readOnSmallStack(sortedNames(140000, false), data);
    EXPECT_EQ(data.numIndividuals(), 140000);
    EXPECT_STREQ(data.individualName(140000), "ind0139999");
    EXPECT_EQ(data.populationSize(1), 70000);
    // Odd k belong to p1, the second population. Its 70,000th member is k = 139,999, which is
    // individual 140,000, since individuals count from 1 and positions in the member list from 0.
    EXPECT_EQ(data.populationMembers(2)[69999], 140000);
}

TEST(ReaderSortedNames, SortedAllelesAtOneLocus) {
    DataSet data;
    readOnSmallStack(sortedNames(100000, true), data);
    EXPECT_EQ(data.numLoci(), 1);
    EXPECT_EQ(data.alleleCount(1), 100000);
    EXPECT_STREQ(data.alleleName(1, 100000), "a0099999");
    // alleleName counts alleles from 1 and readPair from 0, so allele 100,000 appears in the pair
    // as 99,999. Individual 50 is i49, because 99,999 % 50 is 49.
    EXPECT_EQ(data.readPair(50, 1)[0], 99999);  // i49's last record holds the last allele
}

// ---- (6) Directories and files that cannot be opened.

TEST(ReaderOpening, DirectoryAtThePromptStopsTheRun) {
    TempFolder folder;
    Replies replies(folder.path() + "\n");
    CapturedStream terminal;
    // Unlike a missing file, a folder ends the dialogue: the terminal shows one prompt and no
    // second question.
    EXPECT_EQ(fatalMessage([&] { promptDataFile(replies.file(), terminal.file()); }),
              folder.path() + " is a directory");
    EXPECT_EQ(terminal.text(), "Name of input file: ");
    EXPECT_EQ(fatalMessage([&] { openDataFile(folder.path()); }), folder.path() + " is a directory");
}

TEST(ReaderOpening, MissingFileIsAskedForAgainWithoutAReason) {
    TempFolder folder;
    std::string data = folder.file("data.txt", TWO_POPS);
    std::string absent = folder.path() + "/absent.txt";
    // A name of 300 characters is over the usual limit of 255, so the open fails for another
    // reason than absence, yet it is to be treated as a missing file.
    std::string tooLong = folder.path() + "/" + std::string(300, 'n');
    // Blank lines are skipped without a new prompt, and two names on one line answer two prompts
    // in turn. That makes three prompts for the three names.
    Replies replies("\n  \n" + absent + " " + tooLong + "\n" + data + "\n");
    CapturedStream terminal;
    testing::internal::CaptureStderr();
    OpenedDataFile opened = promptDataFile(replies.file(), terminal.file());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(terminal.text(), "Name of input file: Can't find data file named " + absent +
                                   "\nName of input file: Can't find data file named " + tooLong +
                                   "\nName of input file: ");
    EXPECT_EQ(opened.name, data);
    // readWholeFile, which would close the stream, is not called here, so the test closes it.
    std::fclose(opened.file);
}

TEST(ReaderOpening, OtherReasonsGoToStandardErrorAndTheDialogueGoesOn) {
    TempFolder folder;
    std::string data = folder.file("data.txt", TWO_POPS);
    std::string underAFile = data + "/inside.txt";  // the parent is not a folder: ENOTDIR
    Replies replies(underAFile + "\n" + data + "\n");
    CapturedStream terminal;
    testing::internal::CaptureStderr();
    OpenedDataFile opened = promptDataFile(replies.file(), terminal.file());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zaravevezo: can't open " + underAFile + ": " + std::strerror(ENOTDIR) + "\n");
    // The terminal shows the same words as for a missing file; the reason appears on standard
    // error alone.
    EXPECT_EQ(terminal.text(),
              "Name of input file: Can't find data file named " + underAFile + "\nName of input file: ");
    EXPECT_EQ(opened.name, data);
    std::fclose(opened.file);
}

TEST(ReaderOpening, PermissionDeniedGivesItsReason) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens any file; the reason path is shown by the ENOTDIR test";
    TempFolder folder;
    std::string locked = folder.file("locked.txt", TWO_POPS);
    std::string data = folder.file("data.txt", TWO_POPS);
    // Mode 0 denies reading even to the owner. The folder can still be removed, since deleting a
    // file depends on the folder's permissions.
    chmod(locked.c_str(), 0);
    Replies replies(locked + "\n" + data + "\n");
    CapturedStream terminal;
    testing::internal::CaptureStderr();
    OpenedDataFile opened = promptDataFile(replies.file(), terminal.file());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zaravevezo: can't open " + locked + ": " + std::strerror(EACCES) + "\n");
    std::fclose(opened.file);
}

TEST(ReaderOpening, EndOfRepliesAtThePrompt) {
    // Blank replies are passed over until the stream ends, which must stop the run rather than
    // prompt forever.
    Replies replies("\n \n");
    CapturedStream terminal;
    EXPECT_EQ(fatalMessage([&] { promptDataFile(replies.file(), terminal.file()); }), "unexpected end of input");
    EXPECT_EQ(terminal.text(), "Name of input file: ");
}

TEST(ReaderOpening, OpenDataFileThatCannotBeOpened) {
    // Outside the dialogue nobody can be asked again, so even a plain missing file is fatal and
    // its reason is given.
    EXPECT_EQ(fatalMessage([] { openDataFile("/no/such/file.txt"); }),
              std::string("can't open data file /no/such/file.txt: ") + std::strerror(ENOENT));
}

// ---- (7) Lone CR line ends.

TEST(ReaderLineEnds, LoneCarriageReturnsEndLinesAsLfAndCrlfDo) {
    std::string lf = std::string("% comment\n\n") + TWO_POPS;
    std::string cr = lf, crlf;
    for (char& ch : cr)
        if (ch == '\n') ch = '\r';
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::string mixed = "% comment\r\n\r" + std::string(TWO_POPS);
    // The data starts at index 12, after a CR LF at 9 and 10 and a lone CR at 11. Searching from
    // 15 passes that first LF and finds the one at 31, the end of the first record, so the text
    // mixes all three line ends.
    mixed[mixed.find('\n', 15)] = '\r';
    for (const std::string& text : {cr, crlf, mixed}) {
        DataSet data = readText(text);
        EXPECT_EQ(data.numIndividuals(), 3);
        EXPECT_EQ(shown(data), shown(readText(lf)));
    }
}

TEST(ReaderLineEnds, LineNumbersCountLoneCarriageReturns) {
    EXPECT_EQ(fatalMessage([] { readText("a p L 1 2\r\rx y\r"); }),
              "line 3 of the data file has fewer than five fields");
    EXPECT_EQ(fatalMessage([] { readText("a p L 1 2\r\nb q L 1 1\rx y\n"); }),
              "line 3 of the data file has fewer than five fields");
    // CR LF is one line end; LF CR is two.
    EXPECT_EQ(fatalMessage([] { readText("a p L 1 2\n\rx y\n"); }),
              "line 3 of the data file has fewer than five fields");
}

// ---- (8) A record that repeats an individual and locus.

TEST(ReaderRepeats, LaterRecordWinsAndEachRepeatIsWarnedWithBothLines) {
    CapturedStream warnings;
    DataSet data = readText("% header\n"
                            "ind1 p L1 1 2\n"
                            "ind1 p L2 5 6\n"
                            "ind2 q L1 1 1\n"
                            "ind1 p L1 3 4\n"   // line 5 repeats line 2
                            "ind2 q L2 5 5\n"
                            "ind1 q L1 0 0\n",  // line 7 repeats line 5, and moves ind1 to q
                            warnings.file());
    EXPECT_EQ(warnings.text(),
              "Warning: line 5 repeats individual ind1 at locus L1 of line 2; line 5 is used\n"
              "Warning: line 7 repeats individual ind1 at locus L1 of line 5; line 7 is used\n");
    EXPECT_EQ(data.readPair(1, 1)[0], 0);
    EXPECT_EQ(data.readPair(1, 1)[1], 0);
    // A missing pair reads as 0 and 0, which is also the number of the first allele, so only
    // isMissing tells the two apart.
    EXPECT_TRUE(data.isMissing(1, 1));
    EXPECT_EQ(data.sampledPopulation(1), 2);
    // Alleles 1, 2, 3 and 4 stay counted although the records that brought 2, 3 and 4 were
    // replaced; the 0 of a missing genotype is not counted.
    EXPECT_EQ(data.alleleCount(1), 4);
}

TEST(ReaderRepeats, SoundFileGivesNoWarning) {
    CapturedStream warnings;
    readText(TWO_POPS, warnings.file());
    EXPECT_EQ(warnings.text(), "");
}

TEST(ReaderRepeats, WarningsMayBeDropped) {
    DataSet data = readText("a p L 1 2\na p L 2 1\n", nullptr);
    // Allele "2" was the second one seen, so its number is 1. A 0 here would mean that the first
    // record had been kept.
    EXPECT_EQ(data.readPair(1, 1)[0], 1);
}

}  // namespace
