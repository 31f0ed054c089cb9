#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "fileio/exception.h"
#include "fileio/signal_removal.h"
#include "fileio/temporary_file.h"

namespace velmoria {

std::uint64_t randomBits() {
    std::uint64_t random = 0;
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) == sizeof random) return random;
    // No entropy yet (early boot): the clock and the process id still part most runs.
    return static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
           (static_cast<std::uint64_t>(getpid()) << 40);
}

namespace {

// A temporary file whose status has not changed for this long is no live run's: every step of
// a write changes it (each write, the times, the link), and none takes this long but on a share
// that stalls, where the run then reports the save failed. Its modification time is the photo's,
// so it cannot tell.
constexpr int AbandonedAfterSeconds = 10;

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

// Takes the lock that tells another run's clean-up that the file is live. False where that
// clean-up took it first and may have removed it: a fresh name is needed.
bool markLive(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) return errno != EWOULDBLOCK;  // no locks here
    struct stat status = {};
    return fstat(fd, &status) != 0 || status.st_nlink > 0;
}

// What the first bytes of the open file say: errno is the read's where they could not be read.
FirstBytes firstBytesOf(int fd, MayBePhoto mayBePhoto) {
    std::uint8_t first[4] = {};
    const ssize_t got = pread(fd, first, sizeof first, 0);
    if (got < 0) return FirstBytes::CannotTell;
    return mayBePhoto(first, static_cast<std::size_t>(got)) ? FirstBytes::MayBePhoto
                                                            : FirstBytes::NoPhoto;
}

// The file at a name as judged: its status, and for a regular file the descriptor its first
// bytes were read through, held (and locked, as a live run's temporary file is, so that another
// run's clean-up leaves it alone while it is out of its name) until the act.
struct Judged {
    struct stat status = {};
    int fd = -1;
    Judged() = default;
    Judged(const Judged&) = delete;
    Judged& operator=(const Judged&) = delete;
    ~Judged() {
        if (fd >= 0) close(fd);
    }
};

