#pragma once

#include <atomic>
#include <cstdint>

// The live mapped views, for the handler of faults inside them (SIGBUS on Linux,
// EXCEPTION_IN_PAGE_ERROR on Windows), which run_signals installs. A fault handler can find them
// nowhere else, so this table is process-wide mutable state. Everything in it is lock-free, so
// the handler may use it, in whichever thread faults.
namespace velmoria::guarded {

struct View {
    std::atomic<std::uintptr_t> begin{0};
    std::atomic<std::uintptr_t> end{0};
    std::atomic<std::intptr_t> file{0};  // whose length tells a shortened file from a read error
    std::atomic<std::uintptr_t> retriedAddress{0};
    std::atomic<bool> readFailed{false};
    std::atomic<bool> zeroed{false};   // the view was replaced by zero pages
    std::atomic<bool> claimed{false};  // the slot is some view's, maybe not yet published
};

// Registers a view; nullptr when the table is full (that view then goes unguarded).
View* add(const void* begin, const void* end, std::intptr_t file);
// The view that holds address, or nullptr.
View* find(std::uintptr_t address);
void remove(View* view);

enum class Fault { Retry, Vanished, ReadError };

// The current length when it cannot be learnt (a share that dropped takes the length query with
// the read): no evidence that the file was shortened.
constexpr std::uint64_t UnknownLength = UINT64_MAX;

// What a fault at address means, given the file's current length. When the file no longer
// reaches the address, its bytes vanished with a shortened file. When it still does, or its
// length is unknown, the read is retried once (a file shortened and grown back reads again), and
// a second fault there is a read error, which is recorded in the view.
Fault judge(View& view, std::uintptr_t address, std::uint64_t currentLength);

// Called by the fault handler with the faulting address: true when it lies in a view and has
// been mended (retried, or zero pages put in place of the rest of the view, so that the bytes
// read as 0 and the read goes on). It takes no lock and allocates nothing: on Linux it makes
// plain system calls only (fstat, mmap; mmap is not on POSIX's list of async-signal-safe calls,
// but Linux's takes no lock of the process's). One implementation per platform, beside the
// mapping.
bool mend(std::uintptr_t address);

}  // namespace velmoria::guarded
