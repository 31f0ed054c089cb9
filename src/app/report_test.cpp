/*
 * Checks the exact words a report gives for a picture not saved because something kept its name,
 * and the reason drawn from a thrown value. The first test points std::cout and std::cerr at
 * string buffers, makes a Report, and compares both streams whole; the second throws values of
 * several types and compares what reasonOf returns.
 */
#include "app/report.h"

#include <gtest/gtest.h>

#include <iostream>
#include <new>
#include <opencv2/core.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmoria {
namespace {

// What the report writes to standard output and standard error while it lives.
class Captured {
  public:
    // rdbuf(new) returns the buffer it replaces, for the destructor to put back. output and errors
    // must stay declared above out_ and err_: members are initialized in that order, and their
    // buffers are used here.
    Captured() : out_(std::cout.rdbuf(output.rdbuf())), err_(std::cerr.rdbuf(errors.rdbuf())) {}
    Captured(const Captured&) = delete;
    Captured& operator=(const Captured&) = delete;
    // Without this, both streams would keep pointing at buffers destroyed with the members.
    ~Captured() {
        std::cout.rdbuf(out_);
        std::cerr.rdbuf(err_);
    }
    std::ostringstream output;
    std::ostringstream errors;

  private:
    std::streambuf* out_;
    std::streambuf* err_;
};

TEST(ReportTest, EveryKeptOccupantSaysWhy) {
    using Kind = ReplaceRule::Kind;
    struct Reason {
        Kind kind;
        const char* failure;
        const char* why;
    };
    for (const Reason& r : {
             Reason{Kind::SavedPhoto, "", "a saved photo has that name, and is kept"},
             Reason{Kind::AnotherPicture, "",
                    "that name finds the picture of another photo, which is kept"},
             Reason{Kind::AnotherEntry, "",
                    "that name is the short name of another file, which is kept"},
             Reason{Kind::BeingMade, "", "a file is being made at that name, and is kept"},
             Reason{Kind::Unexaminable, "", "what has that name cannot be read, and is kept"},
             Reason{Kind::Unexaminable, "Input/output error",
                    "what has that name cannot be read (Input/output error), and is kept"},
         }) {
        const Captured captured;
        Report report;
        EXPECT_FALSE(report.kept("d/p.bmp", {r.kind, r.failure}));
        EXPECT_EQ(captured.errors.str(), std::string(" failed. Could not save file: d/p.bmp\n") +
                                             "velmoria-photos: " + r.why + "\n");
        // The failure itself went to standard error; standard output gets only the empty line that
        // closes the block.
        EXPECT_EQ(captured.output.str(), "\n");
    }
}

TEST(ReportTest, EveryExceptionGivesItsReason) {
    // The generic parameter keeps the thrown type: through a const std::exception&, the throw
    // would copy only the base part.
    const auto reasonOfThrown = [](const auto& thrown) {
        try {
            throw thrown;  // NOLINT(cert-err60-cpp): a copy of what the test throws
        } catch (...) {
            return reasonOf(std::current_exception());
        }
    };
    EXPECT_EQ(reasonOfThrown(std::bad_alloc()), "out of memory");
    EXPECT_EQ(reasonOfThrown(cv::Exception(cv::Error::StsNoMem, "no", "f", "file", 1)),
              "out of memory");
    // The reason is the bare error text, without the function, file and line that OpenCV's what()
    // adds.
    EXPECT_EQ(reasonOfThrown(cv::Exception(cv::Error::StsBadArg, "bad size", "f", "file", 1)),
              "bad size");
    EXPECT_EQ(reasonOfThrown(std::runtime_error("it broke")), "it broke");
    EXPECT_EQ(reasonOfThrown(42), "an unknown error");
}

}  // namespace
}  // namespace velmoria
