/*
 * Checks that results are written to a partial file beside the target and reach the target's name
 * only at commit; destruction without a commit removes the partial file. Each test works in its
 * own folder and looks at contents, permissions and the full file list, so a leftover partial file
 * makes it fail. Links, devices and names that cannot be created are the special cases. The
 * fixture sets the process-wide umask and puts it back afterwards.
 */
#include "app/results_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/fatal_error.h"

namespace {

// A fresh folder per test, and what it holds.
class ResultsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array, and
        // folder can be set only after the call.
        char pattern[] = "/tmp/zaravevezo_results_file_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        name = folder + "/output.txt";
        // A fixed mask makes the permissions of new files independent of the shell that starts the
        // tests.
        earlierMask = umask(022);
    }
    void TearDown() override {
        umask(earlierMask);
        // rmdir removes only an empty folder, so the files go first. unlink does not remove
        // folders; a test that makes one has to delete it itself.
        for (const std::string& file : files()) unlink((folder + "/" + file).c_str());
        rmdir(folder.c_str());
    }

    // Sorted because readdir promises no order, so the result can be compared with a fixed list.
    // Names that start with a dot are left out, "." and ".." among them.
    std::vector<std::string> files() const {
        std::vector<std::string> found;
        DIR* dir = opendir(folder.c_str());
        while (dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.') found.push_back(entry->d_name);
        closedir(dir);
        std::sort(found.begin(), found.end());
        return found;
    }

    static std::string contents(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static void writeFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
        // The unnamed stream is destroyed at the end of this statement, which writes and closes
        // the file. The mode is then set by chmod, which the umask does not affect.
        std::ofstream(path) << text;
        chmod(path.c_str(), mode);
    }

    static mode_t permissions(const std::string& path) {
        struct stat info;
        stat(path.c_str(), &info);
        // Drops the file type bits, leaving the permissions with the set-id and sticky bits.
        return info.st_mode & 07777;
    }

    std::string folder, name;
    mode_t earlierMask = 0;
};

TEST_F(ResultsFileTest, CommitReplacesTheEarlierFileWhole) {
    writeFile(name, "earlier results\n");
    {
        ResultsFile results(name);
        EXPECT_EQ(results.temporaryName().rfind(folder + "/output.txt.partial-", 0), 0u);
        std::fputs("new results\n", results.stream());
        EXPECT_EQ(contents(name), "earlier results\n");  // nothing of the new run shows before commit
        results.commit();
    }
    EXPECT_EQ(contents(name), "new results\n");
    // The partial file is gone too: it took the place of the earlier one or was removed.
    EXPECT_EQ(files(), std::vector<std::string>{"output.txt"});
}

