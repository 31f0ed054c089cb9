#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "fileio/mapped_file.h"

namespace velmoria {

namespace {

// Vanished pages. POSIX cannot keep other processes from shortening a file we have mapped; a read
// of a page past the new end then raises SIGBUS. The handler below maps zero pages over the rest
// of the view that faulted, so the vanished bytes read as 0, as past-the-end bytes do, and the
// read is retried. The live views are the one piece of process-wide mutable state, because a
// signal handler can find them nowhere else; faults outside them go to the previous handler.
constexpr std::size_t MaxGuardedViews = 64;

struct GuardedView {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
};

GuardedView guardedViews[MaxGuardedViews];
struct sigaction previousSigbusAction;
std::uintptr_t pageSize = 4096;

void onSigbus(int signal, siginfo_t* info, void* context) {
    // Only faults the kernel raised carry an address; a SIGBUS sent by kill() is never ours.
    const auto address = info->si_code > 0 ? reinterpret_cast<std::uintptr_t>(info->si_addr) : 0;
    for (const GuardedView& view : guardedViews) {
        const std::uintptr_t begin = view.begin.load(std::memory_order_relaxed);
        const std::uintptr_t end = view.end.load(std::memory_order_relaxed);
        if (begin != 0 && begin <= address && address < end) {
            const std::uintptr_t page = address & ~(pageSize - 1);
            void* at = reinterpret_cast<void*>(page);  // NOLINT(performance-no-int-to-ptr)
            constexpr int flags = MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED;
            // cppcheck-suppress invalidFunctionArg ; anonymous maps take descriptor -1
            void* zeros = mmap(at, end - page, PROT_READ, flags, -1, 0);
            if (zeros != MAP_FAILED) return;
            break;
        }
    }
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

void guard(const void* begin, const void* end) {
    static const bool installed = installSigbusHandler();
    if (!installed) return;
    for (GuardedView& view : guardedViews) {
        if (view.begin.load(std::memory_order_relaxed) == 0) {
            view.end.store(reinterpret_cast<std::uintptr_t>(end), std::memory_order_relaxed);
            view.begin.store(reinterpret_cast<std::uintptr_t>(begin), std::memory_order_relaxed);
            return;
        }
    }
    // More live views than slots: the ones beyond go unguarded.
}

void unguard(const void* begin) {
    for (GuardedView& view : guardedViews) {
        if (view.begin.load(std::memory_order_relaxed) == reinterpret_cast<std::uintptr_t>(begin)) {
            view.begin.store(0, std::memory_order_relaxed);
            view.end.store(0, std::memory_order_relaxed);
            return;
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
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throwOpenError(path);
    fileHandle_ = fd;

    struct stat status = {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size <= 0 ||
        static_cast<std::uint64_t>(status.st_size) > SIZE_MAX) {
        close(fd);
        throwOpenError(path);
    }
    const auto length = static_cast<std::uint64_t>(status.st_size);
    size_ = static_cast<std::uint32_t>(length);
    sizeHigh_ = static_cast<std::uint32_t>(length >> 32);

    void* view = mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_SHARED, fd, 0);
    if (view == MAP_FAILED) {
        close(fd);
        throwOpenError(path);
    }
    viewBegin_ = static_cast<const std::uint8_t*>(view);
    viewEnd_ = viewBegin_ + length;
    guard(viewBegin_, viewEnd_);
    // Map the first pages in one call rather than one fault each: a photo is read whole, while
    // of a large file that is not one only the first bytes are. Older kernels lack the advice.
    constexpr std::uint64_t PopulatedBytes = std::uint64_t{256} * 1024;
    (void)madvise(view, static_cast<std::size_t>(std::min(length, PopulatedBytes)),
                  MADV_POPULATE_READ);
}

MappedFile::~MappedFile() {
    unguard(viewBegin_);
    munmap(const_cast<std::uint8_t*>(viewBegin_), static_cast<std::size_t>(viewEnd_ - viewBegin_));
    if (fileHandle_ >= 0) close(static_cast<int>(fileHandle_));
}

}  // namespace velmoria
