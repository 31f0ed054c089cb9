/*
 * Asks ReplaceRule::occupantOf about entries that need POSIX links to set up: a symbolic link that
 * leads to itself, one that leads to the very picture, and a hard link that plays the part of a
 * short name. Each test fills a temporary directory and, by hand, a FolderListing, which is all
 * the rule knows before it looks. Where the two differ, the answer shows which of them the rule
 * went by. The opened folder is declared before the rule and so outlives it, as the rule keeps
 * only a reference to it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/replace_rule.h"
#include "fileio_support.h"
#include "test_support.h"

namespace velmoria {
namespace {

TEST(ReplaceRuleLinuxTest, NameThatCannotBeLookedAtIsKept) {
    testing::TempDir dir;
    ASSERT_EQ(symlink("loop.bmp", (dir / "loop.bmp").c_str()), 0);  // ELOOP for every look
    FolderListing listing;
    listing.add("loop.bmp", EntryKind::File);
    const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
    ASSERT_TRUE(held);
    const Folder& folder = *held;
    const ReplaceRule rule(folder, listing);
    const std::vector<std::uint8_t> picture(100, 'B');
    const ReplaceRule::Occupant occupant = rule.occupantOf("loop.bmp", picture);
    EXPECT_EQ(occupant.kind, ReplaceRule::Kind::Unexaminable);
    // The words are glibc's for ELOOP, so this holds where the system's messages are glibc's and
    // untranslated.
    EXPECT_EQ(occupant.failure, "Too many levels of symbolic links");
}

TEST(ReplaceRuleLinuxTest, SamePictureThroughALinkIsWrittenAnew) {
    // No write where a file already holds the picture, but a link gets a file of its own.
    testing::TempDir dir;
    const std::vector<std::uint8_t> picture(100, 'B');
    testing::writeFile(dir / "elsewhere", picture);
    testing::writeFile(dir / "file.bmp", picture);
    // The target is relative, so it is resolved from the link's own directory, whatever the
    // working directory is.
    ASSERT_EQ(symlink("elsewhere", (dir / "link.bmp").c_str()), 0);
    FolderListing listing;
    // The link is listed as a File like the others, so only a look at the folder can tell it from
    // one.
    for (const char* name : {"elsewhere", "file.bmp", "link.bmp"}) {
        listing.add(name, EntryKind::File);
    }
    const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
    ASSERT_TRUE(held);
    const Folder& folder = *held;
    const ReplaceRule rule(folder, listing);
    EXPECT_EQ(rule.occupantOf("file.bmp", picture).kind, ReplaceRule::Kind::SamePicture);
    EXPECT_EQ(rule.occupantOf("link.bmp", picture).kind, ReplaceRule::Kind::Free);
}

TEST(ReplaceRuleLinuxTest, NameThatFindsAnotherEntryByItsShortNameKeepsIt) {
    // A second name of the same file (a hard link) stands for an 8.3 alias, which finds the
    // entry of another long name as Windows, FAT and NTFS with short names do.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> atTheLongName;
        bool aliasListed;  // the listing gave the entry's short name
        // The picture is then written after the rule is built, and the listing holds only the
        // photo it was made from.
        bool savedThisRun;
        ReplaceRule::Kind expected;
    };
    const std::vector<std::uint8_t> photo = {0xE4, 0x00, 0x03, 0x00, 9, 9};
    const std::vector<std::uint8_t> picture(100, 'B');
    // Differs from the picture to be saved, so that no row can come out as SamePicture.
    const std::vector<std::uint8_t> other(100, 'C');
    for (const Case& c : {
             Case{"a saved photo", photo, true, false, ReplaceRule::Kind::SavedPhoto},
             Case{"a saved photo whose alias the listing lacks", photo, false, false,
                  ReplaceRule::Kind::SavedPhoto},
             Case{"an earlier picture of the other photo", other, true, false,
                  ReplaceRule::Kind::AnotherEntry},
             Case{"this run's picture of the other photo", other, false, true,
                  ReplaceRule::Kind::AnotherPicture},
         }) {
        SCOPED_TRACE(c.what);
        testing::TempDir dir;
        const std::string longName = "Sunset at the beach.bmp";
        FolderListing listing;
        if (c.savedThisRun) {
            // Entry 0. Its picture's name is this name and ".bmp", which is longName.
            listing.add("Sunset at the beach", EntryKind::File);  // its photo
        } else {
            // The listed alias ends in ".BMP" and the name asked for in ".bmp", so they match only
            // by their case-folded keys.
            testing::writeFile(dir / longName, c.atTheLongName);
            listing.add(longName, EntryKind::File, c.aliasListed ? "SUNS~SY3.BMP" : "");
        }
        const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
        ASSERT_TRUE(held);
        const Folder& folder = *held;
        ReplaceRule rule(folder, listing);
        if (c.savedThisRun) {
            testing::writeFile(dir / longName, c.atTheLongName);
            rule.saved(0, c.atTheLongName);
        }
        // Made last: a hard link needs its file to exist, and the name "SUNS~SY3.bmp" itself stays
        // out of the listing. Where the alias is not listed either, only its form makes the rule
        // look at it.
        ASSERT_EQ(link((dir / longName).c_str(), (dir / "SUNS~SY3.bmp").c_str()), 0);
        EXPECT_EQ(rule.occupantOf("SUNS~SY3.bmp", picture).kind, c.expected);
    }
}

}  // namespace
}  // namespace velmoria
