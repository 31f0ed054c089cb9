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

}  // namespace
}  // namespace velmoria
