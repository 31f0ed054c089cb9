// A FUSE file system for the tests: it passes a backing folder through, and misbehaves the way
// real file systems do.
//
//   faulty_fs BACKING MOUNTPOINT MODE[,MODE...]
//
//   direct-io             every file is opened with direct I/O, so that the kernel refuses to map
//                         it (ENODEV)
//   fail-from=N           reads at offset N or beyond of files whose names start with "failing"
//                         or "dropping", or end with "failing.bmp" (a picture's name for a photo
//                         that reads well), return EIO, as a failing disk or a dropped share does;
//                         once such a read of a "dropping" file failed, so does every length query
//                         of it
//   fail-with=E           from the open for reading after the first N on (fail-after-opens=N, 0
//                         unless given), every call fails with errno E, as a card pulled out, a
//                         device gone or a share that dropped does
//   shrink-at=N           files whose names start with "shrinking" are cut to N bytes by the first
//                         read that reaches past N, as when another program shortens them
//   list-fails-after=N    listing a folder fails with EIO after its first N entries
//   hold-first-temporary  the first close of a file whose name starts with ".velmoria-photos-"
//                         waits until BACKING.release exists
//   hold-temporary-writes  the first write to each such file waits until BACKING.release exists,
//                         with BACKING.held there while it waits; both are removed as it goes on,
//                         so that a test lets the run go one temporary file at a time
//   stall-first-temporary-write  the first write to such a file waits until BACKING.release
//                         exists, or ends with EINTR once the writer is being killed, as a
//                         stalled share's wait does that only a fatal signal ends (NFS, CIFS): a
//                         signal that the writer handles does not end it
//   stall-temporary-unlinks  removing a file whose name starts with ".velmoria-photos-" waits
//                         until BACKING.release exists, whatever signal the remover gets, as a
//                         share that stopped answering does
//   refuse-first-temporary-write  the first write to such a file fails with EACCES, as on a
//                         server that allows nothing but closing a file marked for deletion
//   ctime-is-mtime        every file's change time is given as its modification time, as
//                         exfat-fuse gives it
//   link-read-only        link() fails with EROFS, as user-space file systems answer what they
//                         do not offer (fusepy's default); without it there is no link() (ENOSYS)
//   links                 link() makes a second name, as on a share that offers hard links
//   fail-temporary-reads  reading a file whose name starts with ".velmoria-photos-" fails with EIO,
//                         as a failing disk's reads fail
//   fail-temporary-close  closing a file whose name starts with ".velmoria-photos-" fails with
//                         EIO (flush), as a share reports there a write it lost
//   refuse-times          setting a file's times fails with EPERM, as on shares that keep their own
//   case-insensitive      a name finds an existing entry whatever its case, letters outside ASCII
//                         too ("shot.bmp" finds "Shot.bmp", "б.bmp" finds "Б.bmp", as on CIFS,
//                         exFAT or vfat), and files have no inode numbers of their
//                         own (libfuse numbers each name, as CIFS with noserverino does)
//   one-inode             every file's status has inode number 0 (SSHFS-Win, WebDAV drives); the
//                         listing keeps its numbers, since one of 0 marks an empty slot
//   unknown-types         a folder's listing gives no entry's type (DT_UNKNOWN), as some network
//                         and FUSE file systems and older XFS do
//   list-twice            a folder's listing gives every entry twice, as a listing that resumes by
//                         position does when the run's own pictures shift the entries
//   read-rate=B, write-rate=B  reads and writes take the time that B bytes a second give them,
//                         one after another on one medium, as a cheap card's do: whoever asks
//                         at once waits in turn
//
// It has no O_TMPFILE. It runs in the foreground until SIGTERM, and unmounts then.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Settings {
    std::string backing;
    bool directIo = false;
    long long failFrom = -1;
    long long listFailsAfter = -1;
    long long shrinkAt = -1;
    int failWith = 0;
    long long failAfterOpens = 0;
    bool holdFirstTemporary = false;
    bool holdFirstTemporaryWrite = false;
    bool holdTemporaryWrites = false;
    bool stallTemporaryUnlinks = false;
    bool refuseFirstTemporaryWrite = false;
    bool answerInterrupts = false;
    bool refuseTimes = false;
    bool linkReadOnly = false;
    bool links = false;
    bool failTemporaryClose = false;
    bool failTemporaryReads = false;
    bool ctimeIsMtime = false;
    bool caseInsensitive = false;
    bool oneInode = false;
    bool listTwice = false;
    bool unknownTypes = false;
    long long readRate = 0;  // bytes a second; 0: as fast as the backing folder
    long long writeRate = 0;
};

