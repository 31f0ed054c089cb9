/*
 * Saves into real temporary folders and reads back the result, once where the save succeeds and
 * once where it must fail. Both tests count the folder's entries at the end, so a temporary file
 * left behind shows up as a fourth.
 */
#include "fileio/whole_file_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "fileio/folder_listing.h"
#include "fileio/mapped_file.h"
#include "fileio_support.h"
#include "test_support.h"

namespace velmoria {

namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::listAll;
using testing::TempDir;

TEST(WholeFileWriterTest, ReplacesTheFileAndLeavesNoTemporary) {
    TempDir dir;
    const std::string target = dir / "out.bmp";
    // Ten old bytes against five new ones: a save that overwrote in place without truncating would
    // leave a tail and fail the comparison below.
    testing::writeFile(target, Bytes(10, 0xAA));
    const Bytes bytes = {'B', 'M', 1, 2, 3};
    const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
    ASSERT_TRUE(held);
    const Folder& folder = *held;
    WholeFileWriter writer(folder, testing::noPhoto);
    // A time before 1970, with the 100 ns that both platforms keep.
    const FileTime modified = {-31536000, 987654300, true};
    std::string failure;
    ASSERT_TRUE(writer.write("out.bmp", bytes.data(), bytes.size(), modified,
                             WholeFileWriter::Replacing::Anything,
                             failure) == WholeFileWriter::Saved::Yes)
        << failure;
    EXPECT_EQ(failure, "");
    EXPECT_EQ(testing::readFile(target), bytes);
    const FileTime dated = MappedFile(folder, "out.bmp").modificationTime();
    EXPECT_TRUE(dated.known);
    // The seconds are 365 days before 1970 and the nanoseconds count forward from there, so the
    // time is 0.9876543 s into 1969; rounding towards zero would change the seconds.
    EXPECT_EQ(dated.seconds, modified.seconds);
    EXPECT_EQ(dated.nanoseconds, modified.nanoseconds);
    EXPECT_EQ(listAll(dir.path().string()).size(), 3u);  // ".", ".." and the picture
}

TEST(WholeFileWriterTest, FailedWriteKeepsWhatWasThereAndLeavesNoTemporary) {
    TempDir dir;
    // A file cannot be renamed over a folder, so the save fails even with Replacing::Anything. The
    // file inside shows that the folder kept its contents.
    fs::create_directory(dir.path() / "taken.bmp");
    testing::writeFile(dir / "taken.bmp/inside", {7});
    const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
    ASSERT_TRUE(held);
    const Folder& folder = *held;
    WholeFileWriter writer(folder, testing::noPhoto);
    const Bytes bytes(100, 1);
    std::string failure;
    EXPECT_EQ(writer.write("taken.bmp", bytes.data(), bytes.size(), {},
                           WholeFileWriter::Replacing::Anything, failure),
              WholeFileWriter::Saved::No);
    EXPECT_NE(failure, "");  // the system's words for it, of an error that was one
    // Catches an error code that was reset to zero before it was turned into words.
    EXPECT_NE(failure, systemWords(0));
    EXPECT_EQ(testing::readFile(dir / "taken.bmp/inside"), Bytes{7});
    EXPECT_EQ(listAll(dir.path().string()).size(), 3u);  // ".", ".." and the folder

    // A missing folder cannot be held at all, which is no failure of the system.
    std::string why;
    EXPECT_EQ(Folder::open(dir / "missing", why), nullptr);
    EXPECT_EQ(why, "");
}

}  // namespace
}  // namespace velmoria
