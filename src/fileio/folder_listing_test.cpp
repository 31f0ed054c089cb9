/*
 * Checks on real temporary folders that a listing holds the folder's own entries with their kinds,
 * and that a path which is no folder gives a null Folder and an empty failure text.
 */
#include "fileio/folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "fileio/folder.h"
#include "fileio_support.h"
#include "test_support.h"

namespace velmoria {

namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::listAll;
using testing::TempDir;

TEST(DirectoryListingTest, ListsEveryFileAndFolderFirstEntryIncluded) {
    TempDir dir;
    testing::writeFile(dir / "photo", {1});
    testing::writeFile(dir / " blank at the start", {1});
    testing::writeFile(dir / "-dash", {1});
    fs::create_directory(dir.path() / "sub");
    // Absent from the expected map: a listing does not descend into subfolders.
    testing::writeFile(dir / "sub/inner", {1});

    const std::map<std::string, EntryKind> expected = {
        {".", EntryKind::Folder},   {"..", EntryKind::Folder},
        {"photo", EntryKind::File}, {" blank at the start", EntryKind::File},
        {"-dash", EntryKind::File}, {"sub", EntryKind::Folder},
    };
    EXPECT_EQ(listAll(dir.path().string()), expected);
    // A trailing separator lists the same folder.
    EXPECT_EQ(listAll(dir.path().string() + PathSeparator), expected);
}

TEST(DirectoryListingTest, MissingFolderOrFileCannotBeHeldAndIsNoFailure) {
    TempDir dir;
    testing::writeFile(dir / "file", {1});
    // Both give null but differ in cause: one path does not exist, while the other exists and is
    // refused for its kind (O_DIRECTORY on Linux, the attribute check on Windows).
    for (const std::string& path : {dir / "missing", dir / "file"}) {
        std::string failure;
        EXPECT_EQ(Folder::open(path, failure), nullptr) << path;
        EXPECT_EQ(failure, "") << path;
    }
}

}  // namespace
}  // namespace velmoria
