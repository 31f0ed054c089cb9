/*
 * A single index moves forward through the line, first past the program's name, then past one
 * argument per turn of the outer loop. In arguments, a quote is dropped and only switches whether
 * blanks separate. An unclosed quote runs to the line's end.
 */
#include "platform/command_line.h"

namespace velmoria {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> splitCommandLine(const std::string& line) {
    std::vector<std::string> arguments;
    std::size_t at = 0;
    // The program's name: up to the closing quote where it starts with one, else up to a blank;
    // backslashes are never special in it.
    std::string name;
    if (at < line.size() && line[at] == '"') {
        for (++at; at < line.size() && line[at] != '"'; ++at) name += line[at];
        if (at < line.size()) ++at;
    } else {
        for (; at < line.size() && !isBlank(line[at]); ++at) name += line[at];
    }
    arguments.push_back(name);
    for (;;) {
        while (at < line.size() && isBlank(line[at])) ++at;
        // Tested after skipping blanks, so trailing ones add no empty argument, while a bare ""
        // still does.
        if (at >= line.size()) break;
        std::string argument;
        bool quoted = false;
        while (at < line.size() && (quoted || !isBlank(line[at]))) {
            if (line[at] == '"') {
                quoted = !quoted;
                ++at;
            } else if (line[at] == '\\') {
                std::size_t backslashes = 0;
                for (; at < line.size() && line[at] == '\\'; ++at) ++backslashes;
                const bool beforeQuote = at < line.size() && line[at] == '"';
                // Rounds up: 1 gives 1, 2 gives 1, 3 gives 2. The quote stays unread, for the next
                // pass to toggle quoted.
                argument.append(beforeQuote ? (backslashes + 1) / 2 : backslashes, '\\');
            } else {
                argument += line[at++];
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

}  // namespace velmoria
