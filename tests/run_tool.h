#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The built executable, run as a user would run it: the same cases for both platforms, each
// platform's way of starting a process in run_tool_linux.cpp and run_tool_win.cpp.
namespace velmoria::testing {

struct ToolRun {
    std::string all;    // all that standard output received
    std::string out;    // the report: all of it up to its last empty line
    std::string pause;  // what came after it: the pause's prompt, where there was one
    std::string err;
    int status = -1;  // the exit status (its low 8 bits), or -1 if it did not exit normally
    int signal = 0;   // the signal that ended it, if one did (Linux)
    long peakMemoryKiB = 0;
};

struct ToolOptions {
    std::string workingDirectory;   // empty: the test's own
    bool unwritableStdout = false;  // standard output closed (Linux) or read-only (Windows)
    bool stdoutReaderGone = false;  // standard output a pipe whose reader has closed it
    // Linux only:
    bool closeStdin = false;              // otherwise standard input is /dev/null
    std::uint64_t fileSizeLimit = 0;      // bytes; 0: none
    std::uint64_t openFileLimit = 0;      // 0: inherited
    std::uint64_t addressSpaceLimit = 0;  // bytes; 0: none
    bool asNobody = false;                // when run as root: as the unprivileged user nobody
    std::string stdoutPath;               // standard output goes to this file instead of run.out
    bool ownPidNamespace = false;      // run as process 1 of a PID namespace of its own (root only)
    int signalAfterMs = 0;             // SIGTERM this long after the start, when not 0
    int signalSent = SIGTERM;          // the signal it is (Linux: SIGKILL in its place)
    std::function<void(int)> onStart;  // called with the process id once it runs (both)
    // Windows only:
    bool inputPipeLeftOpen = false;  // standard input a pipe that nobody writes or closes
    std::string commandLine;         // the exact command line (UTF-8), in place of args
};

// What ends a line of the report ("\n", or "\r\n" on Windows), and what joins a folder and a
// name in it.
// Arrays, so that they are set before any string that is made of them.
extern const char LineEnd[];
extern const char Separator[];

// The built executable, or the one that VELMORIA_PHOTOS_EXE names.
std::string toolPath();

// What every run prints first.
extern const std::string Banner;

// The usage text, for a program started as programName.
std::string usage(const std::string& programName);

// The report of one photo converted and saved.
std::string converted(const std::string& name, const std::string& outputPath);

// True when errors is exactly line, then a line with its reason: "velmoria-photos: " and the
// system's words, whatever they are on this platform, but never those of an error that was none
// ("Success") or that the system could not name. Lines end with LineEnd.
bool failsWithAReason(const std::string& errors, const std::string& line);

// The report's blocks, the banner taken off, in any order.
std::multiset<std::string> blocks(const std::string& report);

// The names in a folder, "." and ".." aside (UTF-8).
std::set<std::string> namesIn(const std::string& directory);

// Fails the run (status -1) if the tool has not ended within a minute.
ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options = {});

// The same for another program (a path, or a name to find on PATH), valgrind say.
ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const ToolOptions& options = {});

}  // namespace velmoria::testing