// Judges what is at target in dir, through the descriptor it is opened by where it is a regular
// file (anything else by its status alone: a FIFO is never opened), which judged then holds: 0
// where mayBeReplaced() lets it go; else the error to report: ENOENT where nothing is there,
// EEXIST where it may be a saved photo, so that the caller looks at the name again.
int judgeAt(int dir, const std::string& target, MayBePhoto mayBePhoto, Judged& judged) {
    ReplacedEvidence evidence;
    evidence.looked = fstatat(dir, target.c_str(), &judged.status, AT_SYMLINK_NOFOLLOW) == 0;
    int error = evidence.looked ? 0 : errno;
    evidence.folder = evidence.looked && S_ISDIR(judged.status.st_mode);
    evidence.regularFile = evidence.looked && S_ISREG(judged.status.st_mode);
    if (evidence.regularFile) {
        judged.fd =
            openat(dir, target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        // What the descriptor holds is what is judged, whatever had the name at the look.
        const bool regular = judged.fd >= 0 && fstat(judged.fd, &judged.status) == 0 &&
                             S_ISREG(judged.status.st_mode);
        if (regular) (void)flock(judged.fd, LOCK_EX | LOCK_NB);
        evidence.firstBytes =
            regular ? firstBytesOf(judged.fd, mayBePhoto) : FirstBytes::CannotTell;
        const bool read = evidence.firstBytes != FirstBytes::CannotTell;
        error = read ? 0 : judged.fd >= 0 && !regular ? EEXIST : errno;
    }
    if (mayBeReplaced(evidence)) return 0;
    return evidence.folder ? EISDIR : error != 0 ? error : EEXIST;
}

// Whether the judged file, now out of its name, is still no photo: one may have been written
// into it in place (as cp does over a file of that name) since it was judged.
bool stillNoPhoto(const Judged& judged, MayBePhoto mayBePhoto) {
    if (judged.fd < 0) return true;  // not a regular file, judged by its status
    return firstBytesOf(judged.fd, mayBePhoto) == FirstBytes::NoPhoto;
}

// Whether the file at name in dir is the one status describes.
bool isAt(int dir, const std::string& name, const struct stat& status) {
    struct stat now = {};
    return fstatat(dir, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
           now.st_dev == status.st_dev && now.st_ino == status.st_ino;
}

// Renames from to to in dir where a look just before finds nothing at to (EEXIST where it does):
// the last way, on file systems that refuse every rename flag, which leaves a moment between the
// two.
bool renameIfFree(int dir, const std::string& from, const std::string& to) {
    struct stat status = {};
    if (fstatat(dir, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return errno == ENOENT && renameat(dir, from.c_str(), dir, to.c_str()) == 0;
}

// Renames from to to in dir where nothing has that name: by the rename that refuses a taken name
// where the file system offers it, else as renameIfFree.
bool moveWithoutReplacing(int dir, const std::string& from, const std::string& to) {
    if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    return errno != EEXIST && renameIfFree(dir, from, to);
}

// Moves the entry at name in dir, where it is still the one seen (its device and inode), to its
// out-of-the-way name (else a fresh one of this run's), where no one else reaches it, and returns
// that name: moved first, then compared there, and a file put at the name since given its name
// back. Empty, with errno set (EEXIST where another file had come), where it was not moved.
std::string movedOutIfTheOneSeen(int dir, const std::string& name, const struct stat& seen) {
    std::string out = outOfTheWayName(name);
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) temporaryName(out);
        if (moveWithoutReplacing(dir, name, out)) break;
        if (errno != EEXIST || attempt + 1 == TemporaryAttempts) return {};
    }
    if (isAt(dir, out, seen)) return out;
    (void)moveWithoutReplacing(dir, out, name);
    errno = EEXIST;
    return {};
}

// Whether an exchange's error says that the file system cannot exchange names at all.
bool cannotExchange(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// How an exchange with the judged file went.
enum class Exchange {
    Refused,  // not made, errno saying why
    Kept,     // what came out, now at from, is the file judged and still no photo
    Undone,   // it was another file, or may be a photo by now: both have their names back
    Stuck,    // and giving them back failed
};

// Exchanges the names from and to, where to held what was judged; what came out, now at from
// where no one else reaches it, is compared with what was judged (device and inode) and its first
// bytes read again through the judged descriptor, and where it is another file (a photo moved
// there since) or one written into as a photo since, the two are exchanged back at once, with no
// read between.
Exchange exchangeWithJudged(int dir, const std::string& from, const std::string& to,
                            const Judged& judged, MayBePhoto mayBePhoto) {
    if (renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_EXCHANGE) != 0) {
        return Exchange::Refused;
    }
    if (isAt(dir, from, judged.status) && stillNoPhoto(judged, mayBePhoto)) return Exchange::Kept;
    return renameat2(dir, from.c_str(), dir, to.c_str(), RENAME_EXCHANGE) == 0 ? Exchange::Undone
                                                                               : Exchange::Stuck;
}

// Where names cannot be exchanged (FUSE, NFS, exFAT, vfat): the judged file is moved out of to's
// name and compared, where it came to, with what was judged, and read again; only then does
// takeName() put the new file at the free name, replacing nothing, and what came out is removed,
// or given its name back where the new file cannot take it. False, with errno set (EEXIST where
// what was there may be a photo by now), where the new file does not have the name.
bool replaceByMoves(int dir, const std::string& to, const Judged& judged, MayBePhoto mayBePhoto,
                    const std::function<bool()>& takeName) {
    const std::string out = movedOutIfTheOneSeen(dir, to, judged.status);
    if (out.empty()) return false;
    const bool free = stillNoPhoto(judged, mayBePhoto);
    if (free && takeName()) {
        (void)unlinkat(dir, out.c_str(), 0);
        return true;
    }
    const int error = free ? errno : EEXIST;
    (void)moveWithoutReplacing(dir, out, to);
    errno = error;
    return false;
}

// A temporary file of this run: its descriptor, the lock on it, and its name (registered for
// removal on a signal from before the call that gives it).
class LinuxTemporaryFile final : public TemporaryFile {
  public:
    explicit LinuxTemporaryFile(int folder) : folder_(folder) {}
    ~LinuxTemporaryFile() override {
        // Removed first, then forgotten: a signal between the two removes it again, harmlessly.
        if (named_) (void)unlinkat(folder_, name_.c_str(), 0);
        signal_.forget();
        if (fd_ >= 0) close(fd_);
    }

    // Written unnamed, where the file system can, so that even SIGKILL leaves nothing until the
    // commit names it; else named from the start.
    bool write(FolderWays& ways, const std::uint8_t* data, std::size_t size) {
        if (openUnnamedWhereNamable(ways)) return writeAll(fd_, data, size);
        return createNamed() && writeAll(fd_, data, size);
    }

    // Written without a name, for writeAhead, and given its time and closed, so that naming it
    // is all that is left: false where it cannot be. No other run can see it, so its time needs
    // no waiting for the name, and a link leaves it as it is.
    bool writeUnnamed(const std::uint8_t* data, std::size_t size, const FileTime& modified) {
        if (!openUnnamed() || !writeAll(fd_, data, size)) return false;
        setModificationTime(fd_, modified);
        timed_ = closedFirst();
        return timed_;
    }

    // Whether a file made without a name can be given one here, found out once.
    static bool unnamedNamable(int folder, FolderWays& ways) {
        if (ways.unnamed == FolderWays::Unnamed::Untried) {
            LinuxTemporaryFile probe(folder);
            (void)probe.openUnnamedWhereNamable(ways);
        }
        return ways.unnamed == FolderWays::Unnamed::Namable;
    }

    Committed commit(const std::string& target, bool replace, MayBePhoto mayBePhoto,
                     const FileTime& modified, std::string& failure) override {
        // A file written ahead, still without a name, where nothing may be replaced: given the
        // target's name at once, by a link that never replaces anything, so that it never has a
        // temporary one. Where the link is refused but for the name being taken, as any other.
        if (!named_ && !replace) {
            if (!timed_ && !closedFirst()) {
                failure = systemWords(static_cast<unsigned long>(errno));
                return Committed::No;
            }
            if (linkedAt(target)) {
                if (!timed_) setModificationTime(fd_, modified);
                return Committed::Yes;
            }
            if (errno == EEXIST) {
                failure = systemWords(EEXIST);
                return Committed::NameTaken;
            }
        }
        // Where it replaces, at the target's out-of-the-way name, which what the exchange takes
        // out of the target's name then stands at.
        if (!named_ && !nameUnnamed(replace ? outOfTheWayName(target) : std::string())) {
            failure = systemWords(static_cast<unsigned long>(errno));
            return Committed::No;
        }
        if (!rename(target, replace, mayBePhoto)) {
            const int error = errno;
            failure = systemWords(static_cast<unsigned long>(error));
            return error == EEXIST ? Committed::NameTaken : Committed::No;
        }
        // The photo's time only now that the file has the picture's name: until then its status
        // changes with every step, which is how another run's clean-up tells that it is live,
        // even where a file system gives the modification time as the change time (exfat-fuse).
        setModificationTime(fd_, modified);
        return Committed::Yes;
    }

  private:
    std::string procPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

    // Gives the unnamed file the name, never replacing anything: through the descriptor where
    // the kernel lets this process (Linux 6.10 lets the file's opener; before, only a process
    // that may search every folder), else through /proc, which costs a walk of its path.
    bool linkedAt(const std::string& name) const {
        if (linkat(fd_, "", folder_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
        if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
        const std::string self = procPath();
        return linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    }

    // Closes the descriptor, at which a share reports a write that failed, and goes on with a
    // copy of it, which keeps the lock: false where the close failed.
    bool closedFirst() {
        const int keeper = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        if (keeper < 0) return false;
        const bool closed = close(fd_) == 0;
        fd_ = keeper;
        return closed;
    }

    // A file without a name, where the folder's file system makes one that can be named. Whether
    // it can is found out once, before a byte is written, so that no file is written twice.
    bool openUnnamedWhereNamable(FolderWays& ways) {
        if (ways.unnamed == FolderWays::Unnamed::NotHere) return false;
        if (!openUnnamed()) {
            if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
                ways.unnamed = FolderWays::Unnamed::NotHere;  // FUSE, NFSv3, CIFS, vfat
            }
            return false;
        }
        if (ways.unnamed == FolderWays::Unnamed::Untried) {
            // The name comes through /proc, which a chroot or a container may lack.
            ways.unnamed = access(procPath().c_str(), F_OK) == 0 ? FolderWays::Unnamed::Namable
                                                                 : FolderWays::Unnamed::NotHere;
        }
        if (ways.unnamed == FolderWays::Unnamed::Namable) return true;
        close(fd_);
        fd_ = -1;
        return false;
    }

    // A file without a name, where the file system makes one; EOPNOTSUPP and the like where not.
    bool openUnnamed() {
        fd_ = openat(folder_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, Mode);
        if (fd_ >= 0) (void)flock(fd_, LOCK_EX);  // live from the moment it has a name
        return fd_ >= 0;
    }

    // Gives the unnamed file the name first where it is free (else a fresh name); false where
    // the system does not allow it.
    bool nameUnnamed(const std::string& first) {
        const std::string self = procPath();
        for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
            if (attempt == 0 && !first.empty()) {
                name_ = first;
            } else {
                temporaryName(name_);
            }
            named_ = signal_.create(folder_, name_, [&] {
                return linkat(AT_FDCWD, self.c_str(), folder_, name_.c_str(), AT_SYMLINK_FOLLOW) ==
                       0;
            });
            if (named_) return true;
            if (errno != EEXIST) return false;
        }
        return false;
    }

    // A file created at a fresh name. O_EXCL: never one that someone else put at the name, nor
    // a link.
    bool createNamed() {
        for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
            temporaryName(name_);
            const bool made = signal_.create(folder_, name_, [&] {
                fd_ = openat(folder_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
                return fd_ >= 0;
            });
            if (made && markLive(fd_)) {
                named_ = true;
                return true;
            }
            if (made) {
                // Another run's clean-up took it first and removes it.
                signal_.forget();
                close(fd_);
                fd_ = -1;
                continue;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    // Gives the file the target's name, with the lock held until it has it; false with errno
    // set where it cannot (EEXIST where nothing may be replaced and something has the name, or
    // where what has it may be a photo by now). The
    // descriptor's copy keeps the lock while the descriptor is closed first, since a share
    // reports a failed write at the close.
    bool rename(const std::string& target, bool replace, MayBePhoto mayBePhoto) {
        if (!closedFirst()) return false;
        return replace ? renameReplacingNoPhoto(target, mayBePhoto)
                       : renameWithoutReplacing(target);
    }

    // The rename that replaces what is at the target, but for a saved photo, judged at the act:
    // the file at the name is judged through one descriptor, and only what mayBeReplaced() lets
    // go is moved out of the name, by an exchange of the two names where the file system offers
    // it (else by moves, replaceByMoves). What came out, now at the temporary name where no one
    // else reaches it, is compared with what was judged, by device and inode, and given its name
    // back at once, with no read between, where it is another file (a photo moved there since), or
    // where its first bytes, read again through the descriptor, may now be a photo's (one written
    // into it in place); what was judged goes with the temporary name, in the destructor. A photo
    // written into it after that read still goes: nothing on Linux holds writers off, as a share
    // mode does on Windows.
    bool renameReplacingNoPhoto(const std::string& target, MayBePhoto mayBePhoto) {
        Judged judged;
        if (const int verdict = judgeAt(folder_, target, mayBePhoto, judged); verdict != 0) {
            errno = verdict;
            return verdict == ENOENT && renameWithoutReplacing(target);  // nothing there
        }
        // Within one registration's making: a signal that comes meanwhile is answered once the
        // temporary name holds this run's file again, or what was judged; where the exchange
        // stalls past the signal path's wait, the name is left to the next run.
        Exchange exchange = Exchange::Refused;
        int error = 0;
        const bool ours = signal_.create(
            folder_, name_,
            [&] {
                exchange = exchangeWithJudged(folder_, name_, target, judged, mayBePhoto);
                if (exchange == Exchange::Refused) error = errno;
                if (exchange == Exchange::Refused || exchange == Exchange::Kept) return true;
                error = EEXIST;  // a photo may have come: the caller looks at the name again
                return exchange == Exchange::Undone && atTemporaryName(own());
            },
            signal_removal::Registration::During::MayHoldAnothers);
        if (!ours) {
            named_ = false;  // what is at the temporary name is not this run's
            errno = error;
            return false;
        }
        if (exchange == Exchange::Kept) return true;
        errno = error;
        if (exchange != Exchange::Refused || !cannotExchange(error)) return false;
        return replaceByMoves(folder_, target, judged, mayBePhoto,
                              [&] { return renameWithoutReplacing(target); });
    }

    // The status of this run's own file.
    struct stat own() const {
        struct stat status = {};
        (void)fstat(fd_, &status);
        return status;
    }

    // Whether the file at the temporary name is the one status describes.
    bool atTemporaryName(const struct stat& status) const { return isAt(folder_, name_, status); }

    // The rename that refuses a taken name, where the file system offers it; else a link, which
    // never replaces either (the temporary name then goes in the destructor); else, on file
    // systems with neither (vfat, exFAT, some FUSE ones), a look just before a plain rename. A
    // way that fails for any reason but a taken name gives way to the next, since file systems
    // answer what they do not offer in many words (EINVAL, ENOSYS, EPERM, EROFS); the last one's
    // failure is the one reported.
    bool renameWithoutReplacing(const std::string& target) {
        if (renameat2(folder_, name_.c_str(), folder_, target.c_str(), RENAME_NOREPLACE) == 0) {
            named_ = false;
            return true;
        }
        if (errno == EEXIST) return false;
        if (linkat(folder_, name_.c_str(), folder_, target.c_str(), 0) == 0) return true;
        if (errno == EEXIST || !renameIfFree(folder_, name_, target)) return false;
        named_ = false;
        return true;
    }

    static constexpr mode_t Mode = 0666;
    int folder_;
    int fd_ = -1;
    bool named_ = false;  // the file is at name_, which is still the temporary one
    bool timed_ = false;  // written ahead: it has its time, and was closed once
    std::string name_;
    signal_removal::Registration signal_;
};

// Removes the file at name in dir where it is still the one seen (its device and inode), which
// the caller holds open and locked.
void removeTheOneSeen(int dir, const std::string& name, const struct stat& seen) {
    const std::string out = movedOutIfTheOneSeen(dir, name, seen);
    if (!out.empty()) (void)unlinkat(dir, out.c_str(), 0);
}

// Gives the photo at from in dir (held open and locked by the caller) the name to, which it had
// until a replacing rename took it out: where nothing has that name, by a move that replaces
// nothing; where a file that is no photo has it (the picture of the run that was killed), as that
// rename replaces: judged, exchanged (else moved out), compared with what was judged and removed,
// or given its name back where it is another file. Where anything cannot be done, or a photo has
// the name by now, the photo stays where it is, and is converted there as any photo.
void giveBack(int dir, const std::string& from, const std::string& to, MayBePhoto mayBePhoto) {
    Judged judged;
    const int verdict = judgeAt(dir, to, mayBePhoto, judged);
    if (verdict == ENOENT) (void)moveWithoutReplacing(dir, from, to);
    if (verdict != 0) return;
    // As a save replaces what it judged, with the photo in place of the new picture.
    const Exchange exchange = exchangeWithJudged(dir, from, to, judged, mayBePhoto);
    if (exchange == Exchange::Kept) (void)unlinkat(dir, from.c_str(), 0);  // what was judged
    if (exchange != Exchange::Refused || !cannotExchange(errno)) return;
    (void)replaceByMoves(dir, to, judged, mayBePhoto,
                         [&] { return moveWithoutReplacing(dir, from, to); });
}

}  // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::write(const Folder& folder, FolderWays& ways,
                                                    const std::uint8_t* data, std::size_t size,
                                                    std::string& failure) {
    auto file = std::make_unique<LinuxTemporaryFile>(static_cast<int>(folder.handle()));
    if (file->write(ways, data, size)) return file;
    failure = systemWords(static_cast<unsigned long>(errno));
    return nullptr;
}

bool TemporaryFile::canWriteAhead(const Folder& folder, FolderWays& ways) {
    return LinuxTemporaryFile::unnamedNamable(static_cast<int>(folder.handle()), ways);
}

std::unique_ptr<TemporaryFile> TemporaryFile::writeAhead(const Folder& folder, FolderWays ways,
                                                         const std::uint8_t* data, std::size_t size,
                                                         const FileTime& modified) {
    if (ways.unnamed != FolderWays::Unnamed::Namable) return nullptr;
    auto file = std::make_unique<LinuxTemporaryFile>(static_cast<int>(folder.handle()));
    if (file->writeUnnamed(data, size, modified)) return file;
    return nullptr;
}

void settleLeftover(const Folder& folder, const std::string& name, MayBePhoto mayBePhoto,
                    const std::function<std::string()>& nameItHad) {
    const auto dir = static_cast<int>(folder.handle());
    timespec now = {};
    const bool clock = clock_gettime(CLOCK_REALTIME, &now) == 0;
    struct stat seen = {};
    if (fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) return;
    if (!S_ISREG(seen.st_mode) && !S_ISDIR(seen.st_mode)) {
        // Looked at by its status alone: a FIFO is never opened.
        LeftoverEvidence evidence;
        evidence.special = true;
        evidence.quietLongEnough =
            clock && now.tv_sec - seen.st_ctim.tv_sec > AbandonedAfterSeconds;
        if (fateOf(evidence) == LeftoverFate::Remove) removeTheOneSeen(dir, name, seen);
        return;
    }
    // Open for writing where it may be: an exclusive lock on a share (NFS) needs it; for reading
    // too, to look at its first bytes.
    constexpr int Flags = O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY;
    int fd = openat(dir, name.c_str(), O_RDWR | Flags);
    if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = openat(dir, name.c_str(), O_RDONLY | Flags);
    }
    if (fd < 0) return;
    // A live run holds a lock on its temporary file from the moment it has a name until it has
    // the picture's; where two runs share no locks (two mounts of one share, NFS without lock
    // support), only the file's age tells. Its first bytes are read under the lock, so that no
    // run writes it between the look and the removal.
    LeftoverEvidence evidence;
    struct stat status = {};
    evidence.regularFile = fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    evidence.quietLongEnough = clock && now.tv_sec - status.st_ctim.tv_sec > AbandonedAfterSeconds;
    evidence.noLiveHolder =
        evidence.regularFile && evidence.quietLongEnough && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (evidence.noLiveHolder) evidence.firstBytes = firstBytesOf(fd, mayBePhoto);
    const std::string had =
        evidence.firstBytes == FirstBytes::MayBePhoto ? nameItHad() : std::string();
    evidence.nameItHadKnown = !had.empty();
    switch (fateOf(evidence)) {
        case LeftoverFate::Remove:
            removeTheOneSeen(dir, name, status);
            break;
        case LeftoverFate::GiveBack:
            giveBack(dir, name, had, mayBePhoto);
            break;
        case LeftoverFate::Keep:
            break;
    }
    close(fd);
}

}  // namespace velmoria
