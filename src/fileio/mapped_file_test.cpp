#include "fileio/mapped_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "fileio/exception.h"
#include "fileio_support.h"
#include "test_support.h"

namespace velmoria {
namespace {

using testing::Bytes;
using testing::TempDir;

std::string openError(const std::string& path) {
    return "Error while opening file " + path + "\nCheck existence and access\n";
}

// Expects MappedFile to refuse the entry name of directory with its exact message, for the file
// itself, and to hold nothing afterwards.
void expectRefused(const std::string& directory, const std::string& name) {
    const std::unique_ptr<Folder> folder = testing::openFolder(directory);
    // A fatal assertion returns from this helper alone; the calling test goes on with its next
    // line.
    ASSERT_TRUE(folder);
    const std::string path = folder->pathOf(name);
    // Wine keeps two handles of its own from a process's first refusal: one beforehand keeps
    // them out of the count.
    try {
        const MappedFile missing(*folder, name + "-missing");
    } catch (const Exception&) {
    }
    const int before = testing::openHandleCount();
    try {
        const MappedFile file(*folder, name);
        ADD_FAILURE() << "no exception for " << path;
    } catch (const Exception& error) {
        EXPECT_EQ(error.message(), openError(path));
        EXPECT_EQ(error.systemFailure(), "") << "refused for the file itself, not the system";
    }
    if (before >= 0) {
        EXPECT_EQ(testing::openHandleCount(), before) << path;
    }
}

TEST(MappedFileTest, ReadsEveryByteAndZeroPastTheEnd) {
    TempDir dir;
    // The 0x00 inside the content must not be taken for the end, and 0xFF and 0x80 would compare
    // unequal if bytes were read as signed.
    const Bytes bytes = {0x10, 0x00, 0xFF, 0x7F, 0x80};
    testing::writeFile(dir / "f", bytes);
    const auto mapped = testing::mapEntry(dir.path().string(), "f");
    const MappedFile& file = *mapped;
    ASSERT_EQ(file.size(), bytes.size());
    for (std::uint32_t i = 0; i < bytes.size(); ++i) EXPECT_EQ(file[i], bytes[i]) << i;
    EXPECT_EQ(file[file.size() - 1], 0x80);
    EXPECT_EQ(file[file.size()], 0);
    EXPECT_EQ(file[file.size() + 1], 0);
    // The largest 32-bit index: a bounds check that added to it in 32 bits would wrap round to a
    // small number.
    EXPECT_EQ(file[0xFFFFFFFFu], 0);
}

TEST(MappedFileTest, ReadRatherThanMappedGivesTheFirstPageThenWhatIsWanted) {
    // A look at the first bytes of a file that is no photo must cost a page, not its length;
    // the rest comes when asked for, as far as wanted.
    TempDir dir;
    Bytes bytes(10000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    testing::writeFile(dir / "f", bytes);
    const std::unique_ptr<Folder> folder = testing::openFolder(dir.path().string());
    ASSERT_TRUE(folder);
    MappedFile file(*folder, "f", 8000, MappedFile::Access::Read);
    ASSERT_EQ(file.size(), 4096U);
    EXPECT_EQ(Bytes(file.data(), file.data() + 4096), Bytes(bytes.begin(), bytes.begin() + 4096));
    file.readAhead(8000);
    ASSERT_EQ(file.size(), 8000U);
    EXPECT_EQ(Bytes(file.data(), file.data() + 8000), Bytes(bytes.begin(), bytes.begin() + 8000));
    file.readAhead(20000);  // no further than wanted
    EXPECT_EQ(file.size(), 8000U);
    EXPECT_FALSE(file.readFailed());
}

TEST(MappedFileTest, RefusesMissingEmptyAndFolderPaths) {
    TempDir dir;
    testing::writeFile(dir / "empty", {});
    std::filesystem::create_directory(dir.path() / "folder");
    for (const std::string name : {"missing", "empty", "folder"}) {
        expectRefused(dir.path().string(), name);
    }
}

TEST(MappedFileTest, ReleasesWhatItHoldsWhenDestroyed) {
    TempDir dir;
    testing::writeFile(dir / "f", {1, 2, 3});
    const std::unique_ptr<Folder> folder = testing::openFolder(dir.path().string());
    ASSERT_TRUE(folder);
    // Counted with the folder already open, so that its own handle is in both counts.
    const int before = testing::openHandleCount();
    if (before < 0) GTEST_SKIP() << "this platform does not count open handles";
    {
        const MappedFile file(*folder, "f");
        EXPECT_GT(testing::openHandleCount(), before);
    }
    EXPECT_EQ(testing::openHandleCount(), before);
}

}  // namespace

// For the platform tests beside this one.
void expectMappedFileRefuses(const std::string& directory, const std::string& name) {
    // The helper is local to its unnamed namespace; this wrapper gives other test sources a name
    // to link to.
    expectRefused(directory, name);
}

}  // namespace velmoria
