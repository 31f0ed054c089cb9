#pragma once

#include <cstdint>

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

}  // namespace velmoria::signals
