#pragma once

#include <cstdint>
#include <functional>
#include <string>

// The one named temporary file that a signal ending the run must remove, registered by the
// writer and removed by the process layer's signal path (platform/run_signals_linux.cpp). Linux
// only: on Windows the file is marked for deletion instead, which the system carries out however
// the run ends. The registry's state is the process's, since a signal handler can find it
// nowhere else.
namespace velmoria::signal_removal {

// One registration, known by a token, so that one writer's clean-up never drops another's.
class Registration {
  public:
    Registration() = default;
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    ~Registration() { forget(); }

    // Registers name in the folder (a descriptor) as this run's, then calls make, which creates
    // the file at that name. From before the call until forget(), a signal that ends the run
    // removes it: no moment leaves the name behind. Returns what make returns, with its errno.
    // Once the run is ending, neither calls make nor returns. Where make may put another's file
    // at the name for a while (an exchange of names, and the look at what came out), a signal
    // that outlasts the wait for make leaves the name as it is, to the next run, whose clean-up
    // never removes a photo.
    enum class During { OursAlone, MayHoldAnothers };
    bool create(std::intptr_t folder, const std::string& name, const std::function<bool()>& make,
                During during = During::OursAlone);

    // The name no longer holds this run's file: it took the picture's name, or was removed
    // (removed first, so that a signal between the two removes it again, harmlessly, rather
    // than not at all). Forgets only this registration, never another's.
    void forget();

  private:
    std::uint64_t token_ = 0;  // 0 where it holds none
};

// For the signal path, on the thread that ends the run: from now on no registration is made or
// forgotten, and a creation in progress is waited for (half a second at most, since it may wait
// on a stalled share; it removes what it made once it returns). True where a file is registered.
bool endRun();

// Removes the registered file, if any, once. Async-signal-safe, as the fault handlers need.
void removeRegistered();

}  // namespace velmoria::signal_removal