// Read by the callbacks, which libfuse gives no context of ours; set before the mount.
Settings settings;
// What has happened so far, for the modes that change as the test goes on.
std::atomic<bool> dropped{false};
std::atomic<bool> held{false};
std::atomic<bool> refused{false};
std::atomic<bool> shrunk{false};
std::atomic<long long> opens{0};
std::atomic<bool> pulledOut{false};

// In fail-with mode, the error every call gives from now on; else 0.
int gone() {
    if (settings.failWith == 0) return 0;
    if (settings.failAfterOpens == 0) pulledOut.store(true);
    return pulledOut.load() ? settings.failWith : 0;
}

// Whether two names differ only in case, letters outside ASCII too, as exFAT and NTFS compare
// them (the C library's UTF-8 case tables).
bool sameIgnoringCase(const char* left, const char* right) {
    std::mbstate_t leftState = {};
    std::mbstate_t rightState = {};
    const char* const leftEnd = left + std::strlen(left);
    const char* const rightEnd = right + std::strlen(right);
    while (left < leftEnd && right < rightEnd) {
        wchar_t l = 0;
        wchar_t r = 0;
        const std::size_t leftLength = std::mbrtowc(&l, left, leftEnd - left, &leftState);
        const std::size_t rightLength = std::mbrtowc(&r, right, rightEnd - right, &rightState);
        if (leftLength == 0 || rightLength == 0 || leftLength > 4 || rightLength > 4) {
            return std::strcmp(left, right) == 0;  // no UTF-8: byte for byte
        }
        if (std::towlower(static_cast<wint_t>(l)) != std::towlower(static_cast<wint_t>(r))) {
            return false;
        }
        left += leftLength;
        right += rightLength;
    }
    return left == leftEnd && right == rightEnd;
}

// The backing path for a path of the mount; where case is ignored, the existing entry whose name
// differs from the last name only in case.
std::string backed(const char* path) {
    std::string exact = settings.backing + path;
    if (!settings.caseInsensitive || access(exact.c_str(), F_OK) == 0) return exact;
    const std::size_t slash = exact.rfind('/');
    const std::string folder = exact.substr(0, slash);
    const std::string name = exact.substr(slash + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return exact;
    // cppcheck-suppress readdirCalled ; one stream per call
    while (const dirent* entry = ::readdir(dir)) {
        if (sameIgnoringCase(entry->d_name, name.c_str())) {
            exact = folder + "/" + entry->d_name;
            break;
        }
    }
    closedir(dir);
    return exact;
}

bool named(const char* path, const char* prefix) {
    const char* name = std::strrchr(path, '/');
    return name && std::strncmp(name + 1, prefix, std::strlen(prefix)) == 0;
}

bool failing(const char* path) {
    const std::size_t length = std::strlen(path);
    constexpr std::size_t Ending = sizeof "failing.bmp" - 1;
    const bool failingPicture =
        length >= Ending && std::strcmp(path + length - Ending, "failing.bmp") == 0;
    return settings.failFrom >= 0 &&
           (named(path, "failing") || named(path, "dropping") || failingPicture);
}

int result(int value) { return value < 0 ? -errno : value; }

// Takes the medium for the time size bytes need at rate bytes a second, after whatever it was
// given before, and returns once that time is over.
void throttle(std::size_t size, long long rate) {
    if (rate <= 0) return;
    static std::mutex medium;
    static std::chrono::steady_clock::time_point busyUntil;
    std::chrono::steady_clock::time_point done;
    {
        const std::lock_guard<std::mutex> lock(medium);
        const auto now = std::chrono::steady_clock::now();
        busyUntil = std::max(busyUntil, now) +
                    std::chrono::nanoseconds(static_cast<long long>(size) * 1000000000LL / rate);
        done = busyUntil;
    }
    std::this_thread::sleep_until(done);
}

void* onInit(fuse_conn_info* connection, fuse_config* config) {
    // One page a request, so that a failing region fails only the pages inside it.
    connection->max_readahead = 4096;
    config->kernel_cache = 0;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = settings.caseInsensitive ? 0 : 1;
    return nullptr;
}

int onGetattr(const char* path, struct stat* status, fuse_file_info*) {
    if (const int error = gone()) return -error;
    if (dropped.load() && named(path, "dropping")) return -EIO;
    const int got = lstat(backed(path).c_str(), status);
    if (got == 0 && settings.oneInode) status->st_ino = 0;
    if (got == 0 && settings.ctimeIsMtime) status->st_ctim = status->st_mtim;
    if (got == 0 && shrunk.load() && named(path, "shrinking")) {
        status->st_size = std::min<off_t>(status->st_size, settings.shrinkAt);
    }
    return result(got);
}

// A folder's entries as they were when it was opened: the listing may come in several requests,
// while the run adds pictures to the folder.
struct Listing {
    std::vector<std::string> names;
    std::vector<struct stat> attributes;
};

int onOpendir(const char* path, fuse_file_info* info) {
    if (const int error = gone()) return -error;
    DIR* dir = opendir(backed(path).c_str());
    if (!dir) return -errno;
    auto* listing = new Listing;
    // cppcheck-suppress readdirCalled ; one stream per call
    while (const dirent* entry = ::readdir(dir)) {
        struct stat attributes = {};
        attributes.st_ino = entry->d_ino;
        attributes.st_mode = settings.unknownTypes ? 0 : static_cast<mode_t>(DTTOIF(entry->d_type));
        listing->names.emplace_back(entry->d_name);
        listing->attributes.push_back(attributes);
    }
    closedir(dir);
    if (settings.listTwice) {
        const std::size_t count = listing->names.size();
        for (std::size_t i = 0; i < count; ++i) {
            listing->names.push_back(listing->names[i]);
            listing->attributes.push_back(listing->attributes[i]);
        }
    }
    info->fh = reinterpret_cast<std::uint64_t>(listing);
    return 0;
}

int onReleasedir(const char*, fuse_file_info* info) {
    delete reinterpret_cast<Listing*>(info->fh);  // NOLINT(performance-no-int-to-ptr)
    return 0;
}

int onReaddir(const char*, void* buffer, fuse_fill_dir_t fill, off_t offset, fuse_file_info* info,
              fuse_readdir_flags) {
    if (const int error = gone()) return -error;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): libfuse keeps our pointer as an integer
    const auto* listing = reinterpret_cast<const Listing*>(info->fh);
    // Each entry's offset is its position plus one, so that the kernel asks for the rest from
    // where the last request stopped.
    for (auto index = static_cast<std::size_t>(offset); index < listing->names.size(); ++index) {
        if (settings.listFailsAfter >= 0 &&
            index >= static_cast<std::size_t>(settings.listFailsAfter)) {
            // The entries of this request go out first; the next request fails.
            return index == static_cast<std::size_t>(offset) ? -EIO : 0;
        }
        if (fill(buffer, listing->names[index].c_str(), &listing->attributes[index],
                 static_cast<off_t>(index + 1), static_cast<fuse_fill_dir_flags>(0))) {
            break;
        }
    }
    return 0;
}

