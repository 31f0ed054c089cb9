#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fileio/entry_status.h"

namespace velmoria {

PathStatus statusOf(const Folder& folder, const std::string& name) {
    // Links by their target, as MappedFile opens them; a dangling link holds nothing, but is
    // there: a save that replaces nothing would meet it.
    PathStatus result;
    const auto dir = static_cast<int>(folder.handle());
    struct stat status = {};
    const bool seen = fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
    result.link = seen && S_ISLNK(status.st_mode);
    if (!seen || (result.link && fstatat(dir, name.c_str(), &status, 0) != 0)) {
        const bool missing = errno == ENOENT;
        result.kind = missing ? (result.link ? PathStatus::Kind::Other : PathStatus::Kind::Nothing)
                              : PathStatus::Kind::Unknown;
        result.error = missing ? 0 : errno;
        return result;
    }
    result.kind = S_ISREG(status.st_mode) ? PathStatus::Kind::File : PathStatus::Kind::Other;
    result.length = S_ISREG(status.st_mode) ? static_cast<std::uint64_t>(status.st_size) : 0;
    return result;
}

long firstBytesAt(const Folder& folder, const std::string& name, std::uint8_t* bytes,
                  std::size_t size, unsigned long& error) {
    // Non-blocking: a FIFO put there since is opened without waiting, and never read.
    const int fd = openat(static_cast<int>(folder.handle()), name.c_str(),
                          O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = static_cast<unsigned long>(errno);
        return -1;
    }
    struct stat status = {};
    long got = -1;
    error = 0;
    if (fstat(fd, &status) != 0) {
        error = static_cast<unsigned long>(errno);
    } else if (S_ISREG(status.st_mode)) {
        got = static_cast<long>(pread(fd, bytes, size, 0));
        if (got < 0) error = static_cast<unsigned long>(errno);
    }
    close(fd);
    return got;
}

void setTimesOf(std::intptr_t file, const FileTime& modified) {
    if (!modified.known) return;
    const auto fd = static_cast<int>(file);
    const timespec time = {static_cast<time_t>(modified.seconds),
                           static_cast<long>(modified.nanoseconds)};
    // The modification time alone: this run's own read of the picture, comparing it, moves the
    // access time (relatime, Linux's default), which would have every run set it again.
    struct stat status = {};
    if (fstat(fd, &status) == 0 && status.st_mtim.tv_sec == time.tv_sec &&
        status.st_mtim.tv_nsec == time.tv_nsec) {
        return;
    }
    const timespec times[2] = {time, time};
    (void)futimens(fd, times);
}

FileTime modificationTimeOf(std::intptr_t file) {
    struct stat status = {};
    // The empty result has known false, which setTimesAt takes as nothing to do.
    if (fstat(static_cast<int>(file), &status) != 0) return {};
    return {static_cast<std::int64_t>(status.st_mtim.tv_sec),
            static_cast<std::uint32_t>(status.st_mtim.tv_nsec), true};
}

}  // namespace velmoria
