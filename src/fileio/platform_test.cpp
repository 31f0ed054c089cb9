/*
 * Checks directory listing and whole-file writing against a real file system, each test in its own
 * TempDir. listAll() drains a listing into a map, and the writer tests use it too, counting
 * entries to show that no temporary file stays behind. The calls to mkfifo, symlink and umask tie
 * these tests to POSIX systems.
 */
#include "fileio/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "test_support.h"

namespace velmoria {
namespace {

using testing::Bytes;
using testing::TempDir;

// Names become sorted keys, so comparing two maps does not depend on the order in which the system
// returns entries. Where the first next() returns false, the map stays empty.
std::map<std::string, EntryKind> listAll(const std::string& directory) {
    std::map<std::string, EntryKind> entries;
    DirectoryListing listing(directory);
    DirectoryEntry entry;
    while (listing.next(entry)) entries[entry.name] = entry.kind;
    return entries;
}

TEST(DirectoryListingTest, ListsEveryEntryWithItsKindAndLinksByTarget) {
    TempDir dir;
    testing::writeFile(dir / "photo", {1});
    // The byte 0xff is never valid in UTF-8, so this name only matches if it comes through byte
    // for byte.
    testing::writeFile(dir / " leading blank\nand newline\xff", {1});
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("photo", (dir / "link-to-file").c_str()), 0);
    ASSERT_EQ(symlink("sub", (dir / "link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink("fifo", (dir / "link-to-fifo").c_str()), 0);
    // symlink does not check that its target exists, so making a dangling link succeeds.
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);

    const std::map<std::string, EntryKind> expected = {
        {".", EntryKind::Folder},           {"..", EntryKind::Folder},
        {"photo", EntryKind::File},         {" leading blank\nand newline\xff", EntryKind::File},
        {"sub", EntryKind::Folder},         {"fifo", EntryKind::Other},
        {"link-to-file", EntryKind::File},  {"link-to-folder", EntryKind::Folder},
        {"link-to-fifo", EntryKind::Other}, {"dangling", EntryKind::File},  // the opener refuses it
    };
    EXPECT_EQ(listAll(dir.path().string()), expected);
    // A trailing separator lists the same folder.
    EXPECT_EQ(listAll(dir.path().string() + "/"), expected);
}

TEST(DirectoryListingTest, MissingFolderOrFileHasNoEntries) {
    TempDir dir;
    testing::writeFile(dir / "file", {1});
    EXPECT_TRUE(listAll(dir / "missing").empty());
    EXPECT_TRUE(listAll(dir / "file").empty());
}

TEST(WholeFileWriterTest, ReplacesTheFileWithCreationPermissionsAndLeavesNoTemporary) {
    TempDir dir;
    const std::string target = dir / "out.bmp";
    testing::writeFile(target, Bytes(10, 0xAA));
    // 0600 differs from the 0644 expected below, so permissions carried over from the old file
    // would show.
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);

    // The umask belongs to the whole process: 022 makes the expected mode 0666 less 022, that is
    // 0644, whatever the environment set. It is put back before the first assertion that could
    // leave the test early.
    const mode_t mask = umask(022);
    const Bytes bytes = {'B', 'M', 1, 2, 3};
    WholeFileWriter writer(dir.path().string());
    const bool written = writer.write(target, bytes.data(), bytes.size());
    umask(mask);

    ASSERT_TRUE(written);
    EXPECT_EQ(testing::readFile(target), bytes);
    struct stat status = {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
    EXPECT_EQ(listAll(dir.path().string()).size(), 3u);  // ".", ".." and the picture
}

TEST(WholeFileWriterTest, FailedWriteKeepsTheEarlierFileAndLeavesNoTemporary) {
    TempDir dir;
    // A file cannot be renamed over a folder, so the write has to fail at its last step.
    ASSERT_EQ(mkdir((dir / "taken.bmp").c_str(), 0755), 0);
    testing::writeFile(dir / "taken.bmp/inside", {7});
    WholeFileWriter writer(dir.path().string());
    const Bytes bytes(100, 1);
    EXPECT_FALSE(writer.write(dir / "taken.bmp", bytes.data(), bytes.size()));
    EXPECT_EQ(testing::readFile(dir / "taken.bmp/inside"), Bytes{7});
    EXPECT_EQ(listAll(dir.path().string()).size(), 3u);  // ".", ".." and the folder

    // Nowhere to write at all.
    WholeFileWriter nowhere(dir / "missing");
    EXPECT_FALSE(nowhere.write(dir / "missing/x.bmp", bytes.data(), bytes.size()));
}

}  // namespace
}  // namespace velmoria
