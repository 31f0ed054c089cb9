#include <gtest/gtest.h>
#include <unistd.h>

#include "app/replace_rule.h"
#include "test_support.h"

namespace velmoria {
namespace {

TEST(ReplaceRuleLinuxTest, NameThatCannotBeLookedAtIsKept) {
    testing::TempDir dir;
    ASSERT_EQ(symlink("loop.bmp", (dir / "loop.bmp").c_str()), 0);  // ELOOP for every look
    FolderListing listing;
    listing.entries.push_back({"loop.bmp", "loop.bmp", EntryKind::File});
    const Folder folder(dir.path().string());
    const ReplaceRule rule(folder, listing);
    const std::vector<std::uint8_t> picture(100, 'B');
    EXPECT_EQ(rule.occupantOf("loop.bmp", picture), ReplaceRule::Occupant::Unexaminable);
    EXPECT_FALSE(ReplaceRule::mayReplace(ReplaceRule::Occupant::Unexaminable));
}

}  // namespace
}  // namespace velmoria
