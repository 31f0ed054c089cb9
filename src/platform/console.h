#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/run_signals.h"

// The console side of a run, one implementation file per platform.
namespace velmoria {

// The command line's arguments, the program's name first, in UTF-8: main's own on Linux; on
// Windows read from the UTF-16 command line the system holds (see console_win.cpp).
std::vector<std::string> commandLine(int argc, char** argv);

// The folder that the command line's argument names, as the report names it. On Windows a bare
// drive ("Y:") means that drive's current folder, which joining would turn into its root;
// everything else is the argument itself.
std::string resolveFolder(const std::string& argument);

// For the run's length: makes the console show file names as the program sees them, and gives
// the console back as it found it when the run ends, however it ends.
class ConsoleSession {
  public:
    ConsoleSession();
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;
    ~ConsoleSession();  // NOLINT(performance-trivially-destructible): not on Windows

  private:
    // Windows: the console's output code page as the run found it, or 0 where it was not changed,
    // and the Restorer that gives it back if the console is closed.
    [[maybe_unused]] unsigned savedCodePage_ = 0;
    std::optional<signals::Restorer> restorer_;
};

enum class Stream { Output, Errors };

// True when the stream is a terminal (on Windows a console), where control characters act.
bool isTerminal(Stream stream);

// Waits for a key press when standard input is the terminal (on Windows the console) the run is
// in the foreground of, and standard output shows the prompt there; returns at once otherwise,
// so that a pipe or a file never holds it and nobody waits on a prompt that cannot be seen.
void pauseBeforeExit();

}  // namespace velmoria
