#include "app/results_file.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "data/fatal_error.h"

namespace {

// Long enough for any folder's name limit with the suffix that makes it unique.
constexpr std::size_t LONGEST_TEMPORARY_STEM = 200;

std::string folderOf(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string temporaryPattern(const std::string& name) {
    std::string folder = folderOf(name);
    std::string stem = name.substr(folder.size()).substr(0, LONGEST_TEMPORARY_STEM);
    return folder + stem + ".partial-XXXXXX";
}

// The permissions a plain fopen would leave: an existing file keeps its own,
// a new one gets 0666 less the umask.
mode_t permissionsFor(const struct stat* existing) {
    if (existing != nullptr) return existing->st_mode & 07777;
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// A results name that is a symbolic link is written through, as fopen would
// write it: the temporary file goes beside the file the link points to, and
// the rename replaces that file, not the link.
std::string followLink(const std::string& name) {
    struct stat link;
    if (lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return name;
    char* resolved = realpath(name.c_str(), nullptr);
    if (resolved == nullptr) return name;
    std::string target(resolved);
    std::free(resolved);
    return target;
}

[[noreturn]] void cannotCreate(const std::string& name) { raiseFatal("can't create results file named %s", name.c_str()); }

}  // namespace

ResultsFile::ResultsFile(const std::string& name) : name_(name), target_(followLink(name)) {
    if (name.empty()) cannotCreate(name);
    struct stat existing;
    bool exists = stat(name.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) cannotCreate(name);
    if (exists && !S_ISREG(existing.st_mode)) {
        stream_ = std::fopen(name.c_str(), "w");
        if (stream_ == nullptr) cannotCreate(name);
        return;
    }
    // A file the user may not write is refused, as fopen would refuse it,
    // although the folder would let it be replaced.
    if (exists && access(name.c_str(), W_OK) != 0) cannotCreate(name);

    std::string pattern = temporaryPattern(target_);
    int descriptor = mkstemp(&pattern[0]);
    if (descriptor < 0) cannotCreate(name);
    temporaryName_ = pattern;
    if (fchmod(descriptor, permissionsFor(exists ? &existing : nullptr)) != 0 ||
        (stream_ = fdopen(descriptor, "w")) == nullptr) {
        close(descriptor);
        removeTemporary();
        cannotCreate(name);
    }
}

ResultsFile::~ResultsFile() {
    if (committed_) return;
    if (stream_ != nullptr) std::fclose(stream_);
    removeTemporary();
}

void ResultsFile::removeTemporary() {
    if (!temporaryName_.empty()) unlink(temporaryName_.c_str());
}

void ResultsFile::commit() {
    bool written = std::fflush(stream_) == 0 && std::ferror(stream_) == 0;
    // The data reach the disk before the rename makes them the named file.
    if (written && !temporaryName_.empty() && fsync(fileno(stream_)) != 0) written = false;
    int closed = std::fclose(stream_);
    stream_ = nullptr;
    if (closed != 0) written = false;
    if (written && !temporaryName_.empty() && std::rename(temporaryName_.c_str(), target_.c_str()) != 0)
        written = false;
    committed_ = true;
    if (!written) {
        removeTemporary();
        raiseFatal("can't write results file named %s", name_.c_str());
    }
}