void configure(fuse_file_info* info, int fd) {
    info->fh = static_cast<std::uint64_t>(fd);
    info->direct_io = settings.directIo ? 1 : 0;
    info->keep_cache = 0;
}

int onOpen(const char* path, fuse_file_info* info) {
    if ((info->flags & O_ACCMODE) == O_RDONLY && settings.failWith != 0 &&
        ++opens > settings.failAfterOpens) {
        pulledOut.store(true);
    }
    if (const int error = gone()) return -error;
    const int fd = ::open(backed(path).c_str(), info->flags & ~O_NOFOLLOW);
    if (fd < 0) return -errno;
    configure(info, fd);
    return 0;
}

int onCreate(const char* path, mode_t mode, fuse_file_info* info) {
    if (const int error = gone()) return -error;
    const int fd = ::open(backed(path).c_str(), info->flags, mode);
    if (fd < 0) return -errno;
    configure(info, fd);
    return 0;
}

int onRead(const char* path, char* buffer, std::size_t size, off_t offset, fuse_file_info* info) {
    if (const int error = gone()) return -error;
    if (settings.failTemporaryReads && named(path, ".velmoria-photos-")) return -EIO;
    if (failing(path)) {
        if (offset >= settings.failFrom) {
            if (named(path, "dropping")) dropped.store(true);
            return -EIO;
        }
        // A request that reaches the failing region gets what comes before it; the next fails.
        size = std::min(size, static_cast<std::size_t>(settings.failFrom - offset));
    }
    if (settings.shrinkAt >= 0 && named(path, "shrinking") &&
        (shrunk.load() || offset + static_cast<off_t>(size) > settings.shrinkAt)) {
        shrunk.store(true);
        if (offset >= settings.shrinkAt) return 0;
        size = std::min(size, static_cast<std::size_t>(settings.shrinkAt - offset));
    }
    const int got =
        result(static_cast<int>(pread(static_cast<int>(info->fh), buffer, size, offset)));
    if (got > 0) throttle(static_cast<std::size_t>(got), settings.readRate);
    return got;
}

