#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <new>
#include <thread>

#include "fileio/exception.h"
#include "fileio/guarded_views.h"
#include "fileio/mapped_file.h"

namespace velmoria {

namespace guarded {

// POSIX cannot keep other processes from shortening a file we have mapped, and a read that the
// file system fails (EIO) cannot be refused in advance; either raises SIGBUS at the read, which
// run_signals hands here. Zero pages go over the rest of the view, so the bytes read as 0.
bool mend(std::uintptr_t address) {
    View* view = find(address);
    if (!view) return false;
    struct stat status = {};
    const auto fd = static_cast<int>(view->file.load());
    const std::uint64_t length =
        fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : UnknownLength;
    if (judge(*view, address, length) == Fault::Retry) return true;
    const std::uintptr_t pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t page = address & ~(pageSize - 1);
    void* at = reinterpret_cast<void*>(page);  // NOLINT(performance-no-int-to-ptr)
    constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
    // The zero pages live as long as the view, which the destructor unmaps whole.
    // cppcheck-suppress invalidFunctionArg ; anonymous maps take descriptor -1
    void* zeros = mmap(at, view->end.load() - page, PROT_READ, flags, -1, 0);
    return zeros != MAP_FAILED;  // cppcheck-suppress memleak
}

}  // namespace guarded

namespace {

// Reads the file's bytes from `from` up to length; returns 0, or the error that cut the read
// short. Every byte not read is 0: a file shorter by now leaves zeros, as a read error does.
int readRange(int fd, std::uint8_t* bytes, std::size_t from, std::size_t length) {
    std::size_t done = from;
    int error = 0;
    while (done < length) {
        const ssize_t got = pread(fd, bytes + done, length - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) error = errno;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    std::fill(bytes + done, bytes + length, std::uint8_t{0});
    return error;
}

// Opens name in folder for reading without ever waiting on a FIFO or a device. A file under a
// lease (Samba oplocks, NFS delegations) refuses a non-blocking open while the open breaks the
// lease: it is asked again until the holder lets go, which the kernel forces within its
// lease-break time.
int openForReading(int folder, const char* name) {
    constexpr auto LeaseWait = std::chrono::seconds(60);
    const auto giveUp = std::chrono::steady_clock::now() + LeaseWait;
    for (;;) {
        const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0 || (errno != EINTR && errno != EWOULDBLOCK)) return fd;
        if (errno == EWOULDBLOCK) {
            if (std::chrono::steady_clock::now() > giveUp) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

void MappedFile::open(std::intptr_t folder, const std::string& name, const std::string& path,
                      std::uint32_t wanted, Access access) {
    // Non-blocking, so that opening a FIFO or a device that slipped in cannot wait; the kind is
    // then checked on the open descriptor, which no rename can swap.
    const int fd = openForReading(static_cast<int>(folder), name.c_str());
    if (fd < 0) throwOpenError(path, static_cast<unsigned long>(errno));

    struct stat status = {};
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        throwOpenError(path, static_cast<unsigned long>(error));
    }
    if (!S_ISREG(status.st_mode) || status.st_size <= 0 ||
        !canHold(static_cast<std::uint64_t>(status.st_size))) {
        close(fd);
        throwOpenError(path);
    }
    const auto length = static_cast<std::size_t>(status.st_size);
    size_ = static_cast<std::uint32_t>(length);

    void* view =
        access == Access::Read ? MAP_FAILED : mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (access == Access::Read || (view == MAP_FAILED && errno == ENODEV)) {
        // Read, not mapped: asked for, or the file system (FUSE with direct I/O, some network
        // ones) cannot map files it can read. A copy of what the caller reads of it, so that
        // memory stays bounded however long the file; a read error in it is recorded, as in a
        // view. Asked for, only the first page at once.
        copyLength_ = static_cast<std::uint32_t>(std::min<std::size_t>(length, wanted));
        copy_.reset(new (std::nothrow) std::uint8_t[copyLength_]);
        if (copy_) {
            constexpr std::uint32_t Page = 4096;
            fileHandle_ = fd;
            viewBegin_ = copy_.get();
            viewEnd_ = viewBegin_ + copyLength_;
            size_ = access == Access::Read ? std::min(copyLength_, Page) : copyLength_;
            copyError_ = readRange(fd, copy_.get(), 0, size_);
            return;
        }
        errno = ENOMEM;
    }
    if (view == MAP_FAILED) {
        const int error = errno;
        close(fd);
        throwOpenError(path, static_cast<unsigned long>(error));
    }
    fileHandle_ = fd;
    viewBegin_ = static_cast<const std::uint8_t*>(view);
    viewEnd_ = viewBegin_ + length;
    guard_ = guarded::add(viewBegin_, viewEnd_, fd);
    // Map what the caller reads in one call rather than one fault a page. Older kernels lack the
    // advice.
    (void)madvise(view, std::min<std::size_t>(length, wanted), MADV_POPULATE_READ);
}

void MappedFile::readAhead(std::uint32_t count) {
    // A view has its wanted bytes already; a copy that was asked for reads them now.
    const std::uint32_t upTo = std::min(copyLength_, count);
    if (!copy_ || upTo <= size_ || copyError_ != 0) return;
    copyError_ = readRange(static_cast<int>(fileHandle_), copy_.get(), size_, upTo);
    size_ = upTo;
}

MappedFile::~MappedFile() {
    if (!copy_) {
        guarded::remove(guard_);
        munmap(const_cast<std::uint8_t*>(viewBegin_),
               static_cast<std::size_t>(viewEnd_ - viewBegin_));
    }
    if (fileHandle_ >= 0) close(static_cast<int>(fileHandle_));
}

std::string MappedFile::readFailure() const {
    if (copy_) return copyError_ != 0 ? systemWords(static_cast<unsigned long>(copyError_)) : "";
    // A read error in a view is always the file system's failure to read (SIGBUS).
    return guard_ && guard_->readFailed.load() ? systemWords(EIO) : "";
}

}  // namespace velmoria
