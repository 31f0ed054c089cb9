#pragma once

#include <sys/resource.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace velmoria::testing {

// The built executable, run as a user would run it.
struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or -1 if it did not exit normally
    int signal = 0;   // the signal that ended it, if one did
    long peakMemoryKiB = 0;
};

struct ToolOptions {
    std::string workingDirectory;  // empty: the test's own
    bool closeStdin = false;       // otherwise standard input is /dev/null
    rlim_t fileSizeLimit = RLIM_INFINITY;
    rlim_t openFileLimit = 0;  // 0: inherited
    bool asNobody = false;     // when run as root: as the unprivileged user nobody
    rlim_t addressSpaceLimit = RLIM_INFINITY;
    std::string stdoutPath;         // standard output goes to this file instead of run.out
    bool closeStdout = false;       // standard output closed
    bool stdoutReaderGone = false;  // standard output a pipe whose reader has closed it
    bool ownPidNamespace = false;   // run as process 1 of a PID namespace of its own (root only)
    int signalAfterMs = 0;          // SIGTERM this long after the start, when not 0
    std::function<void(pid_t)> onStart;  // called with the process id once it runs
};

// The built executable, or the one that VELMORIA_PHOTOS_EXE names.
std::string toolPath();

// What every run prints first.
extern const std::string Banner;

// The report of one photo converted and saved.
std::string converted(const std::string& name, const std::string& outputPath);

// The names in a folder, "." and ".." aside.
std::set<std::string> namesIn(const std::string& directory);

// Fails the run (status -1) if the tool has not ended within a minute.
ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options = {});

// The same for another program (a path, or a name to find on PATH), valgrind say.
ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const ToolOptions& options = {});

}  // namespace velmoria::testing
