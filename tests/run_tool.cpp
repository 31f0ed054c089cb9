/*
 * Builds the texts that tests expect from the tool and takes its real output apart to compare with
 * them. A test calls runTool, which picks the executable through toolPath and leaves the process
 * itself to the platform's runProgram. LineEnd, set per platform as well, ends the lines built and
 * matched here.
 */
#include "run_tool.h"

#include <cstdlib>
#include <filesystem>

#include "test_support.h"

namespace velmoria::testing {

std::string toolPath() {
    // Another build of the tool (the self-contained release, say) can be tested in its place.
    const char* other = std::getenv("VELMORIA_PHOTOS_EXE");
    // A variable that is set but empty counts as not set.
    return other && *other ? other : VELMORIA_PHOTOS_EXE;
}

const std::string Banner = std::string("Velmoria saved photos converter.") + LineEnd + LineEnd;

std::string usage(const std::string& programName) {
    return std::string(
               "It converts the photos only visible in game in bmp. Copy images in a folder "
               "and run the program.") +
           LineEnd + "Usage: " + programName + " directory path without last \"\\\". " + LineEnd +
           "For current directory, use \".\"." + LineEnd;
}

// Ends with an empty line, so that the text compares equal to one block as blocks() cuts them.
std::string converted(const std::string& name, const std::string& outputPath) {
    return "Converting filename: " + name + LineEnd + " done. Saved to file: " + outputPath +
           LineEnd + LineEnd;
}

bool failsWithAReason(const std::string& errors, const std::string& line) {
    const std::string start = line + LineEnd + "velmoria-photos: ";
    const std::string end = LineEnd;
    // The size test comes first: it demands at least one character of reason and keeps the
    // subtractions after it from wrapping below zero. The last test wants the first line end after
    // start to be the final one, so a second line of reason fails.
    if (errors.size() <= start.size() + end.size() || errors.compare(0, start.size(), start) != 0 ||
        errors.compare(errors.size() - end.size(), end.size(), end) != 0 ||
        errors.find(LineEnd, start.size()) != errors.size() - end.size()) {
        return false;
    }
    // The words of an error that was none, or that the system could not name, are no reason.
    const std::string reason =
        errors.substr(start.size(), errors.size() - start.size() - end.size());
    for (const char* none : {"Success", "The operation completed successfully", "No error",
                             "Unknown error", "system error"}) {
        // Only the beginning is compared, so "Unknown error 999" is refused too.
        if (reason.rfind(none, 0) == 0) return false;
    }
    return true;
}

// A report that does not start with the banner is split whole.
std::multiset<std::string> blocks(const std::string& report) {
    return reportBlocks(report.substr(report.rfind(Banner, 0) == 0 ? Banner.size() : 0), LineEnd);
}

std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::u8path(directory))) {
        names.insert(entry.path().filename().u8string());
    }
    return names;
}

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options) {
    return runProgram(toolPath(), args, options);
}

}  // namespace velmoria::testing
