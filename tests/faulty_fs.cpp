// A FUSE file system for the tests: it passes a backing folder through, and misbehaves the way
// real file systems do.
//
//   faulty_fs BACKING MOUNTPOINT direct-io       every file is opened with direct I/O, so that
//                                                 the kernel refuses to map it (ENODEV)
//   faulty_fs BACKING MOUNTPOINT fail-from=N     reads at offset N or beyond of files whose names
//                                                 start with "failing" return EIO, as a failing
//                                                 disk or a dropped share does
//
// It runs in the foreground until SIGTERM, and unmounts then.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Settings {
    std::string backing;
    bool directIo = false;
    long long failFrom = -1;
};

Settings settings;  // read by the callbacks, which libfuse gives no context of ours

std::string backed(const char* path) { return settings.backing + path; }

bool failing(const char* path) {
    const char* name = std::strrchr(path, '/');
    return settings.failFrom >= 0 && name && std::strncmp(name + 1, "failing", 7) == 0;
}

int result(int value) { return value < 0 ? -errno : value; }

void* onInit(fuse_conn_info* connection, fuse_config* config) {
    // One page a request, so that a failing region fails only the pages inside it.
    connection->max_readahead = 4096;
    config->kernel_cache = 0;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
    config->negative_timeout = 0;
    config->use_ino = 1;
    return nullptr;
}

int onGetattr(const char* path, struct stat* status, fuse_file_info*) {
    return result(lstat(backed(path).c_str(), status));
}

int onReaddir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
              fuse_readdir_flags) {
    DIR* dir = opendir(backed(path).c_str());
    if (!dir) return -errno;
    // cppcheck-suppress readdirCalled ; one thread, one stream
    while (const dirent* entry = ::readdir(dir)) {
        struct stat status = {};
        status.st_ino = entry->d_ino;
        status.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &status, 0, static_cast<fuse_fill_dir_flags>(0))) break;
    }
    closedir(dir);
    return 0;
}

void configure(fuse_file_info* info, int fd) {
    info->fh = static_cast<std::uint64_t>(fd);
    info->direct_io = settings.directIo ? 1 : 0;
    info->keep_cache = 0;
}

int onOpen(const char* path, fuse_file_info* info) {
    const int fd = ::open(backed(path).c_str(), info->flags & ~O_NOFOLLOW);
    if (fd < 0) return -errno;
    configure(info, fd);
    return 0;
}

int onCreate(const char* path, mode_t mode, fuse_file_info* info) {
    const int fd = ::open(backed(path).c_str(), info->flags, mode);
    if (fd < 0) return -errno;
    configure(info, fd);
    return 0;
}

int onRead(const char* path, char* buffer, std::size_t size, off_t offset, fuse_file_info* info) {
    if (failing(path) && offset >= settings.failFrom) return -EIO;
    return result(static_cast<int>(pread(static_cast<int>(info->fh), buffer, size, offset)));
}

int onWrite(const char*, const char* buffer, std::size_t size, off_t offset, fuse_file_info* info) {
    return result(static_cast<int>(pwrite(static_cast<int>(info->fh), buffer, size, offset)));
}

int onRelease(const char*, fuse_file_info* info) {
    return result(close(static_cast<int>(info->fh)));
}

int onFlush(const char*, fuse_file_info*) { return 0; }

int onRename(const char* from, const char* to, unsigned int flags) {
    if (flags != 0) return -EINVAL;
    return result(::rename(backed(from).c_str(), backed(to).c_str()));
}

int onUnlink(const char* path) { return result(::unlink(backed(path).c_str())); }

int onTruncate(const char* path, off_t length, fuse_file_info*) {
    return result(::truncate(backed(path).c_str(), length));
}

int onChmod(const char* path, mode_t mode, fuse_file_info*) {
    return result(::chmod(backed(path).c_str(), mode));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        (void)std::fprintf(stderr, "usage: %s BACKING MOUNTPOINT direct-io|fail-from=N\n", argv[0]);
        return 2;
    }
    settings.backing = argv[1];
    const std::string mode = argv[3];
    if (mode == "direct-io") {
        settings.directIo = true;
    } else if (mode.rfind("fail-from=", 0) == 0) {
        settings.failFrom = std::strtoll(mode.c_str() + 10, nullptr, 10);
    } else {
        (void)std::fprintf(stderr, "%s: unknown mode %s\n", argv[0], argv[3]);
        return 2;
    }

    fuse_operations operations = {};
    operations.init = onInit;
    operations.getattr = onGetattr;
    operations.readdir = onReaddir;
    operations.open = onOpen;
    operations.create = onCreate;
    operations.read = onRead;
    operations.write = onWrite;
    operations.flush = onFlush;
    operations.release = onRelease;
    operations.rename = onRename;
    operations.unlink = onUnlink;
    operations.truncate = onTruncate;
    operations.chmod = onChmod;
    // Foreground, one thread; others may use the mount (the tool may run as another user).
    char foreground[] = "-f";
    char single[] = "-s";
    char options[] = "-oallow_other,default_permissions";
    char* fuseArgv[] = {argv[0], foreground, single, options, argv[2], nullptr};
    return fuse_main(5, fuseArgv, &operations, nullptr);
}
