#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "app/console.h"
#include "fileio/ending_signals_linux.h"

namespace velmoria {

namespace {

// While the pause has the terminal in raw mode, a signal that ends the run must give the terminal
// back as it was, and a run continued after a stop (the shell took the terminal back meanwhile)
// must take the pause's mode again. The handlers find both modes only here: this is the console's
// one piece of process-wide mutable state, written before the handlers are installed.
struct PauseModes {
    termios saved;  // the terminal as the run found it
    termios raw;    // the pause's
};
PauseModes pauseModes;

void restoreAndEnd(int signal) {
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &pauseModes.saved);
    (void)::signal(signal, SIG_DFL);
    (void)raise(signal);
}

void retakeAfterStop(int) {
    // Only in the foreground: a background process that sets the mode is stopped again.
    const int savedErrno = errno;
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        (void)tcsetattr(STDIN_FILENO, TCSANOW, &pauseModes.raw);
    }
    errno = savedErrno;
}

// Installs restoreAndEnd for every signal that ends the run (ISIG is off, so Ctrl-C arrives as
// a key; the rest can still be sent or raised) for the pause's duration; what was there before
// comes back after.
class TerminalGuard {
  public:
    TerminalGuard() {
        struct sigaction action = {};
        action.sa_handler = restoreAndEnd;
        sigfillset(&action.sa_mask);
        for (std::size_t i = 0; i < Count; ++i) {
            (void)sigaction(EndingSignals[i], &action, &previous_[i]);
            // An ignored signal does not end the run, so it stays ignored.
            if (previous_[i].sa_handler == SIG_IGN) {
                (void)sigaction(EndingSignals[i], &previous_[i], nullptr);
            }
        }
        for (int signal = SIGRTMIN; signal <= SIGRTMAX && realtime_ < MaxRealtime; ++signal) {
            (void)sigaction(signal, &action, &previousRealtime_[realtime_++]);
        }
        struct sigaction continued = {};
        continued.sa_handler = retakeAfterStop;
        continued.sa_flags = SA_RESTART;
        sigfillset(&continued.sa_mask);
        (void)sigaction(SIGCONT, &continued, &previousContinue_);
    }
    TerminalGuard(const TerminalGuard&) = delete;
    TerminalGuard& operator=(const TerminalGuard&) = delete;
    ~TerminalGuard() {
        for (std::size_t i = 0; i < Count; ++i) {
            (void)sigaction(EndingSignals[i], &previous_[i], nullptr);
        }
        for (int i = 0; i < realtime_; ++i) {
            (void)sigaction(SIGRTMIN + i, &previousRealtime_[i], nullptr);
        }
        (void)sigaction(SIGCONT, &previousContinue_, nullptr);
    }

  private:
    static constexpr std::size_t Count = sizeof EndingSignals / sizeof EndingSignals[0];
    static constexpr int MaxRealtime = 64;
    struct sigaction previous_[Count] = {};
    struct sigaction previousRealtime_[MaxRealtime] = {};
    struct sigaction previousContinue_ = {};
    int realtime_ = 0;
};

// Reads one key; a terminal that its launcher left non-blocking is waited on all the same.
void readKey() {
    char key = 0;
    for (;;) {
        if (read(STDIN_FILENO, &key, 1) >= 0) return;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            pollfd input = {STDIN_FILENO, POLLIN, 0};
            if (poll(&input, 1, -1) < 0 && errno != EINTR) return;
        } else if (errno != EINTR) {
            return;
        }
    }
}

}  // namespace

void prepareProcess() {
    (void)signal(SIGPIPE, SIG_IGN);
    (void)signal(SIGXFSZ, SIG_IGN);
}

bool stopRequested() { return false; }
int stoppedStatus() { return 128 + SIGINT; }

bool isTerminal(Stream stream) {
    return isatty(stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO) != 0;
}

ConsoleSession::ConsoleSession() = default;
ConsoleSession::~ConsoleSession() = default;

void pauseBeforeExit() {
    // A run in the background (`velmoria-photos DIR &`) must not stop on the terminal, and one
    // whose report goes to a file or a pipe (`velmoria-photos DIR | head -1`) has no prompt to see.
    if (!isatty(STDIN_FILENO) || tcgetpgrp(STDIN_FILENO) != getpgrp()) return;
    if (!isTerminal(Stream::Output)) return;
    termios saved = {};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    std::cout << "Press any key to continue . . ." << std::flush;
    // One key, unechoed, without Enter. Ctrl-C counts as a key too.
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    pauseModes.saved = saved;
    pauseModes.raw = raw;
    {
        const TerminalGuard guard;
        if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
            readKey();
            // The rest of a key's escape sequence must not reach the shell.
            tcflush(STDIN_FILENO, TCIFLUSH);
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        }
    }
    std::cout << std::endl;
}

std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace velmoria
