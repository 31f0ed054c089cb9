#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "fileio/mapped_file.h"
#include "fileio_support.h"
#include "platform/run_signals.h"
#include "test_support.h"

namespace velmoria {

// Declared outside the unnamed namespace, where it would name a different, internal function.
void expectMappedFileRefuses(const std::string& directory, const std::string& name);

namespace {

using testing::Bytes;
using testing::TempDir;

TEST(MappedFileLinuxTest, ReadRatherThanMappedGivesZerosForWhatVanished) {
    // Another program shortens the file between the first page and the rest (Windows' share mode
    // lets none): what vanished reads as 0, and is no read error.
    TempDir dir;
    Bytes bytes(10000, 0x5A);
    testing::writeFile(dir / "f", bytes);
    const std::unique_ptr<Folder> folder = testing::openFolder(dir.path().string());
    ASSERT_TRUE(folder);
    MappedFile file(*folder, "f", 8000, MappedFile::Access::Read);
    ASSERT_EQ(truncate((dir / "f").c_str(), 5000), 0);
    file.readAhead(8000);
    ASSERT_EQ(file.size(), 8000U);
    Bytes expected(5000, 0x5A);
    expected.resize(8000, 0);
    EXPECT_EQ(Bytes(file.data(), file.data() + 8000), expected);
    EXPECT_FALSE(file.readFailed()) << file.readFailure();
}

TEST(MappedFileLinuxTest, RefusesFifosAndDanglingLinksWithoutBlocking) {
    TempDir dir;
    // Nothing ever writes to this FIFO, so a blocking open for reading would hang the test.
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("missing", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(symlink("fifo", (dir / "link to fifo").c_str()), 0);
    for (const std::string name : {"fifo", "dangling", "link to fifo"}) {
        expectMappedFileRefuses(dir.path().string(), name);
    }
}

TEST(MappedFileLinuxTest, FileShortenedWhileMappedReadsZeroWhereBytesVanished) {
    signals::install();  // the fault handler, as the tool installs it first
    TempDir dir;
    const std::uint32_t length = 5 * 4096 + 100;
    Bytes bytes(length);
    // Values run from 1 to 251 and are never 0, so a 0 read back can only be a vanished byte.
    for (std::uint32_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
    testing::writeFile(dir / "f", bytes);

    const auto mapped = testing::mapEntry(dir.path().string(), "f");
    const MappedFile& file = *mapped;
    // With 4096-byte pages the cut falls in the second page, whose tail reads as 0 without a
    // fault; the first fault comes at 8192, past the new length of 4106. The last ten indexes lie
    // past size() and never touch the view.
    const std::uint32_t kept = 4096 + 10;
    ASSERT_EQ(truncate((dir / "f").c_str(), kept), 0);
    for (std::uint32_t i = 0; i < length + 10; ++i) {
        const std::uint8_t expected = i < kept ? bytes[i] : 0;
        ASSERT_EQ(file[i], expected) << "index " << i;
    }

    // Another file mapped afterwards is unaffected by the zero pages of the first.
    testing::writeFile(dir / "g", bytes);
    const auto other = testing::mapEntry(dir.path().string(), "g");
    EXPECT_EQ((*other)[length - 1], bytes[length - 1]);
}

TEST(MappedFileLinuxTest, FaultsOutsideItsViewsStillCrash) {
    // The rescue of shortened files must not hide faults in memory that is not a MappedFile's.
    TempDir dir;
    testing::writeFile(dir / "ours", {1});
    constexpr std::size_t Length = std::size_t{3} * 4096;
    testing::writeFile(dir / "theirs", Bytes(Length, 1));
    signals::install();
    // Keeps a live view registered, so the handler must tell the foreign address from ours.
    const auto ours = testing::mapEntry(dir.path().string(), "ours");
    EXPECT_DEATH(
        {
            const int fd = open((dir / "theirs").c_str(), O_RDONLY);
            auto* theirs = static_cast<volatile std::uint8_t*>(
                mmap(nullptr, Length, PROT_READ, MAP_SHARED, fd, 0));
            if (truncate((dir / "theirs").c_str(), 0) == 0) {
                (void)std::fprintf(stderr, "%d", theirs[Length - 1]);
            }
        },
        "");
}

}  // namespace
}  // namespace velmoria
