// The tool under real adverse conditions: a full disk, photos changing under it, few descriptors,
// awkward names, files it may not read.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "run_tool.h"
#include "test_support.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using testing::Banner;
using testing::Bytes;
using testing::converted;
using testing::namesIn;
using testing::runTool;
using testing::TempDir;
using testing::ToolOptions;
using testing::ToolRun;

// Every expected block appears in the report, and the report holds nothing else.
void expectReportOf(const ToolRun& run, const std::string& directory,
                    const std::vector<std::string>& photos) {
    ASSERT_EQ(run.out.substr(0, Banner.size()), Banner);
    std::size_t total = Banner.size();
    for (const std::string& name : photos) {
        const std::string block = converted(name, (fs::path(directory) / (name + ".bmp")).string());
        EXPECT_NE(run.out.find(block), std::string::npos) << "not reported: " << name;
        total += block.size();
    }
    EXPECT_EQ(run.out.size(), total);
}

// A small tmpfs mounted over a temporary folder, for as long as the object lives.
class SmallDisk {
  public:
    explicit SmallDisk(const std::string& options) {
        mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         options.c_str()) == 0;
        error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& error() const { return error_; }
    std::string path() const { return dir_.path().string(); }

  private:
    TempDir dir_;
    bool mounted_ = false;
    std::string error_;
};

TEST(FaultTest, FullDiskReportsTheFailureAndKeepsTheEarlierPicture) {
    SmallDisk disk("size=512k,mode=0755");
    if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << disk.error();
    const std::string directory = disk.path();
    testing::writeFile(directory + "/photo", testing::patternPhoto(1));
    // A real picture of an earlier run, so that the new one cannot fit beside it.
    ASSERT_EQ(runTool({directory}).status, 0);
    const Bytes earlier = testing::readFile(directory + "/photo.bmp");
    testing::writeFile(directory + "/photo", testing::patternPhoto(2));

    const ToolRun run = runTool({directory});
    EXPECT_EQ(run.out, Banner + "Converting filename: photo\n\n");
    EXPECT_EQ(run.err, " failed. Could not save file: " + directory + "/photo.bmp\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::readFile(directory + "/photo.bmp"), earlier);
    EXPECT_EQ(namesIn(directory), (std::set<std::string>{"photo", "photo.bmp"}));
}

TEST(FaultTest, PhotosShortenedAndRewrittenDuringTheRunNeverCrashIt) {
    TempDir dir;
    const std::string directory = dir.path().string();
    constexpr int Photos = 300;
    const Bytes photo = testing::patternPhoto(3);
    for (int i = 0; i < Photos; ++i) testing::writeFile(dir / std::to_string(i), photo);

    // Another process cuts photos short and writes them back, as fast as it can, until the
    // test ends however it ends.
    struct Process {
        pid_t pid;
        ~Process() {
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
    } mutator{fork()};
    ASSERT_GE(mutator.pid, 0);
    if (mutator.pid == 0) {
        std::minstd_rand random(42);  // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable
        for (;;) {
            const std::string path = dir / std::to_string(random() % Photos);
            const off_t cut = static_cast<off_t>(random() % photo.size());
            if (truncate(path.c_str(), cut) != 0) continue;
            const int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0) continue;
            if (pwrite(fd, photo.data() + cut, photo.size() - static_cast<std::size_t>(cut), cut) <
                0) {
                _exit(1);
            }
            close(fd);
        }
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    int runs = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const ToolRun run = runTool({directory});
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_EQ(run.err, "");
        ++runs;
    }
    EXPECT_GT(runs, 0);
}

TEST(FaultTest, FewDescriptorsStillConvertEveryPhoto) {
    TempDir dir;
    const std::string directory = dir.path().string();
    std::vector<std::string> names;
    for (int i = 0; i < 200; ++i) {
        names.push_back("photo" + std::to_string(i));
        testing::writeFile(dir / names.back(), testing::patternPhoto(i));
    }
    ToolOptions options;
    options.openFileLimit = 12;
    const ToolRun run = runTool({directory}, options);
    EXPECT_EQ(run.status, 0) << run.err;
    expectReportOf(run, directory, names);
    for (const std::string& name : names) EXPECT_TRUE(fs::exists(dir / (name + ".bmp"))) << name;
}

TEST(FaultTest, TenThousandEntriesWithAnyBytesInTheirNames) {
    TempDir dir;
    const std::string directory = dir.path().string();
    const Bytes photo = testing::patternPhoto(4);
    std::vector<std::string> photos;
    // Every byte but '/' and NUL, alone, in the middle and at the start of a name.
    for (int byte = 1; byte < 256; ++byte) {
        if (byte == '/') continue;
        const char c = static_cast<char>(byte);
        for (const std::string& name :
             {std::string(1, c), "a" + std::string(1, c) + "b", std::string(1, c) + "-photo"}) {
            if (name == "." || name == "..") continue;
            photos.push_back(name);
        }
    }
    photos.insert(photos.end(), {"--help", "-leading dash", " spaces  ", "line\nbreak\n"});
    for (const std::string& name : photos) testing::writeFile(dir / name, photo);

    // Fill up to 10,000 entries with everything else a folder can hold.
    int entries = static_cast<int>(photos.size());
    for (int i = 0; entries < 10000; ++i) {
        const std::string name = "other" + std::to_string(i);
        switch (i % 5) {
            case 0:
                testing::writeFile(dir / name, {'n', 'o', 't'});
                break;
            case 1:
                ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
                break;
            case 2:
                ASSERT_EQ(mkfifo((dir / name).c_str(), 0644), 0);
                break;
            case 3:
                ASSERT_EQ(symlink("missing", (dir / name).c_str()), 0);
                break;
            case 4:
                testing::writeFile(dir / name, {});
                break;
        }
        ++entries;
    }

    const ToolRun run = runTool({directory});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    expectReportOf(run, directory, photos);
    for (const std::string& name : photos) {
        ASSERT_EQ(fs::file_size(dir / (name + ".bmp")), 54u + 320 * 228 * 3) << name;
    }
}

TEST(FaultTest, LargeFileThatIsNotAPhotoCostsOnlyItsFirstPages) {
    TempDir dir;
    const std::string directory = dir.path().string();
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    const ToolRun small = runTool({directory});
    ASSERT_EQ(small.status, 0);

    // 2 GiB, sparse: reading it whole would show in the run's memory and time.
    testing::writeFile(dir / "video", {});
    fs::resize_file(dir / "video", std::uintmax_t{2} << 30);
    const auto start = std::chrono::steady_clock::now();
    const ToolRun large = runTool({directory});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(large.status, 0);
    EXPECT_EQ(large.out, small.out);
    EXPECT_LT(large.peakMemoryKiB - small.peakMemoryKiB, 16 * 1024);
}

TEST(FaultTest, FileTheUserMayNotReadIsPassedOverSilently) {
    TempDir dir;
    const std::string directory = dir.path().string();
    ASSERT_EQ(chmod(directory.c_str(), 0777), 0);
    testing::writeFile(dir / "readable", testing::patternPhoto(1));
    testing::writeFile(dir / "secret", testing::patternPhoto(2));
    ASSERT_EQ(chmod((dir / "secret").c_str(), 0), 0);

    ToolOptions options;
    options.asNobody = true;  // root reads everything
    const ToolRun run = runTool({directory}, options);
    EXPECT_EQ(run.out, Banner + converted("readable", directory + "/readable.bmp"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(dir / "secret.bmp"));
}

}  // namespace
}  // namespace velmoria
