#include "app/terminal_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmoria {
namespace {

TEST(ShownOnTerminalTest, ControlsAndBytesThatAreNoUtf8BecomeQuestionMarks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"shot7", "shot7"},
        {"", ""},
        {"caf\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x93\xB7",
         "caf\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x93\xB7"},
        // A forged line, a cursor move up and a window title.
        {"a\n done. Saved to file: x\x1B[1A\x1B]0;t\x07", "a? done. Saved to file: x?[1A?]0;t?"},
        {std::string("nul\0tab\tcr\rdel\x7F", 15), "nul?tab?cr?del?"},
        // C1 controls, as UTF-8 (U+009B is CSI) and as the bare bytes of an 8-bit terminal.
        {"\xC2\x9B"
         "2J \xC2\x80 \xC2\x9F \xC2\xA0",
         "?2J ? ? \xC2\xA0"},
        {"\x9B"
         "2J",
         "?2J"},
        // Malformed: a lone continuation, a cut sequence, overlong forms, a surrogate (the form
        // a lone UTF-16 surrogate takes on Windows), past U+10FFFF.
        {"\x80x", "?x"},
        {"\xE5\x86", "??"},
        {"\xC0\xAF \xE0\x80\xAF", "?? ???"},
        {"\xED\xA0\x80", "???"},
        {"\xF4\x90\x80\x80 \xF5\x80", "???? ??"},
    };
    for (const auto& [text, expected] : cases) {
        std::string shown;
        EXPECT_EQ(shownOnTerminal(text, shown), expected) << text;
    }
}

}  // namespace
}  // namespace velmoria
