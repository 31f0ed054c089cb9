// The run's signals on Linux, all of them set here, once, by install():
//
// - SIGPIPE and SIGXFSZ are ignored, so that a report reader that went away (a closed pipe) or a
//   file size limit fails a write, which the run reports, instead of ending the run.
// - Every other signal whose default action ends the run, but for the faults below, is blocked
//   in every thread for the whole run and taken by one signal thread (sigwaitinfo). At any
//   moment, converting, writing or pausing, that thread gives back what a Restorer holds (the
//   terminal's mode during the pause), removes the registered temporary file from a child
//   process, given half a second since the removal may wait on a stalled share (the child
//   finishes it once the share answers; were it never to, the next run removes what is left),
//   and raises the signal again with its default action. That ends the whole run at
//   once, even a thread stuck in a write on a stalled share (NFS, CIFS), which only a fatal
//   signal ends. The signal thread takes SIGCONT too, to call the Restorer's resumed.
// - The faults (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS) arrive in the thread
//   that caused them and cannot wait for another, so each has a handler in whichever thread takes
//   it (the main thread, where another program sends one). SIGBUS first lets the mapped views
//   mend a fault of theirs (a file shortened under a view, a read error). Otherwise the handler
//   gives back what the Restorer holds, removes the temporary file and ends the run by the
//   signal, or passes it on to the handler that was there before (a sanitizer's).
// - A signal that the run's parent left ignored or blocked, or that another handler already
//   takes, is left as it is, at every moment, the pause included; of the faults, one the parent
//   left ignored stays ignored where another program sends it, and the handler before is called.
// The signal thread and the handlers find what they need only in `state` below: the process's
// one piece of mutable state for signals, which only this file touches.

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "fileio/guarded_views.h"
#include "fileio/signal_removal.h"
#include "platform/run_signals.h"

namespace velmoria::signals {

namespace {

constexpr int FaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS};
// Those whose default action ends the run, but for the faults and the two that are ignored; the
// real-time signals, SIGRTMIN to SIGRTMAX, end it too. Linux's list: SIGSTKFLT and SIGPWR are
// its own.
constexpr int EndingSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1,  SIGUSR2,
                                 SIGPROF, SIGVTALRM, SIGXCPU, SIGIO,   SIGPWR,  SIGSTKFLT};
constexpr auto HalfASecond = std::chrono::milliseconds(500);

struct State {
    sigset_t routed = {};  // set by install(), before the signal thread starts
    // Likewise: what each fault did before, to pass it on to.
    struct sigaction previousFault[std::size(FaultSignals)] = {};
    // Guards the fields below between the main thread and the signal thread. The fault handlers
    // run on the main thread (or interrupt it) and take no lock: they read the atomics alone.
    std::mutex mutex;
    bool ending = false;  // the signal thread is ending the run: nothing may go on
    std::atomic<Restorer::Action> restore{nullptr};
    std::atomic<Restorer::Action> resumed{nullptr};
    std::atomic<void*> context{nullptr};
};
State state;

void giveBack() {
    if (const Restorer::Action restore = state.restore.exchange(nullptr)) {
        restore(state.context.load());
    }
}

[[noreturn]] void endBy(int signal) {
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    (void)sigaction(signal, &byDefault, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    (void)pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    (void)raise(signal);
    _exit(128 + signal);  // not reached: the default action of every signal here ends the run
}

// The run is ending on another thread: this one neither goes on nor returns.
[[noreturn]] void waitForTheEnd(std::unique_lock<std::mutex>& lock) {
    lock.unlock();
    for (;;) (void)pause();
}

bool startThread(void* (*body)(void*)) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    constexpr std::size_t StackBytes = std::size_t{128} * 1024;
    (void)pthread_attr_setstacksize(&attributes, StackBytes);
    (void)pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread = {};
    const bool started = pthread_create(&thread, &attributes, body, nullptr) == 0;
    (void)pthread_attr_destroy(&attributes);
    return started;
}

[[noreturn]] void endRun(int signal) {
    {
        const std::lock_guard<std::mutex> lock(state.mutex);
        state.ending = true;
        giveBack();
    }
    if (signal_removal::endRun()) {
        // The removal may wait on a stalled share, where no signal ends the wait, and a process
        // cannot finish ending while one of its threads waits there: a child process of its own
        // removes the file, given half a second. What it has not done by then it finishes once
        // the share answers, after the run has ended; were the share never to answer, the next
        // run removes the file once it is too old to be a live run's.
        const pid_t child = fork();
        if (child == 0) {
            signal_removal::removeRegistered();
            _exit(0);
        }
        if (child < 0) signal_removal::removeRegistered();  // no process to spare: here, then
        const auto giveUp = std::chrono::steady_clock::now() + HalfASecond;
        while (child > 0 && waitpid(child, nullptr, WNOHANG) == 0 &&
               std::chrono::steady_clock::now() < giveUp) {
            constexpr timespec TenMilliseconds = {0, 10'000'000};
            (void)nanosleep(&TenMilliseconds, nullptr);
        }
    }
    endBy(signal);
}

