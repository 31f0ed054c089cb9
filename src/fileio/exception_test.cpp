#include "fileio/exception.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace velmoria {
namespace {

TEST(ExceptionTest, EveryErrorOfTheFilesOwnIsPassedOverAndEveryOtherIsReported) {
    std::set<unsigned long> seen;
    for (std::size_t i = 0; i < FileOwnErrorCount; ++i) {
        const FileOwnError& own = FileOwnErrors[i];
        SCOPED_TRACE(own.error);
        EXPECT_TRUE(seen.insert(own.error).second) << "listed twice";
        EXPECT_NE(std::string(own.why), "");
        EXPECT_EQ(systemFailureText(own.error), "");
        // A real error of the system's, with words for it, which a kept file's reason gives
        // (Wine has none for a few, which then read "system error N").
        const std::string words = systemWords(own.error);
        EXPECT_NE(words, "");
        EXPECT_EQ(words.find("nknown error"), std::string::npos) << words;
        EXPECT_EQ(Exception("x", own.error).systemFailure(), "");
    }
    // One that is no file's own, a failure of the system, with the system's words: EIO on Linux;
    // on Windows 5 is ERROR_ACCESS_DENIED, one of the table's, and 21 is ERROR_NOT_READY.
    const unsigned long other = seen.count(5) != 0 ? 21 : 5;
    EXPECT_EQ(systemFailureText(other), systemWords(other));
    EXPECT_NE(systemFailureText(other), "");
    EXPECT_EQ(Exception("x", other).systemFailure(), systemWords(other));
}

}  // namespace
}  // namespace velmoria
