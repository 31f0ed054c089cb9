/*
 * Splits a Windows command line into arguments, and turns an argument list into an Invocation. The
 * splitter walks the line once with a single index: first the program's name by its own rule, then
 * one argument a turn, resolving quotes and backslashes on the way. The parser skips the name and
 * answers a malformed list with a default Invocation, whose asks is Usage, so that nothing
 * half-read is returned.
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
        if (at >= line.size()) break;
        std::string argument;
        bool quoted = false;
        // A blank ends the argument only outside quotes; an unclosed quote runs to the end of the
        // line.
        while (at < line.size() && (quoted || !isBlank(line[at]))) {
            if (line[at] == '"') {
                quoted = !quoted;
                ++at;
            } else if (line[at] == '\\') {
                std::size_t backslashes = 0;
                for (; at < line.size() && line[at] == '\\'; ++at) ++backslashes;
                const bool beforeQuote = at < line.size() && line[at] == '"';
                // One backslash before a quote gives 1, two give 1, three give 2. The quote itself
                // is left for the next turn, which flips quoted.
                argument.append(beforeQuote ? (backslashes + 1) / 2 : backslashes, '\\');
            } else {
                argument += line[at++];
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

namespace {

// A count of jobs, or 0 where the text is none.
unsigned jobsIn(const std::string& text) {
    // Three digits at most keep the count below 1,000, so it cannot overflow: 004 is 4, 0004 is
    // refused.
    if (text.empty() || text.size() > 3) return 0;
    unsigned count = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        count = count * 10 + static_cast<unsigned>(c - '0');
    }
    return count <= MaxJobs ? count : 0;
}

}  // namespace

Invocation parseArguments(const std::vector<std::string>& arguments) {
    Invocation invocation;
    if (arguments.size() == 2 && arguments[1] == "--version") {
        invocation.asks = Invocation::Asks::Version;
        return invocation;
    }
    if (arguments.size() == 2 && arguments[1] == "--help") {
        invocation.asks = Invocation::Asks::Help;
        return invocation;
    }
    // Kept apart from the folder's text, since an empty argument counts as a folder too.
    bool haveFolder = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string count;
        // The bare -j is tested before its prefix form below, which would read an empty count from
        // it.
        if (argument == "-j" || argument == "--jobs") {
            if (i + 1 == arguments.size()) return Invocation{};
            count = arguments[++i];
        } else if (argument.rfind("--jobs=", 0) == 0) {
            count = argument.substr(7);
        } else if (argument.rfind("-j", 0) == 0) {
            count = argument.substr(2);
        } else {
            // Answered only alone: beside anything else they are no folder either.
            if (haveFolder || argument == "--help" || argument == "--version") return Invocation{};
            invocation.folder = argument;
            haveFolder = true;
            continue;
        }
        // An accepted count is never 0, so a second option is caught here.
        if (invocation.jobs != 0) return Invocation{};
        invocation.jobs = jobsIn(count);
        if (invocation.jobs == 0) return Invocation{};
    }
    if (!haveFolder) return Invocation{};
    invocation.asks = Invocation::Asks::Convert;
    return invocation;
}

}  // namespace velmoria
