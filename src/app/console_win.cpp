#include <windows.h>

#include <cstdlib>

#include "app/console.h"

namespace velmoria {

namespace {

// The console's output code page as the run found it, for the control handler, which gets no
// context of ours: the console side's one piece of process-wide state, written before the
// handler is installed. 0: nothing to give back.
UINT savedOutputCodePage = 0;

// Ctrl-C, Ctrl-Break and the console closing end the run; the console gets its code page back
// first, and the system's own handler then ends the process.
BOOL WINAPI restoreCodePage(DWORD) {
    if (savedOutputCodePage != 0) SetConsoleOutputCP(savedOutputCodePage);
    return FALSE;
}

}  // namespace

// No signal ends a Windows run on a closed pipe or a size limit: the write fails, and is reported.
void prepareProcess() {}

ConsoleSession::ConsoleSession() {
    // The embedded manifest makes UTF-8 the process code page, so that the narrow calls take
    // any file name; the console must show names in the same code page while the run lasts.
    const UINT current = GetConsoleOutputCP();
    if (GetACP() != CP_UTF8 || current == 0 || current == CP_UTF8) return;
    savedOutputCodePage = current;
    SetConsoleCtrlHandler(restoreCodePage, TRUE);
    if (!SetConsoleOutputCP(CP_UTF8)) savedOutputCodePage = 0;
}

ConsoleSession::~ConsoleSession() {
    if (savedOutputCodePage == 0) return;
    SetConsoleOutputCP(savedOutputCodePage);
    SetConsoleCtrlHandler(restoreCodePage, FALSE);
    savedOutputCodePage = 0;
}

void pauseBeforeExit() {
    // The command interpreter's own prompt and wait, so that a window opened by dropping a
    // folder on the program stays until the user has read it; only at a console, since pause
    // would wait for ever on a pipe that stays open.
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
    (void)std::system("pause");
}

}  // namespace velmoria
