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
    const ReplaceRule::Occupant occupant = rule.occupantOf("loop.bmp", picture);
    EXPECT_EQ(occupant.kind, ReplaceRule::Kind::Unexaminable);
    EXPECT_EQ(ReplaceRule::keptBecause(occupant),
              "what has that name cannot be read (Too many levels of symbolic links), and is kept");
}

TEST(ReplaceRuleLinuxTest, SamePictureThroughALinkIsWrittenAnew) {
    // No write where a file already holds the picture, but a link gets a file of its own.
    testing::TempDir dir;
    const std::vector<std::uint8_t> picture(100, 'B');
    testing::writeFile(dir / "elsewhere", picture);
    testing::writeFile(dir / "file.bmp", picture);
    ASSERT_EQ(symlink("elsewhere", (dir / "link.bmp").c_str()), 0);
    FolderListing listing;
    for (const char* name : {"elsewhere", "file.bmp", "link.bmp"}) {
        listing.entries.push_back({name, name, EntryKind::File});
    }
    const Folder folder(dir.path().string());
    const ReplaceRule rule(folder, listing);
    EXPECT_EQ(rule.occupantOf("file.bmp", picture).kind, ReplaceRule::Kind::SamePicture);
    EXPECT_EQ(rule.occupantOf("link.bmp", picture).kind, ReplaceRule::Kind::Free);
}

}  // namespace
}  // namespace velmoria
