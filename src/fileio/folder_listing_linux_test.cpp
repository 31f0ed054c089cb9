/*
 * Makes one folder holding plain files, a subfolder, a FIFO and links, lists it, and compares the
 * whole result by name and kind, so a missing, extra or misjudged entry fails.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "fileio/folder_listing.h"
#include "fileio_support.h"
#include "test_support.h"

namespace velmoria {

namespace {

using testing::Bytes;
using testing::listAll;
using testing::TempDir;

TEST(DirectoryListingLinuxTest, JudgesLinksByTargetAndKeepsOtherKindsApart) {
    TempDir dir;
    testing::writeFile(dir / "photo", {1});
    // Linux allows a newline and a byte that is not UTF-8 in a name, and both must come back
    // unchanged.
    testing::writeFile(dir / "newline\nand \xff byte", {1});
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("photo", (dir / "link-to-file").c_str()), 0);
    ASSERT_EQ(symlink("sub", (dir / "link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink("fifo", (dir / "link-to-fifo").c_str()), 0);
    // With no target, fstatat fails and kindOf falls back to File, so the entry is still listed.
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);

    const std::map<std::string, EntryKind> expected = {
        {".", EntryKind::Folder},           {"..", EntryKind::Folder},
        {"photo", EntryKind::File},         {"newline\nand \xff byte", EntryKind::File},
        {"sub", EntryKind::Folder},         {"fifo", EntryKind::Other},
        {"link-to-file", EntryKind::File},  {"link-to-folder", EntryKind::Folder},
        {"link-to-fifo", EntryKind::Other}, {"dangling", EntryKind::File},  // the opener refuses it
    };
    EXPECT_EQ(listAll(dir.path().string()), expected);
}

}  // namespace
}  // namespace velmoria
