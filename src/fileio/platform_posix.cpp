#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "fileio/platform.h"

namespace velmoria {

const char PathSeparator[] = "/";

void prepareProcess() {
    // A file size limit should fail the write that exceeds it, which we report, rather than kill
    // the run.
    (void)signal(SIGXFSZ, SIG_IGN);
}

struct DirectoryListing::State {
    DIR* dir = nullptr;
};

DirectoryListing::DirectoryListing(const std::string& directory) : state_(new State) {
    // The folder followed by the separator, so that an empty argument lists "/".
    state_->dir = opendir((directory + PathSeparator).c_str());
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
    // cppcheck-suppress readdirCalled ; each listing has its own stream
    const dirent* record = readdir(state_->dir);
    if (!record) return false;
    entry.name.assign(record->d_name);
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

WholeFileWriter::WholeFileWriter(const std::string& directory)
    : tempPath_(directory + PathSeparator + ".velmoria-photos-" + std::to_string(getpid()) +
                ".tmp") {}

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

}  // namespace

bool WholeFileWriter::write(const std::string& path, const std::uint8_t* data, std::size_t size) {
    // O_EXCL: never write through a file or link that someone else put at the temporary name.
    // Mode 0666 less the umask, as for any plainly created file.
    int fd = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        // Left by an earlier run that died with our process id; it is no one's now.
        unlink(tempPath_.c_str());
        fd = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0) return false;
    const bool written = writeAll(fd, data, size);
    const bool closed = close(fd) == 0;
    if (written && closed && rename(tempPath_.c_str(), path.c_str()) == 0) return true;
    unlink(tempPath_.c_str());
    return false;
}

void pauseBeforeExit() {
    if (!isatty(STDIN_FILENO)) return;
    termios saved = {};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    std::cout << "Press any key to continue . . ." << std::flush;
    // One key, unechoed, without Enter. Ctrl-C counts as a key too, so that the terminal is
    // never left in this mode by a signal.
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
        char key = 0;
        while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
        }
        // The rest of a key's escape sequence must not reach the shell.
        tcflush(STDIN_FILENO, TCIFLUSH);
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    }
    std::cout << std::endl;
}

}  // namespace velmoria