// True when the thread is being killed (SIGKILL pending): what ends a share's killable wait.
bool beingKilled(pid_t thread) {
    FILE* status = std::fopen(("/proc/" + std::to_string(thread) + "/status").c_str(), "r");
    if (!status) return true;  // already gone
    char line[256];
    bool killed = false;
    while (std::fgets(line, sizeof line, status)) {
        for (const char* field : {"SigPnd:", "ShdPnd:"}) {
            if (std::strncmp(line, field, std::strlen(field)) != 0) continue;
            const unsigned long long pending =
                std::strtoull(line + std::strlen(field), nullptr, 16);
            killed = killed || (pending & (1ULL << (SIGKILL - 1))) != 0;
        }
    }
    (void)std::fclose(status);
    return killed;
}

// Waits until BACKING.release exists, the first time a temporary file of the tool's gets here;
// false where the wait answers the request's interruption instead.
bool holdFirst(const char* path) {
    if (named(path, ".velmoria-photos-") && !held.exchange(true)) {
        const std::string release = settings.backing + ".release";
        while (access(release.c_str(), F_OK) != 0) {
            if (settings.answerInterrupts && fuse_interrupted() &&
                beingKilled(fuse_get_context()->pid)) {
                return false;
            }
            usleep(10000);
        }
    }
    return true;
}

// Holds the first write to each temporary file until the test releases it (hold-temporary-writes).
void holdEach(const char* path) {
    static std::mutex mutex;  // a holding mount serves requests on several threads
    static std::set<std::string> passed;
    if (!named(path, ".velmoria-photos-")) return;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!passed.insert(path).second) return;
    }
    const std::string release = settings.backing + ".release";
    const std::string marker = settings.backing + ".held";
    if (FILE* held = std::fopen(marker.c_str(), "w")) (void)std::fclose(held);
    while (access(release.c_str(), F_OK) != 0) usleep(10000);
    (void)unlink(marker.c_str());
    (void)unlink(release.c_str());
}

int onWrite(const char* path, const char* buffer, std::size_t size, off_t offset,
            fuse_file_info* info) {
    if (settings.holdTemporaryWrites) holdEach(path);
    if (const int error = gone()) return -error;
    if (settings.holdFirstTemporaryWrite && !holdFirst(path)) return -EINTR;
    if (settings.refuseFirstTemporaryWrite && named(path, ".velmoria-photos-") &&
        !refused.exchange(true)) {
        return -EACCES;
    }
    const int wrote =
        result(static_cast<int>(pwrite(static_cast<int>(info->fh), buffer, size, offset)));
    if (wrote > 0) throttle(static_cast<std::size_t>(wrote), settings.writeRate);
    return wrote;
}

int onRelease(const char*, fuse_file_info* info) {
    return result(close(static_cast<int>(info->fh)));
}

int onFlush(const char* path, fuse_file_info*) {
    // The file exists under its name while its writer waits in close(): the moment a test can
    // stop a run. (Not in the creation or a write, which hold locks that readers of the folder
    // and of the file wait for.)
    if (settings.holdFirstTemporary) holdFirst(path);
    if (settings.failTemporaryClose && named(path, ".velmoria-photos-")) return -EIO;
    return 0;
}

int onRename(const char* from, const char* to, unsigned int flags) {
    if (const int error = gone()) return -error;
    if (flags != 0) return -EINVAL;
    return result(::rename(backed(from).c_str(), backed(to).c_str()));
}

int onReadlink(const char* path, char* buffer, std::size_t size) {
    const ssize_t got = readlink(backed(path).c_str(), buffer, size - 1);
    if (got < 0) return -errno;
    buffer[got] = '\0';
    return 0;
}

int onLink(const char* from, const char* to) {
    if (settings.linkReadOnly) return -EROFS;
    return result(::link(backed(from).c_str(), backed(to).c_str()));
}

int onUnlink(const char* path) {
    if (settings.stallTemporaryUnlinks && named(path, ".velmoria-photos-")) {
        const std::string release = settings.backing + ".release";
        while (access(release.c_str(), F_OK) != 0) usleep(10000);
    }
    return result(::unlink(backed(path).c_str()));
}

int onTruncate(const char* path, off_t length, fuse_file_info*) {
    return result(::truncate(backed(path).c_str(), length));
}

