/*
 * Checks the listing of a real temporary folder, the refusal of paths that are no folder, and the
 * packing of names in a FolderListing filled by hand. The last adds its entries itself, so that
 * short names and names to open are tested on Linux too, whose own listing gives none.
 */
#include "fileio/folder_listing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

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
    // One level down and not among the expected names: a listing does not descend.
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

// One path has nothing there, the other is a regular file; the empty failure tells both from a
// fault of the system.
TEST(DirectoryListingTest, MissingFolderOrFileCannotBeHeldAndIsNoFailure) {
    TempDir dir;
    testing::writeFile(dir / "file", {1});
    for (const std::string& path : {dir / "missing", dir / "file"}) {
        std::string failure;
        EXPECT_EQ(Folder::open(path, failure), nullptr) << path;
        EXPECT_EQ(failure, "") << path;
    }
}

// Each entry gives back the names it was added with, whatever its neighbours hold.
TEST(DirectoryListingTest, EntriesGiveBackTheirNamesAsAdded) {
    struct Case {
        std::string name;
        EntryKind kind;
        std::string shortName;
        std::string nameToOpen;  // as added; empty: the name itself
    };
    // Covers each layout of the block: the name alone, with a short name, with a name to open of
    // its own, and with one equal to the name, which is not stored twice. The last name is 5 bytes
    // but 3 letters, since lengths count bytes.
    const std::vector<Case> cases = {
        {"photo", EntryKind::File, "", ""},
        {"Sunset at the beach", EntryKind::File, "SUNSET~1", ""},
        {"a*b", EntryKind::File, "A_B~~GMW", "A_B~~GMW"},
        {"same", EntryKind::Folder, "", "same"},
        {std::string(255, 'x'), EntryKind::Other, "", ""},
        {"\xc3\xa9t\xc3\xa9", EntryKind::File, "", ""},
    };
    FolderListing listing;
    for (const Case& c : cases) listing.add(c.name, c.kind, c.shortName, c.nameToOpen);
    // May move the block: records hold offsets, not pointers, so the names must still be found.
    listing.shrinkToFit();
    ASSERT_EQ(listing.size(), cases.size());
    std::size_t at = 0;
    for (const DirectoryEntry entry : listing) {
        const Case& c = cases[at];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.nameToOpen, c.nameToOpen.empty() ? c.name : c.nameToOpen);
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.shortName, c.shortName);
        EXPECT_EQ(listing[at].name, c.name);
        EXPECT_EQ(listing.nameToOpen(at), entry.nameToOpen);
        ++at;
    }
    // Without this, an iteration that ended early would pass.
    EXPECT_EQ(at, cases.size());
}

}  // namespace
}  // namespace velmoria
