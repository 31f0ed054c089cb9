#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <iterator>

#include "fileio/ending_signals_linux.h"
#include "fileio/folder.h"
#include "fileio/whole_file_writer.h"

namespace velmoria {

std::uint64_t randomBits() {
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) == sizeof random) return random;
    // No entropy yet (early boot): the clock and the process id still part most runs.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(getpid()) << 40);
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

// What a signal that ends the run needs, where it gets no context of ours: the named temporary
// file to remove, and the signals that the signal thread takes (set once, before the thread
// starts, then only read). The writer's only process-wide mutable state.
std::atomic<const char*> pendingTemporary{nullptr};
sigset_t routedSignals;
std::atomic<bool> endingRun{false};  // the signal thread took a signal: no write may finish now

// The faults arrive in the thread that caused them and cannot wait for another thread.
constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};

void removeAndEnd(int signal) {
    if (const char* path = pendingTemporary.exchange(nullptr)) (void)unlink(path);
    (void)::signal(signal, SIG_DFL);
    (void)raise(signal);  // delivered as the handler returns: the signal takes its course
}

void* removePending(void* done) {
    if (const char* path = pendingTemporary.exchange(nullptr)) (void)unlink(path);
    static_cast<std::atomic<bool>*>(done)->store(true);
    return nullptr;
}

bool startThread(void* (*body)(void*), void* argument) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    constexpr std::size_t StackBytes = std::size_t{128} * 1024;
    (void)pthread_attr_setstacksize(&attributes, StackBytes);
    (void)pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread = {};
    const bool started = pthread_create(&thread, &attributes, body, argument) == 0;
    (void)pthread_attr_destroy(&attributes);
    return started;
}

// Takes the signals that end the run while a write is under way, which the writing thread then
// blocks: it may wait on a stalled share, in a wait that only a fatal signal ends. The temporary
// file is removed (given half a second, since the removal may wait on the same share; what is
// left then, the next run removes), and the signal is raised again with its default action,
// which ends the whole run at once, the waiting thread with it.
void* takeEndingSignals(void*) {
    for (;;) {
        const int signal = sigwaitinfo(&routedSignals, nullptr);
        if (signal < 0) continue;
        endingRun.store(true);
        std::atomic<bool> removed{false};
        if (!startThread(removePending, &removed)) removePending(&removed);
        for (int waited = 0; waited < 50 && !removed.load(); ++waited) {
            constexpr long TenMilliseconds = 10'000'000;
            const timespec pause = {0, TenMilliseconds};
            (void)nanosleep(&pause, nullptr);
        }
        (void)::signal(signal, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, signal);
        (void)pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
        (void)raise(signal);
    }
}

// Once a run: sorts the signals that would end it (ignored ones stay ignored, and so do those
// someone else handles). The faults get a handler that removes the named temporary file first,
// as LLVM's RemoveFileOnSignal does; SIGBUS belongs to MappedFile's views, which pass on what is
// not theirs. The rest go to the signal thread during writes.
bool sortEndingSignals() {
    struct sigaction action = {};
    action.sa_handler = removeAndEnd;
    sigfillset(&action.sa_mask);
    sigemptyset(&routedSignals);
    const auto take = [&action](int signal) {
        struct sigaction previous = {};
        if (sigaction(signal, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL ||
            (previous.sa_flags & SA_SIGINFO) != 0) {
            return;
        }
        const bool fault = std::find(std::begin(FaultSignals), std::end(FaultSignals), signal) !=
                           std::end(FaultSignals);
        if (!fault) {
            sigaddset(&routedSignals, signal);
        } else if (signal != SIGBUS) {
            (void)sigaction(signal, &action, nullptr);
        }
    };
    for (const int signal : EndingSignals) take(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) take(signal);
    return true;
}

// For one write: the signals that end the run go to the signal thread (started the first time,
// with them blocked, as it must be), and come back to this thread afterwards, with no named
// temporary file pending.
class RoutedSignals {
  public:
    RoutedSignals() {
        static const bool sorted = sortEndingSignals();
        (void)sorted;
        (void)pthread_sigmask(SIG_BLOCK, &routedSignals, &previous_);
        // Without the thread, the signals wait until the write is done, and end the run then.
        static const bool started = startThread(takeEndingSignals, nullptr);
        (void)started;
    }
    RoutedSignals(const RoutedSignals&) = delete;
    RoutedSignals& operator=(const RoutedSignals&) = delete;
    ~RoutedSignals() {
        pendingTemporary.store(nullptr);
        (void)pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
        // The signal thread is ending the run: the run must not go on, or end as if asked to.
        while (endingRun.load()) (void)pause();
    }

  private:
    sigset_t previous_ = {};
};

// Takes the lock that tells the next run's clean-up that the file at name is live. False where
// that clean-up took it first and may have removed it: a fresh name is needed.
bool markLive(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;  // no locks here
    struct stat status = {};
    return fstat(fd, &status) != 0 || status.st_nlink > 0;
}

// The next fresh temporary name in name, registered for removal on a signal before the file
// takes it, so that no moment leaves a named file that a signal would not remove. (A name that
// turns out taken is unregistered again at once.)
void nextTemporaryName(const std::string& directory, std::string& name) {
    pendingTemporary.store(nullptr);
    // The signal thread may be removing the name from before: it must not change under it.
    while (endingRun.load()) (void)pause();
    temporaryName(directory, name);
    pendingTemporary.store(name.c_str());
}

// Gives the unnamed file fd a fresh temporary name; false where the system does not allow it.
bool nameUnnamed(int fd, const std::string& directory, std::string& name) {
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
        nextTemporaryName(directory, name);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            return true;
        }
        pendingTemporary.store(nullptr);
        if (errno != EEXIST) return false;
    }
    return false;
}

}  // namespace

