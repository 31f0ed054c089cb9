#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "platform/console.h"
#include "platform/run_signals.h"

namespace velmoria {

namespace {

// The terminal's modes for the pause, which run_signals gives back if a signal ends the run
// during it, or takes again when a run stopped meanwhile (the shell took the terminal back) is
// continued.
struct PauseModes {
    termios saved;  // the terminal as the run found it
    termios raw;    // the pause's
};

void restoreSaved(void* modes) {
    (void)tcsetattr(STDIN_FILENO, TCSANOW, &static_cast<PauseModes*>(modes)->saved);
}

void retakeRaw(void* modes) {
    // Only in the foreground: a background process that sets the mode is stopped again.
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        (void)tcsetattr(STDIN_FILENO, TCSANOW, &static_cast<PauseModes*>(modes)->raw);
    }
}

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
    PauseModes modes = {saved, saved};
    modes.raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    modes.raw.c_cc[VMIN] = 1;
    modes.raw.c_cc[VTIME] = 0;
    {
        const signals::Restorer restorer(restoreSaved, retakeRaw, &modes);
        if (tcsetattr(STDIN_FILENO, TCSANOW, &modes.raw) == 0) {
            readKey();
            // The rest of a key's escape sequence must not reach the shell.
            tcflush(STDIN_FILENO, TCIFLUSH);
            tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        }
    }
    std::cout << std::endl;
}

std::vector<std::string> commandLine(int argc, char** argv) { return {argv, argv + argc}; }

std::string resolveFolder(const std::string& argument) { return argument; }

}  // namespace velmoria
