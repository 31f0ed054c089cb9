#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "fileio/signal_removal.h"

namespace velmoria::signal_removal {

namespace {

constexpr std::size_t NameCapacity = 256;

// Guarded by mutex between the writer and the signal thread; the fault handlers take no lock and
// read the atomic alone.
struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool ending = false;           // the signal thread is ending the run: nothing may go on
    bool creating = false;         // the writer is in the call that creates its temporary file
    bool mayHoldAnothers = false;  // and that call may put another's file at the name meanwhile
    std::atomic<bool> registered{false};  // folder and name hold the temporary file to remove
    std::uint64_t token = 0;              // which Registration made them
    std::uint64_t lastToken = 0;
    int folder = -1;
    char name[NameCapacity] = {};
};
State state;

// The run is ending on another thread: this one neither goes on nor returns.
[[noreturn]] void waitForTheEnd(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    for (;;) (void)pause();
}

}  // namespace

void removeRegistered() {
    if (state.registered.exchange(false)) (void)unlinkat(state.folder, state.name, 0);
}

bool endRun() {
    std::unique_lock<std::mutex> lock(state.mutex);
    state.ending = true;
    const bool made = state.changed.wait_for(lock, std::chrono::milliseconds(500),
                                             [] { return !state.creating; });
    if (!made && state.mayHoldAnothers) state.registered.store(false);
    return state.registered.load();
}

bool Registration::create(std::intptr_t folder, const std::string& name,
                          const std::function<bool()>& make, During during) {
    if (name.size() >= NameCapacity) return false;
    {
        std::unique_lock<std::mutex> lock(state.mutex);
        if (state.ending) waitForTheEnd(lock);
        state.registered.store(false);
        token_ = ++state.lastToken;
        state.token = token_;
        state.folder = static_cast<int>(folder);
        std::copy(name.begin(), name.end(), state.name);
        state.name[name.size()] = '\0';
        state.registered.store(true);
        state.creating = true;
        state.mayHoldAnothers = during == During::MayHoldAnothers;
    }
    const bool made = make();
    const int error = errno;  // make's, for the caller
    std::unique_lock<std::mutex> lock(state.mutex);
    state.creating = false;
    if (!made) state.registered.store(false);  // what is there, if anything, is not ours
    if (state.ending) {
        removeRegistered();
        state.changed.notify_all();
        waitForTheEnd(lock);
    }
    errno = error;
    return made;
}

void Registration::forget() {
    std::unique_lock<std::mutex> lock(state.mutex);
    if (state.ending) waitForTheEnd(lock);
    if (token_ != 0 && state.token == token_) state.registered.store(false);
    token_ = 0;
}

}  // namespace velmoria::signal_removal
