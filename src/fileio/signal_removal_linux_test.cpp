#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fileio/signal_removal.h"
#include "test_support.h"

namespace velmoria::signal_removal {

namespace {

namespace fs = std::filesystem;

TEST(SignalRemovalLinuxTest, OnlyTheRegistrationThatMadeTheFileForgetsIt) {
    // What a signal would remove, after each way a registration ends: removeRegistered() is the
    // signal path's own removal. A registration that made nothing (a file written ahead without
    // a name, dropped), or an earlier one, leaves the registered file registered; its own
    // forget() leaves nothing to remove, and a failed making registers nothing.
    testing::TempDir dir;
    const int folder = open(dir.path().c_str(), O_DIRECTORY | O_RDONLY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const auto make = [&](const std::string& name) {
        return [&dir, name] {
            testing::writeFile(dir / name, {1});
            return true;
        };
    };
    {
        Registration earlier;
        ASSERT_TRUE(earlier.create(folder, "earlier", make("earlier")));
        Registration saved;
        ASSERT_TRUE(saved.create(folder, "saved", make("saved")));
        { const Registration neverMade; }
        earlier.forget();
        removeRegistered();
        EXPECT_FALSE(fs::exists(dir / "saved")) << "the registered file was dropped";
        EXPECT_TRUE(fs::exists(dir / "earlier"));
    }
    {
        Registration saved;
        ASSERT_TRUE(saved.create(folder, "forgotten", make("forgotten")));
        saved.forget();
        removeRegistered();
        EXPECT_TRUE(fs::exists(dir / "forgotten")) << "a file that took its name was removed";
    }
    {
        Registration failed;
        testing::writeFile(dir / "anothers", {2});
        EXPECT_FALSE(failed.create(folder, "anothers", [] { return false; }));
        removeRegistered();
        EXPECT_TRUE(fs::exists(dir / "anothers")) << "what a failed making found was removed";
    }
    close(folder);
}

}  // namespace
}  // namespace velmoria::signal_removal