bool WholeFileWriter::write(const std::string& path, const std::uint8_t* data, std::size_t size,
                            const FileTime& modified) {
    const RoutedSignals routed;
    // Mode 0666 less the umask, as for any plainly created file.
    constexpr mode_t Mode = 0666;
    int fd = -1;
    // Written unnamed first, where the file system can, so that even SIGKILL leaves nothing.
    if (unnamed_ != Unnamed::NotHere) {
        fd = open((directory_ + PathSeparator).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode);
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            unnamed_ = Unnamed::NotHere;  // FUSE, NFSv3, CIFS, vfat
        }
    }
    if (fd >= 0) {
        (void)flock(fd, LOCK_EX);  // live from the moment it has a name
        if (unnamed_ == Unnamed::Untried) {
            // Found out once, before a byte is written, so that no picture is written twice: the
            // name comes through /proc, which a chroot or a container may lack.
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            unnamed_ = access(self.c_str(), F_OK) == 0 ? Unnamed::Namable : Unnamed::NotHere;
        }
        if (unnamed_ == Unnamed::Namable) {
            bool named = writeAll(fd, data, size);
            if (named) {
                setModificationTime(fd, modified);
                named = nameUnnamed(fd, directory_, tempPath_);
            }
            const bool closed = close(fd) == 0;
            if (named && closed && rename(tempPath_.c_str(), path.c_str()) == 0) {
                pendingTemporary.store(nullptr);
                return true;
            }
            if (named) (void)unlink(tempPath_.c_str());
            pendingTemporary.store(nullptr);
            return false;
        }
        close(fd);
        fd = -1;
    }

    // O_EXCL: never write through a file or link that someone else put at the temporary name.
    for (int attempt = 0; attempt < TemporaryAttempts && fd < 0; ++attempt) {
        nextTemporaryName(directory_, tempPath_);
        fd = open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
        if (fd < 0) pendingTemporary.store(nullptr);  // not ours to remove
        if (fd >= 0 && !markLive(fd)) {
            close(fd);  // the clean-up of another run took it and removes it
            fd = -1;
            continue;
        }
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return false;
    const bool written = writeAll(fd, data, size);
    if (written) setModificationTime(fd, modified);
    const bool closed = close(fd) == 0;
    if (written && closed && rename(tempPath_.c_str(), path.c_str()) == 0) {
        pendingTemporary.store(nullptr);
        return true;
    }
    (void)unlink(tempPath_.c_str());
    pendingTemporary.store(nullptr);
    return false;
}

void removeIfAbandoned(const std::string& path) {
    // A live run holds a lock on its temporary file from the moment it has a name.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
    if (fd < 0) return;
    struct stat status = {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        (void)unlink(path.c_str());
    }
    close(fd);
}

}  // namespace velmoria
