#include "fileio/whole_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "fileio/folder_listing.h"
#include "fileio/mapped_file.h"
#include "test_support.h"

namespace velmoria {

std::map<std::string, EntryKind> listAll(const std::string& directory);

namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::TempDir;

TEST(WholeFileWriterTest, ReplacesTheFileAndLeavesNoTemporary) {
    TempDir dir;
    const std::string target = dir / "out.bmp";
    testing::writeFile(target, Bytes(10, 0xAA));
    const Bytes bytes = {'B', 'M', 1, 2, 3};
    WholeFileWriter writer(dir.path().string());
    // A time before 1970, with the 100 ns that both platforms keep.
    const FileTime modified = {-31536000, 987654300, true};
    ASSERT_TRUE(writer.write(target, bytes.data(), bytes.size(), modified));
    EXPECT_EQ(testing::readFile(target), bytes);
    const FileTime dated = MappedFile(target.c_str()).modificationTime();
    EXPECT_TRUE(dated.known);
    EXPECT_EQ(dated.seconds, modified.seconds);
    EXPECT_EQ(dated.nanoseconds, modified.nanoseconds);
    EXPECT_EQ(listAll(dir.path().string()).size(), 3u);  // ".", ".." and the picture
}

TEST(WholeFileWriterTest, FailedWriteKeepsWhatWasThereAndLeavesNoTemporary) {
    TempDir dir;
    fs::create_directory(dir.path() / "taken.bmp");
    testing::writeFile(dir / "taken.bmp/inside", {7});
    WholeFileWriter writer(dir.path().string());
    const Bytes bytes(100, 1);
    EXPECT_FALSE(writer.write(dir / "taken.bmp", bytes.data(), bytes.size(), {}));
    EXPECT_EQ(testing::readFile(dir / "taken.bmp/inside"), Bytes{7});
    EXPECT_EQ(listAll(dir.path().string()).size(), 3u);  // ".", ".." and the folder

    // Nowhere to write at all.
    WholeFileWriter nowhere(dir / "missing");
    EXPECT_FALSE(nowhere.write(dir / "missing/x.bmp", bytes.data(), bytes.size(), {}));
}

}  // namespace
}  // namespace velmoria
