#pragma once

#include <sys/resource.h>

#include <set>
#include <string>
#include <vector>

namespace velmoria::testing {

// The built executable, run as a user would run it.
struct ToolRun {
    std::string out;
    std::string err;
    int status = -1;  // the exit status, or -1 if it did not exit normally
    long peakMemoryKiB = 0;
};

struct ToolOptions {
    std::string workingDirectory;  // empty: the test's own
    bool closeStdin = false;       // otherwise standard input is /dev/null
    rlim_t fileSizeLimit = RLIM_INFINITY;
    rlim_t openFileLimit = 0;  // 0: inherited
    bool asNobody = false;     // when run as root: as the unprivileged user nobody
};

std::string toolPath();

// What every run prints first.
extern const std::string Banner;

// The report of one photo converted and saved.
std::string converted(const std::string& name, const std::string& outputPath);

// The names in a folder, "." and ".." aside.
std::set<std::string> namesIn(const std::string& directory);

// Fails the run (status -1) if the tool has not ended within a minute.
ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options = {});

}  // namespace velmoria::testing
