/*
 * Checks the splitter and the argument parser separately, each with a table of cases run in one
 * loop. The first table holds whole command lines, mostly as raw strings so that backslashes and
 * quotes stand as they do in the line, and compares the full list, program's name included. The
 * second starts from arguments already split, so its results do not depend on the splitter.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoria {
namespace {

TEST(CommandLineTest, EachDroppedFolderIsOneArgumentAsThePlayerDroppedIt) {
    struct Case {
        const char* line;  // exactly as Explorer, cmd or a program builds it
        std::vector<std::string> arguments;
    };
    // Both quoted rows ending in a backslash give the same folder: one backslash before the
    // closing quote is kept, two are halved to one. In C:\a\\b no quote follows, so both stay. The
    // empty line still gives one argument, since the name is added even when empty.
    const std::vector<Case> cases = {
        {R"("C:\Games\velmoria-photos.exe" "D:\")", {R"(C:\Games\velmoria-photos.exe)", R"(D:\)"}},
        {R"(velmoria-photos.exe "C:\My Photos\")", {"velmoria-photos.exe", R"(C:\My Photos\)"}},
        // Two dropped drive roots are two folders, which is the usage text's case.
        {R"(v.exe "D:\" "E:\")", {"v.exe", R"(D:\)", R"(E:\)"}},
        // As they always were read.
        {R"(v.exe D:\)", {"v.exe", R"(D:\)"}},
        {R"(v.exe "C:\My Photos")", {"v.exe", R"(C:\My Photos)"}},
        {R"(v.exe "C:\My Photos\\")", {"v.exe", R"(C:\My Photos\)"}},
        {R"(v.exe C:\a\\b  .)", {"v.exe", R"(C:\a\\b)", "."}},
        {R"(v.exe "")", {"v.exe", ""}},
        {R"(v.exe Z:\with" "blank)", {"v.exe", R"(Z:\with blank)"}},
        {"v.exe\t\"\xf0\x9f\x93\xb7 shots\" ", {"v.exe", "\xf0\x9f\x93\xb7 shots"}},
        {R"("C:\Program Files\v.exe")", {R"(C:\Program Files\v.exe)"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitCommandLine(c.line), c.arguments) << c.line;
    }
}

TEST(CommandLineTest, ArgumentsAskForAFolderOnSomeJobsOrAnAnswer) {
    using Asks = Invocation::Asks;
    struct Case {
        std::vector<std::string> arguments;  // after the program's name
        std::string folder;
        Asks asks;
        unsigned jobs;
    };
    // The bad counts fail at different tests: 257 exceeds MaxJobs, 0 is what jobsIn gives for no
    // count, four and -1 hold a character that is no digit, and the empty one stops at the length
    // test.
    const Case cases[] = {
        {{"photos"}, "photos", Asks::Convert, 0},
        {{"-j", "4", "photos"}, "photos", Asks::Convert, 4},
        {{"photos", "-j", "4"}, "photos", Asks::Convert, 4},
        {{"-j4", "photos"}, "photos", Asks::Convert, 4},
        {{"--jobs", "12", "photos"}, "photos", Asks::Convert, 12},
        {{"--jobs=1", "photos"}, "photos", Asks::Convert, 1},
        {{"-j", "256", "photos"}, "photos", Asks::Convert, 256},
        {{"./-j"}, "./-j", Asks::Convert, 0},
        {{"-x"}, "-x", Asks::Convert, 0},  // no option of ours: a folder, as ever
        {{"--version"}, "", Asks::Version, 0},
        {{"--help"}, "", Asks::Help, 0},
        {{}, "", Asks::Usage, 0},
        {{"-j", "4"}, "", Asks::Usage, 0},
        {{"photos", "-j"}, "", Asks::Usage, 0},
        {{"-j", "0", "photos"}, "", Asks::Usage, 0},
        {{"-j", "257", "photos"}, "", Asks::Usage, 0},
        {{"-j", "four", "photos"}, "", Asks::Usage, 0},
        {{"-j", "-1", "photos"}, "", Asks::Usage, 0},
        {{"-j", "", "photos"}, "", Asks::Usage, 0},
        {{"-j", "2", "-j", "3", "photos"}, "", Asks::Usage, 0},
        {{"photos", "more"}, "", Asks::Usage, 0},
        {{"--help", "photos"}, "", Asks::Usage, 0},
        {{"--version", "-j", "2"}, "", Asks::Usage, 0},
    };
    for (const Case& c : cases) {
        // parseArguments skips the first element, so each row needs a name in front.
        std::vector<std::string> arguments = {"velmoria-photos"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        std::string shown;
        // Brackets keep an empty argument visible, as in [-j][][photos].
        for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
        SCOPED_TRACE(shown);
        const Invocation invocation = parseArguments(arguments);
        EXPECT_EQ(invocation.asks, c.asks);
        // The folder and jobs of the other rows are not compared.
        if (c.asks != Asks::Convert) continue;
        EXPECT_EQ(invocation.folder, c.folder);
        EXPECT_EQ(invocation.jobs, c.jobs);
    }
}

}  // namespace
}  // namespace velmoria
