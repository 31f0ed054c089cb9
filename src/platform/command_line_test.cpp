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

}  // namespace
}  // namespace velmoria
