#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fileio/whole_file_writer.h"
#include "fileio_support.h"
#include "test_support.h"

namespace velmoria {

namespace {

using testing::Bytes;
using testing::TempDir;

TEST(WholeFileWriterLinuxTest, PictureGetsThePermissionsOfAPlainlyCreatedFile) {
    TempDir dir;
    const std::string target = dir / "out.bmp";
    testing::writeFile(target, Bytes(10, 0xAA));
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);

    const mode_t mask = umask(027);
    const Bytes bytes = {'B', 'M'};
    const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
    ASSERT_TRUE(held);
    const Folder& folder = *held;
    WholeFileWriter writer(folder, testing::noPhoto);
    std::string failure;
    const bool written =
        writer.write("out.bmp", bytes.data(), bytes.size(), {},
                     WholeFileWriter::Replacing::Anything, failure) == WholeFileWriter::Saved::Yes;
    umask(mask);

    ASSERT_TRUE(written);
    struct stat status = {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST(WholeFileWriterLinuxTest, WhatIsAPhotoByTheRenameIsNeverReplaced) {
    // The caller found the name free to replace; by the rename, what has it may be a photo (the
    // stand-in rule: a first byte of 0xE4). It gets its name back, the save says the name is
    // taken, so that the caller looks again, and no temporary file is left. Anything else there
    // is replaced, a link as itself.
    const auto firstByteE4 = [](const std::uint8_t* bytes, std::size_t size) {
        return size > 0 && bytes[0] == 0xE4;
    };
    const struct {
        const char* what;
        Bytes there;
        bool link;
        WholeFileWriter::Saved saved;
    } cases[] = {
        {"a photo", {0xE4, 0, 3, 0, 9}, false, WholeFileWriter::Saved::NameTaken},
        {"an earlier picture", {'B', 'M', 9}, false, WholeFileWriter::Saved::Yes},
        {"an empty file", {}, false, WholeFileWriter::Saved::Yes},
        {"a link to a photo", {0xE4, 0, 3, 0, 9}, true, WholeFileWriter::Saved::Yes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        testing::writeFile(dir / "elsewhere", c.there);
        if (c.link) {
            ASSERT_EQ(symlink("elsewhere", (dir / "out.bmp").c_str()), 0);
        } else {
            testing::writeFile(dir / "out.bmp", c.there);
        }
        const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
        ASSERT_TRUE(held);
        WholeFileWriter writer(*held, firstByteE4);
        const Bytes picture = {'B', 'M', 1, 2, 3};
        std::string failure;
        EXPECT_EQ(writer.write("out.bmp", picture.data(), picture.size(), {},
                               WholeFileWriter::Replacing::Anything, failure),
                  c.saved)
            << failure;
        const bool kept = c.saved != WholeFileWriter::Saved::Yes;
        EXPECT_EQ(testing::readFile(dir / "out.bmp"), kept ? c.there : picture);
        EXPECT_EQ(testing::readFile(dir / "elsewhere"), c.there);
        EXPECT_EQ(testing::listAll(dir.path().string()).size(), 4u);  // ".", "..", and those two
    }
}

}  // namespace
}  // namespace velmoria
