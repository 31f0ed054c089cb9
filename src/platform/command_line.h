#pragma once

#include <string>
#include <vector>

namespace velmoria {

// A Windows command line (in UTF-8) split into its arguments, the program's name first, as the
// C runtime and CommandLineToArgvW split it, but for one case: backslashes followed by a double
// quote. Explorer and cmd's completion quote what they pass, and a folder may end in a backslash
// ("D:\", "C:\My Photos\"), which the usual rule reads as an escaped, literal quote, merging the
// rest of the line into the argument. A double quote is never part of a Windows path, so here
// every double quote opens or closes a quoted part; an odd run of backslashes before one keeps
// its last backslash, an even run is halved as the usual rule halves it.
// https://learn.microsoft.com/en-us/cpp/c-language/parsing-c-command-line-arguments
std::vector<std::string> splitCommandLine(const std::string& line);

// What the arguments after the program's name ask for. --version and --help are answered only
// alone; otherwise one folder, and at most one -j N (also -jN, --jobs N, --jobs=N, as make,
// ninja and ripgrep take it), in either order. Anything else (no folder, two, a count that is no
// whole number from 1 to MaxJobs) is asked with the usage text. Every other argument is a
// folder, whatever it starts with; one named like the option is reached as ./-j.
struct Invocation {
    enum class Asks { Convert, Version, Help, Usage };
    Asks asks = Asks::Usage;
    std::string folder;
    unsigned jobs = 0;  // the threads that make pictures; 0: one a usable core
};
constexpr unsigned MaxJobs = 256;
Invocation parseArguments(const std::vector<std::string>& arguments);

}  // namespace velmoria