TEST_F(ResultsFileTest, ANameThatIsALinkIsWrittenThroughAndStaysALink) {
    const std::string target = folder + "/kept.txt";
    writeFile(target, "earlier results\n");
    // The link text is relative and is resolved from the link's own folder, not from the working
    // directory. The partial file is therefore named after kept.txt.
    ASSERT_EQ(symlink("kept.txt", name.c_str()), 0);
    {
        ResultsFile results(name);
        EXPECT_EQ(results.temporaryName().rfind(folder + "/kept.txt.partial-", 0), 0u);
        std::fputs("new results\n", results.stream());
        results.commit();
    }
    struct stat link;
    // lstat describes the link itself. stat would follow it and report a regular file whether or
    // not the link survived.
    ASSERT_EQ(lstat(name.c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_EQ(contents(target), "new results\n");
    EXPECT_EQ(files(), (std::vector<std::string>{"kept.txt", "output.txt"}));
}

TEST_F(ResultsFileTest, NewFileGetsPlainFopenPermissionsAndAnExistingOneKeepsItsOwn) {
    for (mode_t mask : {022, 077, 002}) {
        umask(mask);
        // The file of the previous round has to go, or its permissions would be kept and the new
        // mask would not be tested.
        unlink(name.c_str());
        ResultsFile results(name);
        results.commit();
        // With 022 this is 0644, with 077 it is 0600 and with 002 it is 0664.
        EXPECT_EQ(permissions(name), 0666 & ~mask) << std::oct << mask;
    }
    // Under this mask a new file would get 0600, so finding 0640 proves that the mode came from
    // the earlier file.
    umask(077);
    writeFile(name, "earlier\n", 0640);
    ResultsFile results(name);
    results.commit();
    EXPECT_EQ(permissions(name), 0640u);
}

// An error or an interrupt that stops the run before commit: the named file
// keeps the user's earlier results, and no partial file is left.
TEST_F(ResultsFileTest, RunStoppedBeforeCommitLeavesTheEarlierFile) {
    writeFile(name, "earlier results\n");
    try {
        ResultsFile results(name);
        std::fputs("half a run", results.stream());
        // Leaving the block by an exception destroys results without a commit, which is what
        // discards the partial file.
        throw std::runtime_error("the data file was refused");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(contents(name), "earlier results\n");
    EXPECT_EQ(files(), std::vector<std::string>{"output.txt"});

    unlink(name.c_str());
    { ResultsFile results(name); }
    EXPECT_TRUE(files().empty());  // no earlier file: none is made
}

// A failed write (a full disk) is seen at commit: the error is raised and the earlier file stays.
TEST_F(ResultsFileTest, FailedWriteIsAnErrorAndKeepsTheEarlierFile) {
    writeFile(name, "earlier results\n");
    ResultsFile results(name);
    std::fputs("new results\n", results.stream());
    std::fgetc(results.stream());  // reading a stream opened for writing sets its error flag
    ASSERT_NE(std::ferror(results.stream()), 0);
    try {
        results.commit();
        FAIL() << "no error";
    } catch (const FatalError& error) {
        EXPECT_EQ(std::string(error.what()), "can't write results file named " + name);
    }
    EXPECT_EQ(contents(name), "earlier results\n");
    // results still exists here, so the failed commit itself must have removed the partial file,
    // not the destructor.
    EXPECT_EQ(files(), std::vector<std::string>{"output.txt"});
}

TEST_F(ResultsFileTest, NameThatCannotBeCreatedStopsTheRunAtOnce) {
    mkdir((folder + "/a-folder").c_str(), 0755);
    // Construction has to fail, so that a bad name is reported before any work is done. A path
    // through folders that do not exist and the name of an existing folder both count as bad.
    for (const std::string& bad : {folder + "/no/such/folder.txt", folder + "/a-folder", std::string("")}) {
        try {
            ResultsFile results(bad);
            FAIL() << bad;
        } catch (const FatalError& error) {
            EXPECT_EQ(std::string(error.what()), "can't create results file named " + bad);
        }
    }
    EXPECT_EQ(files(), std::vector<std::string>{"a-folder"});
    rmdir((folder + "/a-folder").c_str());
}

// A device or a pipe is written directly, as a plain fopen would: no file is made beside it.
TEST_F(ResultsFileTest, DeviceIsWrittenDirectly) {
    ResultsFile results("/dev/null");
    EXPECT_EQ(results.temporaryName(), "");
    std::fputs("gone\n", results.stream());
    results.commit();
    struct stat info;
    // Had the commit put a regular file in its place, the name would no longer be a character
    // device.
    ASSERT_EQ(stat("/dev/null", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(ResultsFileTest, FullDeviceIsAWriteError) {
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "needs /dev/full";
    ResultsFile results("/dev/full");
    // The text fits the stream's buffer, so this call succeeds; the device refuses the data only
    // when the buffer is written out, and commit has to notice that.
    std::fputs("results\n", results.stream());
    EXPECT_THROW(results.commit(), FatalError);
}

TEST_F(ResultsFileTest, LongNameStillGetsATemporaryFile) {
    // 250 characters fit the usual limit of 255 for a file name, but adding ".partial-" alone
    // makes 259. The temporary name therefore cannot simply be the full name with a suffix.
    std::string longName = folder + "/" + std::string(250, 'r');
    ResultsFile results(longName);
    std::fputs("results\n", results.stream());
    results.commit();
    EXPECT_EQ(contents(longName), "results\n");
    unlink(longName.c_str());
}

}  // namespace
