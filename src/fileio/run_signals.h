#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Every disposition of a run's signals (Linux), and of its console events and faults (Windows),
// set once and described in one implementation file per platform: what ends the run, what each
// signal does at each moment, and which thread takes it. Nothing else in the program installs a
// handler or changes a signal mask.
namespace velmoria::signals {

// Call first in main, before anything else runs.
void install();

// True once the user has asked the run to stop: on Windows by Ctrl-C, Ctrl-Break or closing the
// console (on Linux a signal ends the run itself, so never). The driver then stops between
// photos, so that the save in hand is finished, and ends with stoppedStatus().
bool stopRequested();
int stoppedStatus();

// The run has finished its work: Windows' closing console no longer waits for it.
void runOver();

// For its life, what must be given back if the run is ended (the terminal's mode during the
// pause, the console's code page): restore(context) is called once, on whichever thread ends the
// run, possibly in a signal handler, so it may make only async-signal-safe calls. resumed, where
// given, is called when a run that was stopped (Ctrl-Z) is continued. One at a time.
class Restorer {
  public:
    using Action = void (*)(void* context);
    Restorer(Action restore, Action resumed, void* context);
    Restorer(const Restorer&) = delete;
    Restorer& operator=(const Restorer&) = delete;
    ~Restorer();
};

// The one named temporary file that a signal ending the run removes before the run ends: the
// last one registered, known by a token, so that one object never drops another's. On Windows
// the file is marked for deletion instead, and this only makes it.
class TemporaryFile {
  public:
    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { forget(); }

    // Registers name in the folder (a descriptor) as this run's, then calls make, which creates
    // the file at that name. From before the call until forget(), a signal that ends the run
    // removes it: no moment leaves the name behind. Returns what make returns. Once the run is
    // ending, neither calls make nor returns.
    bool create(std::intptr_t folder, const std::string& name, const std::function<bool()>& make);

    // The name no longer holds this run's file: it took the picture's name, or was removed
    // (removed first, so that a signal between the two removes it again, harmlessly, rather
    // than not at all). Forgets only this object's own registration, never another's.
    void forget();

  private:
    std::uint64_t token_ = 0;  // this object's registration; 0 where it holds none
};

}  // namespace velmoria::signals
