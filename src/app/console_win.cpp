#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <cstdlib>

#include "app/console.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

namespace {

// What the console control handler needs, which the system calls on a thread of its own with no
// context of ours: the console side's one piece of process-wide state, set up before the handler
// is installed.
struct ControlState {
    UINT savedOutputCodePage = 0;   // the console's code page as the run found it; 0: unchanged
    std::atomic<bool> stop{false};  // the user asked the run to stop
    HANDLE stopped = nullptr;       // set once the run is over
};
ControlState control;

void restoreCodePage() {
    if (control.savedOutputCodePage != 0) SetConsoleOutputCP(control.savedOutputCodePage);
}

BOOL WINAPI onConsoleControl(DWORD event) {
    control.stop = true;
    // Ctrl-C and Ctrl-Break: the run stops after the photo in hand.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The console closing, a log-off, a shutdown: the system ends the process once this returns,
    // and waits five seconds at most; the photo in hand is finished first.
    if (control.stopped) WaitForSingleObject(control.stopped, 4000);
    restoreCodePage();
    return FALSE;
}

}  // namespace

// No signal ends a Windows run on a closed pipe or a size limit: the write fails, and is reported.
void prepareProcess() {}

bool stopRequested() { return control.stop.load(); }

// As the system's own handler ends a process on Ctrl-C.
int stoppedStatus() { return static_cast<int>(STATUS_CONTROL_C_EXIT); }

ConsoleSession::ConsoleSession() {
    control.stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The embedded manifest makes UTF-8 the process code page, so that the narrow strings hold
    // any file name; the console must show names in the same code page while the run lasts.
    const UINT current = GetConsoleOutputCP();
    if (GetACP() == CP_UTF8 && current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        control.savedOutputCodePage = current;
    }
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

ConsoleSession::~ConsoleSession() {
    restoreCodePage();
    control.savedOutputCodePage = 0;
    if (control.stopped) {
        SetEvent(control.stopped);
        CloseHandle(control.stopped);
        control.stopped = nullptr;
    }
}

void pauseBeforeExit() {
    // The command interpreter's own prompt and wait, so that a window opened by dropping a
    // folder on the program stays until the user has read it; only at a console, since pause
    // would wait for ever on a pipe that stays open.
    DWORD mode = 0;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode)) return;
    if (!isTerminal(Stream::Output)) return;  // the prompt would go to a file or a pipe
    (void)std::system("pause");
}

bool isTerminal(Stream stream) {
    DWORD mode = 0;
    const DWORD handle = stream == Stream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
    return GetConsoleMode(GetStdHandle(handle), &mode) != 0;
}

std::vector<std::string> commandLine(int argc, char** argv) {
    // https://learn.microsoft.com/en-us/windows/win32/api/shellapi/nf-shellapi-commandlinetoargvw
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(wide::toUtf8(wide[i]));
    LocalFree(wide);
    return arguments;
}

}  // namespace velmoria
