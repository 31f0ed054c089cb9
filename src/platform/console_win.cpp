#include <windows.h>

#include <cstdlib>

#include "fileio/wide_path_win.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/run_signals.h"

namespace velmoria {

namespace {

void restoreCodePage(void* saved) {
    const unsigned page = *static_cast<const unsigned*>(saved);
    if (page != 0) SetConsoleOutputCP(page);
}

}  // namespace

// The report's bytes are UTF-8 on every version of Windows (names are converted from UTF-16 by
// the program itself), so the console shows them in UTF-8 whenever it is a console; the
// manifest's UTF-8 process code page, which Windows 10 1903 and later honour, is not needed for
// that. The code page is given back when the run ends, and by run_signals if the console closes.
// https://learn.microsoft.com/en-us/windows/apps/design/globalizing/use-utf8-code-page
ConsoleSession::ConsoleSession() {
    const UINT current = GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        savedCodePage_ = current;
    }
    restorer_.emplace(restoreCodePage, nullptr, &savedCodePage_);
}

ConsoleSession::~ConsoleSession() {
    restorer_.reset();
    restoreCodePage(&savedCodePage_);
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

std::string resolveFolder(const std::string& argument) {
    const bool bareDrive =
        argument.size() == 2 && argument[1] == ':' &&
        ((argument[0] >= 'A' && argument[0] <= 'Z') || (argument[0] >= 'a' && argument[0] <= 'z'));
    if (!bareDrive) return argument;
    std::string folder =
        wide::toUtf8(wide::fullPath(std::wstring(argument.begin(), argument.end())).c_str());
    // A drive's root comes with its separator, which joining adds again.
    if (folder.size() > 2 && folder.back() == '\\') folder.pop_back();
    return folder;
}

std::vector<std::string> commandLine(int, char**) {
    // The UTF-16 command line the system holds, converted as names from the listing are, so
    // that a name the UTF-8 code page cannot carry (a lone surrogate) is kept.
    return splitCommandLine(wide::toUtf8(GetCommandLineW()));
}

}  // namespace velmoria
