// The run's console events and faults on Windows, all set here, once, by install():
//
// - Ctrl-C and Ctrl-Break ask the run to stop (stopRequested): the driver stops between photos,
//   so that the save in hand is finished, and the run ends with STATUS_CONTROL_C_EXIT.
// - Closing the console, logging off or shutting down ask the same; the system ends the process
//   once the handler returns, and waits five seconds at most: the handler waits up to four for
//   the run to finish its work (runOver), gives back what the Restorer holds (the console's code
//   page) and returns.
// - A fault in a mapped view (EXCEPTION_IN_PAGE_ERROR, and under Wine a read access violation in
//   a file a Linux program shortened) is mended by the views (guarded::mend); every other
//   exception goes on to the next handler.
// - A temporary file needs no removal on a signal: it is marked for deletion, which the system
//   carries out however the process ends (the file layer's signal_removal is Linux's alone).
// The console control handler runs on a thread of the system's with no context of ours: what it
// needs is in `state`, which lives as long as the process. Its event is made once and never
// closed, so that the handler never waits on a handle that is gone.

#include <windows.h>

#include <atomic>
#include <mutex>

#include "fileio/guarded_views.h"
#include "platform/run_signals.h"

namespace velmoria::signals {

namespace {

struct State {
    std::atomic<bool> stop{false};  // the user asked the run to stop
    HANDLE over = nullptr;          // set once the run's work is over
    std::mutex mutex;               // guards the Restorer's fields against the handler
    Restorer::Action restore = nullptr;
    void* context = nullptr;
};
State state;

void giveBack() {
    const std::lock_guard<std::mutex> lock(state.mutex);
    if (state.restore) state.restore(state.context);
}

BOOL WINAPI onConsoleControl(DWORD event) {
    state.stop = true;
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    if (state.over) WaitForSingleObject(state.over, 4000);
    giveBack();
    return FALSE;
}

LONG CALLBACK onException(EXCEPTION_POINTERS* pointers) {
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    const bool pageError = record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR;
    const bool readViolation = record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
    if (!(pageError || readViolation) || record->NumberParameters < 2 ||
        (readViolation && record->ExceptionInformation[0] != 0)) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    const auto address = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
    return guarded::mend(address) ? EXCEPTION_CONTINUE_EXECUTION : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install() {
    static bool installed = false;  // main's thread alone calls this
    if (installed) return;
    installed = true;
    state.over = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    (void)AddVectoredExceptionHandler(1, onException);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool stopRequested() { return state.stop.load(); }

// As the system's own handler ends a process on Ctrl-C.
int stoppedStatus() { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

void runOver() {
    if (state.over) SetEvent(state.over);
}

Restorer::Restorer(Action restore, Action /*resumed: no stop and continue here*/, void* context) {
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.restore = restore;
    state.context = context;
}

Restorer::~Restorer() {
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.restore = nullptr;
    state.context = nullptr;
}

}  // namespace velmoria::signals