int onChmod(const char* path, mode_t mode, fuse_file_info*) {
    return result(::chmod(backed(path).c_str(), mode));
}

int onUtimens(const char* path, const timespec times[2], fuse_file_info*) {
    if (settings.refuseTimes) return -EPERM;
    return result(utimensat(AT_FDCWD, backed(path).c_str(), times, 0));
}

// The modes that switch behaviours on, by name.
const std::map<std::string, std::vector<bool Settings::*>> SwitchModes = {
    {"direct-io", {&Settings::directIo}},
    {"hold-first-temporary", {&Settings::holdFirstTemporary}},
    {"hold-temporary-writes", {&Settings::holdTemporaryWrites}},
    {"stall-temporary-unlinks", {&Settings::stallTemporaryUnlinks}},
    {"stall-first-temporary-write",
     {&Settings::holdFirstTemporaryWrite, &Settings::answerInterrupts}},
    {"refuse-first-temporary-write", {&Settings::refuseFirstTemporaryWrite}},
    {"refuse-times", {&Settings::refuseTimes}},
    {"link-read-only", {&Settings::linkReadOnly}},
    {"links", {&Settings::links}},
    {"fail-temporary-close", {&Settings::failTemporaryClose}},
    {"fail-temporary-reads", {&Settings::failTemporaryReads}},
    {"ctime-is-mtime", {&Settings::ctimeIsMtime}},
    {"case-insensitive", {&Settings::caseInsensitive}},
    {"one-inode", {&Settings::oneInode}},
    {"list-twice", {&Settings::listTwice}},
    {"unknown-types", {&Settings::unknownTypes}},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        (void)std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT MODE[,MODE...]\n", argv[0]);
        return 2;
    }
    settings.backing = argv[1];
    (void)std::setlocale(LC_CTYPE, "C.UTF-8");  // the case of letters outside ASCII
    const std::string modes = argv[3];
    for (std::size_t start = 0; start <= modes.size();) {
        const std::size_t end = std::min(modes.find(',', start), modes.size());
        const std::string mode = modes.substr(start, end - start);
        const auto number = [&mode](const char* prefix) {
            return std::strtoll(mode.c_str() + std::strlen(prefix), nullptr, 10);
        };
        if (mode.rfind("fail-from=", 0) == 0) {
            settings.failFrom = number("fail-from=");
        } else if (mode.rfind("shrink-at=", 0) == 0) {
            settings.shrinkAt = number("shrink-at=");
        } else if (mode.rfind("fail-with=", 0) == 0) {
            settings.failWith = static_cast<int>(number("fail-with="));
        } else if (mode.rfind("fail-after-opens=", 0) == 0) {
            settings.failAfterOpens = number("fail-after-opens=");
        } else if (mode.rfind("read-rate=", 0) == 0) {
            settings.readRate = number("read-rate=");
        } else if (mode.rfind("write-rate=", 0) == 0) {
            settings.writeRate = number("write-rate=");
        } else if (mode.rfind("list-fails-after=", 0) == 0) {
            settings.listFailsAfter = number("list-fails-after=");
        } else if (const auto flags = SwitchModes.find(mode); flags != SwitchModes.end()) {
            for (bool Settings::*flag : flags->second) settings.*flag = true;
        } else {
            (void)std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], mode.c_str());
            return 2;
        }
        start = end + 1;
    }

    fuse_operations operations = {};
    operations.init = onInit;
    operations.getattr = onGetattr;
    operations.readlink = onReadlink;
    operations.opendir = onOpendir;
    operations.releasedir = onReleasedir;
    operations.readdir = onReaddir;
    operations.open = onOpen;
    operations.create = onCreate;
    operations.read = onRead;
    operations.write = onWrite;
    operations.flush = onFlush;
    operations.release = onRelease;
    operations.rename = onRename;
    operations.unlink = onUnlink;
    if (settings.linkReadOnly || settings.links) operations.link = onLink;
    operations.truncate = onTruncate;
    operations.chmod = onChmod;
    operations.utimens = onUtimens;
    // Foreground; others may use the mount (the tool may run as another user). One thread, but
    // where a creation waits: the other runs must go on meanwhile.
    char foreground[] = "-f";
    char single[] = "-s";
    char options[] = "-oallow_other,default_permissions";
    char* fuseArgv[] = {argv[0], foreground, options, argv[2], single, nullptr};
    const bool holds = settings.holdFirstTemporary || settings.holdFirstTemporaryWrite ||
                       settings.holdTemporaryWrites;
    return fuse_main(holds ? 4 : 5, fuseArgv, &operations, nullptr);
}
