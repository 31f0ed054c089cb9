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

}  // namespace velmoria