void* takeSignals(void*) {
    for (;;) {
        const int signal = sigwaitinfo(&state.routed, nullptr);
        if (signal < 0) continue;
        if (signal != SIGCONT) endRun(signal);
        const std::lock_guard<std::mutex> lock(state.mutex);
        if (const Restorer::Action resumed = state.resumed.load()) resumed(state.context.load());
    }
}

void onFault(int signal, siginfo_t* info, void* context) {
    if (signal == SIGBUS) {
        // Only faults the kernel raised carry an address; a SIGBUS sent by kill() is never a
        // view's. The mending calls may set errno under the code we interrupted.
        const int savedErrno = errno;
        const bool mended =
            info->si_code > 0 && guarded::mend(reinterpret_cast<std::uintptr_t>(info->si_addr));
        errno = savedErrno;
        if (mended) return;
    }
    const auto index = static_cast<std::size_t>(
        std::find(std::begin(FaultSignals), std::end(FaultSignals), signal) -
        std::begin(FaultSignals));
    const struct sigaction& previous = state.previousFault[index];
    // One that another program sends where the run's parent ignores it stays ignored.
    if (previous.sa_handler == SIG_IGN && info->si_code <= 0) return;
    giveBack();
    signal_removal::removeRegistered();
    // Whoever handled it before (a sanitizer) ends the run its own way.
    if ((previous.sa_flags & SA_SIGINFO) != 0) {
        previous.sa_sigaction(signal, info, context);
        return;
    }
    if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
        return;
    }
    // Raised again with the default action, it is delivered once the handler returns (it stays
    // blocked until then): a fault then happens again, and ends the run.
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    (void)sigaction(signal, &byDefault, nullptr);
    (void)raise(signal);
}

}  // namespace

void install() {
    static bool installed = false;  // main's thread alone calls this
    if (installed) return;
    installed = true;
    sigset_t mask;
    (void)pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    const auto leftAlone = [&mask](int signal) {
        struct sigaction current = {};
        return sigismember(&mask, signal) == 1 || sigaction(signal, nullptr, &current) != 0 ||
               current.sa_handler != SIG_DFL || (current.sa_flags & SA_SIGINFO) != 0;
    };

    (void)signal(SIGPIPE, SIG_IGN);
    (void)signal(SIGXFSZ, SIG_IGN);

    struct sigaction fault = {};
    fault.sa_sigaction = onFault;
    fault.sa_flags = SA_SIGINFO;
    sigfillset(&fault.sa_mask);
    for (std::size_t i = 0; i < std::size(FaultSignals); ++i) {
        if (sigismember(&mask, FaultSignals[i]) != 1) {
            (void)sigaction(FaultSignals[i], &fault, &state.previousFault[i]);
        }
    }

    sigemptyset(&state.routed);
    for (const int signal : EndingSignals) {
        if (!leftAlone(signal)) sigaddset(&state.routed, signal);
    }
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) {
        if (!leftAlone(signal)) sigaddset(&state.routed, signal);
    }
    if (sigismember(&mask, SIGCONT) != 1) sigaddset(&state.routed, SIGCONT);

    // The signal thread blocks everything, so that a fault sent by another program goes to the
    // main thread's handler; the main thread, and every thread it starts, blocks what the signal
    // thread takes. Without the thread, those signals stay blocked: the run cannot be ended by
    // them.
    sigset_t all;
    sigfillset(&all);
    (void)pthread_sigmask(SIG_SETMASK, &all, nullptr);
    (void)startThread(takeSignals);
    sigset_t running = mask;
    for (int signal = 1; signal < NSIG; ++signal) {
        if (sigismember(&state.routed, signal) == 1) sigaddset(&running, signal);
    }
    (void)pthread_sigmask(SIG_SETMASK, &running, nullptr);
}

// A signal ends the run itself, at once (above): no stop between photos is ever asked for, and no
// closing console waits for the run's end. The driver asks all the same, as on Windows.
bool stopRequested() { return false; }
int stoppedStatus() { return 128 + SIGINT; }
void runOver() {}

Restorer::Restorer(Action restore, Action resumed, void* context) {
    const std::lock_guard<std::mutex> lock(state.mutex);
    state.context.store(context);
    state.resumed.store(resumed);
    state.restore.store(restore);
}

Restorer::~Restorer() {
    std::unique_lock<std::mutex> lock(state.mutex);
    if (state.ending) waitForTheEnd(lock);
    state.restore.store(nullptr);
    state.resumed.store(nullptr);
    state.context.store(nullptr);
}

}  // namespace velmoria::signals
