#include <windows.h>

#include <cstdlib>

#include "app/console.h"

namespace velmoria {

// No signal ends a Windows run on a closed pipe or a size limit: the write fails, and is reported.
void prepareProcess() {}

void prepareConsole() {
    // The embedded manifest makes UTF-8 the process code page, so that the narrow calls take
    // any file name; the console must show names in the same code page.
    if (GetACP() == CP_UTF8) SetConsoleOutputCP(CP_UTF8);
}

void pauseBeforeExit() {
    // The command interpreter's own prompt and wait, so that a window opened by dropping a
    // folder on the program stays until the user has read it.
    (void)std::system("pause");
}

}  // namespace velmoria
