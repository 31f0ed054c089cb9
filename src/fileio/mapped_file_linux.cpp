#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <new>
#include <thread>

#include "fileio/guarded_views.h"
#include "fileio/mapped_file.h"

namespace velmoria {

namespace {

// Faults in our views. POSIX cannot keep other processes from shortening a file we have mapped,
// and a read that the file system fails (EIO) cannot be refused in advance; either raises SIGBUS
// at the read. The handler maps zero pages over the rest of the view, so the bytes read as 0 and
// the read goes on, and the view records whether that was a read error. Faults outside our views
// go to the previous handler. The previous action and the page size are process-wide, as the
// handler is, and set once, before it is installed.
struct sigaction previousSigbusAction;
std::uintptr_t pageSize = 4096;

bool zeroRest(guarded::View& view, std::uintptr_t address) {
    const std::uintptr_t page = address & ~(pageSize - 1);
    void* at = reinterpret_cast<void*>(page);  // NOLINT(performance-no-int-to-ptr)
    constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
    // The zero pages live as long as the view, which the destructor unmaps whole.
    // cppcheck-suppress invalidFunctionArg ; anonymous maps take descriptor -1
    void* zeros = mmap(at, view.end.load() - page, PROT_READ, flags, -1, 0);
    return zeros != MAP_FAILED;  // cppcheck-suppress memleak
}

// True when the fault at address is one of our views' and has been dealt with.
bool handledInView(std::uintptr_t address) {
    guarded::View* view = guarded::find(address);
    if (!view) return false;
    struct stat status = {};
    const auto fd = static_cast<int>(view->file.load());
    const std::uint64_t length = fstat(fd, &status) == 0
                                     ? static_cast<std::uint64_t>(status.st_size)
                                     : guarded::UnknownLength;
    if (guarded::judge(*view, address, length) == guarded::Fault::Retry) return true;
    return zeroRest(*view, address);
}

void onSigbus(int signal, siginfo_t* info, void* context) {
    // Only faults the kernel raised carry an address; a SIGBUS sent by kill() is never ours.
    const auto address = info->si_code > 0 ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    // fstat and mmap may set errno under the code we interrupted.
    const int savedErrno = errno;
    const bool handled = handledInView(address);
    errno = savedErrno;
    if (handled) return;
    if (previousSigbusAction.sa_flags & SA_SIGINFO) {
        previousSigbusAction.sa_sigaction(signal, info, context);
    } else if (previousSigbusAction.sa_handler != SIG_DFL &&
               previousSigbusAction.sa_handler != SIG_IGN) {
        previousSigbusAction.sa_handler(signal);
    } else {
        // Not ours: end as the default action would. The signal stays blocked until we return.
        (void)sigaction(SIGBUS, &previousSigbusAction, nullptr);
        (void)raise(signal);
    }
}

bool installSigbusHandler() {
    pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action = {};
    action.sa_sigaction = onSigbus;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return sigaction(SIGBUS, &action, &previousSigbusAction) == 0;
}

guarded::View* guard(const void* begin, const void* end, int fd) {
    static const bool installed = installSigbusHandler();
    return installed ? guarded::add(begin, end, fd) : nullptr;
}

// Reads the whole file, up to length bytes, and returns how many bytes came before a read error,
// or length when there was none. Every byte not read is 0: a file shorter by now leaves zeros,
// as a read error does.
std::size_t readWhole(int fd, std::uint8_t* bytes, std::size_t length) {
    std::size_t done = 0;
    bool failed = false;
    while (done < length) {
        const ssize_t got = pread(fd, bytes + done, length - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed = true;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    std::fill(bytes + done, bytes + length, std::uint8_t{0});
    return failed ? done : length;
}

// The bytes that tell whether a file is a photo at all.
constexpr std::size_t HeaderBytes = 4;

// Opens path for reading without ever waiting on a FIFO or a device. A file under a lease (Samba
// oplocks, NFS delegations) refuses a non-blocking open while the open breaks the lease: it is
// asked again until the holder lets go, which the kernel forces within its lease-break time.
int openForReading(const char* path) {
    constexpr auto LeaseWait = std::chrono::seconds(60);
    const auto giveUp = std::chrono::steady_clock::now() + LeaseWait;
    for (;;) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0 || (errno != EINTR && errno != EWOULDBLOCK)) return fd;
        if (errno == EWOULDBLOCK) {
            if (std::chrono::steady_clock::now() > giveUp) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
}

}  // namespace

MappedFile::MappedFile(const char* path)
    : fileHandle_(-1),
      mappingHandle_(-1),
      viewBegin_(nullptr),
      viewEnd_(nullptr),
      size_(0),
      sizeHigh_(0) {
    // Non-blocking, so that opening a FIFO or a device that slipped in cannot wait; the kind is
    // then checked on the open descriptor, which no rename can swap.
    const int fd = openForReading(path);
    if (fd < 0) throwOpenError(path, static_cast<unsigned long>(errno));
    fileHandle_ = fd;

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

    void* view = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        int error = errno;
        // Some file systems (FUSE with direct I/O, some network ones) cannot map files they can
        // read: serve such a file from a copy of its start, which holds all of a photo's pixels
        // however long its tail, so that memory stays bounded.
        if (error == ENODEV) {
            const std::size_t copied = std::min<std::size_t>(length, MaxCopiedBytes);
            copy_.reset(new (std::nothrow) std::uint8_t[copied]);
            // A file whose header cannot be read cannot be judged: it is passed over like one
            // that cannot be opened. A photo whose later bytes cannot be read is a read error.
            const std::size_t read = copy_ ? readWhole(fd, copy_.get(), copied) : 0;
            if (copy_ && read >= std::min(copied, HeaderBytes)) {
                copyFailed_ = read < copied;
                size_ = static_cast<std::uint32_t>(copied);
                viewBegin_ = copy_.get();
                viewEnd_ = viewBegin_ + copied;
                return;
            }
            error = copy_ ? 0 : ENOMEM;
        }
        close(fd);
        throwOpenError(path, static_cast<unsigned long>(error));
    }
    viewBegin_ = static_cast<const std::uint8_t*>(view);
    viewEnd_ = viewBegin_ + length;
    guard_ = guard(viewBegin_, viewEnd_, fd);
    // Map the first pages in one call rather than one fault each: a photo is read whole, while
    // of a large file that is not one only the first bytes are. Older kernels lack the advice.
    constexpr std::size_t PopulatedBytes = std::size_t{256} * 1024;
    (void)madvise(view, std::min(length, PopulatedBytes), MADV_POPULATE_READ);
}

MappedFile::~MappedFile() {
    if (!copy_) {
        guarded::remove(guard_);
        munmap(const_cast<std::uint8_t*>(viewBegin_),
               static_cast<std::size_t>(viewEnd_ - viewBegin_));
    }
    if (fileHandle_ >= 0) close(static_cast<int>(fileHandle_));
}

bool MappedFile::readFailed() const {
    if (copy_) return copyFailed_;
    return guard_ && guard_->readFailed.load();
}

}  // namespace velmoria
