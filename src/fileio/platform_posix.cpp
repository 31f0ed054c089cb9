#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "fileio/exception.h"
#include "fileio/platform.h"
#include "fileio/temporary_name.h"

namespace velmoria {

const char PathSeparator[] = "/";

std::string resolveFolder(const std::string& argument) { return argument; }

struct DirectoryListing::State {
    DIR* dir = nullptr;
    bool failed = false;
};

DirectoryListing::DirectoryListing(const std::string& directory) : state_(new State) {
    // The folder followed by the separator, so that an empty argument lists "/". A folder that
    // the system fails to open (too many open files, an I/O error) is no missing folder.
    state_->dir = opendir((directory + PathSeparator).c_str());
    state_->failed = !state_->dir && !systemFailureText(static_cast<unsigned long>(errno)).empty();
}

DirectoryListing::~DirectoryListing() {
    if (state_->dir) closedir(state_->dir);
}

namespace {

EntryKind kindOf(const struct stat& status) {
    if (S_ISREG(status.st_mode)) return EntryKind::File;
    if (S_ISDIR(status.st_mode)) return EntryKind::Folder;
    return EntryKind::Other;
}

}  // namespace

bool DirectoryListing::next(DirectoryEntry& entry) {
    if (!state_->dir) return false;
    // readdir leaves errno alone at the end and sets it on an error.
    errno = 0;
    // cppcheck-suppress readdirCalled ; each listing has its own stream
    const dirent* record = readdir(state_->dir);
    if (!record) {
        state_->failed = errno != 0;
        return false;
    }
    entry.name.assign(record->d_name);
    entry.fileName = entry.name;
    switch (record->d_type) {
        case DT_REG:
            entry.kind = EntryKind::File;
            break;
        case DT_DIR:
            entry.kind = EntryKind::Folder;
            break;
        case DT_LNK:
        case DT_UNKNOWN: {
            // Links by their target; a dangling one is left for the opener to refuse.
            struct stat status = {};
            entry.kind = fstatat(dirfd(state_->dir), record->d_name, &status, 0) == 0
                             ? kindOf(status)
                             : EntryKind::File;
            break;
        }
        default:
            entry.kind = EntryKind::Other;
            break;
    }
    return true;
}

std::string systemFailureText(unsigned long error) {
    switch (error) {
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOBUFS:
        case EIO:
        case EREMOTEIO:
        case ESTALE:
        case ENOTCONN:
        case ETIMEDOUT:
        case ECONNABORTED:
        case ECONNRESET:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case EWOULDBLOCK:                                   // a lease that was never let go
            return std::strerror(static_cast<int>(error));  // NOLINT(concurrency-mt-unsafe)
        default:
            return {};
    }
}

bool DirectoryListing::failed() const { return state_->failed; }

PathContent inspectPath(const std::string& path) {
    // Links by their target, as MappedFile opens them; a dangling link holds no photo.
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0) {
        return errno == ENOENT ? PathContent::Nothing : PathContent::Unknown;
    }
    const bool mayHoldPhoto = S_ISREG(status.st_mode) && status.st_size > 0 &&
                              static_cast<std::uint64_t>(status.st_size) <= UINT32_MAX;
    return mayHoldPhoto ? PathContent::MaybePhoto : PathContent::NoPhoto;
}

namespace {

bool writeAll(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// Gives the file its photo's time; a file system that keeps no times we set (FUSE without
// utimens, some shares) leaves the time of the write, which is no failure of the picture.
void setModificationTime(int fd, const FileTime& modified) {
    if (!modified.known) return;
    // The access time too, so that a second run leaves the same times as the first.
    const timespec time = {static_cast<time_t>(modified.seconds),
                           static_cast<long>(modified.nanoseconds)};
    const timespec times[2] = {time, time};
    (void)futimens(fd, times);
}

// SIGINT, SIGTERM and SIGHUP wait while a named temporary file exists, and end the run (as they
// would have) once it is gone, renamed or removed.
class InterruptionsHeld {
  public:
    InterruptionsHeld() {
        sigset_t held;
        sigemptyset(&held);
        for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
        (void)pthread_sigmask(SIG_BLOCK, &held, &saved_);
    }
    InterruptionsHeld(const InterruptionsHeld&) = delete;
    InterruptionsHeld& operator=(const InterruptionsHeld&) = delete;
    ~InterruptionsHeld() { (void)pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

  private:
    sigset_t saved_ = {};
};

// Gives the unnamed file fd a fresh temporary name; false where the system does not allow it.
bool nameUnnamed(int fd, const std::string& directory, std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        temporaryName(directory, name);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

bool WholeFileWriter::write(const std::string& path, const std::uint8_t* data, std::size_t size,
                            const FileTime& modified) {
    // Mode 0666 less the umask, as for any plainly created file.
    constexpr mode_t Mode = 0666;
    // Written unnamed first, where the file system can, so that even SIGKILL leaves nothing.
    const std::string folder = directory_ + PathSeparator;
    int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode);
    if (fd >= 0) {
        const bool written = writeAll(fd, data, size);
        if (written) setModificationTime(fd, modified);
        const InterruptionsHeld held;
        if (written && nameUnnamed(fd, directory_, tempPath_)) {
            const bool closed = close(fd) == 0;
            if (closed && rename(tempPath_.c_str(), path.c_str()) == 0) return true;
            unlink(tempPath_.c_str());
            return false;
        }
        close(fd);
        if (!written) return false;
        // No way to name it here (no /proc): write a named temporary file instead.
    }

    const InterruptionsHeld held;
    // O_EXCL: never write through a file or link that someone else put at the temporary name.
    for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        temporaryName(directory_, tempPath_);
        fd = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
        if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd < 0) return false;
    const bool written = writeAll(fd, data, size);
    if (written) setModificationTime(fd, modified);
    const bool closed = close(fd) == 0;
    if (written && closed && rename(tempPath_.c_str(), path.c_str()) == 0) return true;
    unlink(tempPath_.c_str());
    return false;
}

}  // namespace velmoria
