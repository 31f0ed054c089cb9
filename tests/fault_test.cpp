// The tool under real adverse conditions: a full disk, photos changing under it, few descriptors,
// awkward names, files it may not read.

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fileio/exception.h"
#include "fileio/temporary_file.h"
#include "picture_check.h"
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

#ifdef VELMORIA_SANITIZED
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

// Longer than a temporary file must rest before a later run takes it for abandoned.
constexpr auto AbandonedAge = std::chrono::seconds(11);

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
    if (!disk.mounted()) VELMORIA_SKIP_WITHOUT("cannot mount a tmpfs here: " + disk.error());
    const std::string directory = disk.path();
    testing::writeFile(directory + "/photo", testing::patternPhoto(1));
    // A real picture of an earlier run, so that the new one cannot fit beside it.
    ASSERT_EQ(runTool({directory}).status, 0);
    const Bytes earlier = testing::readFile(directory + "/photo.bmp");
    testing::writeFile(directory + "/photo", testing::patternPhoto(2));

    const ToolRun run = runTool({directory});
    EXPECT_EQ(run.out, Banner + "Converting filename: photo\n\n");
    EXPECT_EQ(run.err, " failed. Could not save file: " + directory +
                           "/photo.bmp\nvelmoria-photos: No space left on device\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::readFile(directory + "/photo.bmp"), earlier);
    EXPECT_EQ(namesIn(directory), (std::set<std::string>{"photo", "photo.bmp"}));
}

// A process the test forked, killed and waited for when the test ends, however it ends.
struct ForkedChild {
    pid_t pid;
    ForkedChild(const ForkedChild&) = delete;
    ForkedChild& operator=(const ForkedChild&) = delete;
    ~ForkedChild() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

TEST(FaultTest, PhotosShortenedAndRewrittenDuringTheRunNeverCrashIt) {
    TempDir dir;
    const std::string directory = dir.path().string();
    constexpr int Photos = 300;
    const Bytes photo = testing::patternPhoto(3);
    for (int i = 0; i < Photos; ++i) testing::writeFile(dir / std::to_string(i), photo);

    // Another process cuts photos short and writes them back, as fast as it can, until the
    // test ends however it ends.
    const ForkedChild mutator{fork()};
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

    ASSERT_EQ(namesIn(directory).size(), 10000u);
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

TEST(FaultTest, SavedPhotoThatCannotBeExaminedIsNeverReplaced) {
    // The photo "shot" would have its picture at "shot.bmp", itself a saved photo the user cannot
    // read: it may be anything, so it stays.
    struct Case {
        const char* what;
        mode_t folderMode;
        bool ownedByTheUser;
        mode_t pictureMode;
    };
    for (const Case& c : {Case{"the user's own, write-only", 0755, true, 0200},
                          Case{"another user's, in a folder all may write", 0777, false, 0600}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string directory = dir.path().string();
        testing::writeFile(dir / "shot", testing::patternPhoto(1));
        const Bytes kept = testing::patternPhoto(2);
        testing::writeFile(dir / "shot.bmp", kept);
        const uid_t nobody = 65534;
        ASSERT_EQ(chown(directory.c_str(), c.folderMode == 0777 ? 0 : nobody, 65534), 0);
        ASSERT_EQ(chmod(directory.c_str(), c.folderMode), 0);
        ASSERT_EQ(chown((dir / "shot.bmp").c_str(), c.ownedByTheUser ? nobody : 0, 65534), 0);
        ASSERT_EQ(chmod((dir / "shot.bmp").c_str(), c.pictureMode), 0);

        ToolOptions options;
        options.asNobody = true;  // root reads everything
        const ToolRun run = runTool({directory}, options);
        EXPECT_EQ(run.out, Banner + "Converting filename: shot\n\n");
        EXPECT_EQ(run.err, " failed. Could not save file: " + directory +
                               "/shot.bmp\nvelmoria-photos: what has that name cannot be "
                               "read (Permission denied), and is kept\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(testing::readFile(dir / "shot.bmp"), kept);
    }
}

// A temporary file of the tool's that a run left behind.
std::vector<std::string> leftTemporaries(const std::string& directory) {
    std::vector<std::string> left;
    for (const std::string& name : namesIn(directory)) {
        if (name.rfind(".velmoria-photos-", 0) == 0) left.push_back(name);
    }
    return left;
}

TEST(FaultTest, InterruptedRunsLeaveNoTemporaryFiles) {
    TempDir dir;
    const std::string directory = dir.path().string();
    for (int i = 0; i < 300; ++i)
        testing::writeFile(dir / std::to_string(i), testing::patternPhoto(i));
    std::minstd_rand random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable
    int interrupted = 0;
    for (int round = 0; round < 40; ++round) {
        ToolOptions options;
        options.signalAfterMs = 20 + static_cast<int>(random() % 200);
        const ToolRun run = runTool({directory}, options);
        ASSERT_TRUE(run.status == 0 || run.signal == SIGTERM) << run.status << " " << run.err;
        if (run.signal == SIGTERM) ++interrupted;
        ASSERT_EQ(leftTemporaries(directory), std::vector<std::string>{}) << "round " << round;
    }
    EXPECT_GT(interrupted, 0);
}

TEST(FaultTest, FilesOfFourGibibytesOrMoreAreNoPhotos) {
    // Sparse: judged by the low 32 bits of their length, both would pass for photos.
    TempDir dir;
    const std::string directory = dir.path().string();
    Bytes header = {0xE4, 0x00, 0x03, 0xFF};
    testing::writeFile(dir / "three bytes past 4 GiB", header);
    fs::resize_file(dir / "three bytes past 4 GiB", (std::uintmax_t{1} << 32) + 3);
    testing::writeFile(dir / "photo with a 4 GiB trailer", testing::patternPhoto(1));
    fs::resize_file(dir / "photo with a 4 GiB trailer",
                    (std::uintmax_t{1} << 32) + testing::patternPhoto(1).size());

    const ToolRun run = runTool({directory});
    EXPECT_EQ(run.out, Banner);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(namesIn(directory),
              (std::set<std::string>{"three bytes past 4 GiB", "photo with a 4 GiB trailer"}));
}

TEST(FaultTest, FileOfFourGibibytesAtAPicturesNameIsAPhotoWhereItStartsAsOne) {
    // Sparse. Too long to be converted, but a file that starts with the header word is a photo
    // whatever its length, and no picture replaces it; one that does not start so is replaced.
    TempDir dir;
    constexpr std::uintmax_t Huge = (std::uintmax_t{1} << 32) + 10;
    for (const char* name : {"p", "q"}) testing::writeFile(dir / name, testing::patternPhoto(1));
    testing::writeFile(dir / "p.bmp", testing::patternPhoto(2));
    fs::resize_file(dir / "p.bmp", Huge);
    testing::writeFile(dir / "q.bmp", Bytes(100, 'B'));
    fs::resize_file(dir / "q.bmp", Huge);
    const ToolRun run = runTool({dir.path().string()});
    EXPECT_EQ(run.err, " failed. Could not save file: " + (dir / "p.bmp") +
                           "\nvelmoria-photos: a saved photo has that name, and is kept\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(fs::file_size(dir / "p.bmp"), Huge);
    testing::expectPictureOf(dir / "q.bmp", testing::patternPhoto(1));
}

TEST(FaultTest, OutOfMemoryFailsThePhotoOrTheRunWithoutAnAbort) {
#ifdef VELMORIA_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limits tried";
#endif
    TempDir dir;
    const std::string directory = dir.path().string();
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    // On one worker: where the limit is too low for the stacks of more, fewer start, and the
    // least limit that converts would be no single boundary.
    const auto runUnder = [&](rlim_t limit) {
        ToolOptions options;
        options.addressSpaceLimit = limit;
        return runTool({"-j", "1", directory}, options);
    };
    const auto converts = [](const ToolRun& run) {
        return run.status == 0 && run.out.find(" done. Saved to file: ") != std::string::npos;
    };
    // The least address space a run that converts the photo needs, to within 64 KiB.
    rlim_t enough = rlim_t{4} << 30;
    rlim_t tooLittle = 0;
    ASSERT_TRUE(converts(runUnder(enough)));
    while (enough - tooLittle > 65536) {
        const rlim_t middle = tooLittle + (enough - tooLittle) / 2;
        (converts(runUnder(middle)) ? enough : tooLittle) = middle;
    }
    // Just below it, every run that got as far as its banner ends in one of three ways, none of
    // them an abort. (Below that, the loader or the library's start-up fails before the tool
    // runs at all.)
    int photoFailures = 0;
    for (int step = 1; step <= 48; ++step) {
        const ToolRun run = runUnder(enough - static_cast<rlim_t>(step) * 65536);
        if (run.out.rfind(Banner, 0) != 0) continue;
        SCOPED_TRACE(run.out + run.err);
        // Debian's image-codec module has libraries of its own that may complain there too.
        const auto saysInTheEnd = [&run](const std::string& line) {
            return run.err.size() >= line.size() &&
                   run.err.compare(run.err.size() - line.size(), line.size(), line) == 0;
        };
        EXPECT_EQ(run.err.find("terminate"), std::string::npos);
        const auto says = [&run](const std::string& line) {
            return run.err.find(line) != std::string::npos;
        };
        if (run.out == Banner + "Converting filename: photo\n\n") {
            // The photo's work failed; the earlier state stays.
            EXPECT_TRUE(says(" failed. Could not save file: " + directory + "/photo.bmp\n"));
            EXPECT_EQ(run.status, 1);
            ++photoFailures;
        } else {
            // The photo could not even be mapped, which is no property of the file, or nothing
            // could be set up for the scan: either fails the run.
            EXPECT_EQ(run.out, Banner);
            EXPECT_TRUE(
                saysInTheEnd("velmoria-photos: out of memory\n") ||
                says("velmoria-photos: could not list the whole folder\n") ||
                says("velmoria-photos: could not open " + directory + "/photo: out of memory\n") ||
                says("velmoria-photos: could not open " + directory +
                     "/photo: Cannot allocate memory\n"));
            EXPECT_EQ(run.status, 1);
        }
    }
    EXPECT_GT(photoFailures, 0);
}

// A FUSE file system over a folder of the test's, mounted for as long as the object lives.
class FaultyMount {
  public:
    // Over a fresh backing folder of its own, or over another mount's (a second view of the same
    // files, which shares no locks with the first).
    explicit FaultyMount(const std::string& mode, const FaultyMount* over = nullptr) {
        const std::string backing =
            over ? over->backing().path().string() : backing_.path().string();
#ifndef FAULTY_FS_EXE
        reason_ = "built without libfuse3";  // cppcheck-suppress useInitializationList
        (void)mode;
        (void)backing;
#else
        if (access("/dev/fuse", R_OK | W_OK) != 0) {
            reason_ = "no /dev/fuse here";
            return;
        }
        if (geteuid() != 0) {
            reason_ = "mounting for other users needs root";
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDOUT_FILENO);
            execl(FAULTY_FS_EXE, FAULTY_FS_EXE, backing.c_str(), mount_.path().c_str(),
                  mode.c_str(), nullptr);
            _exit(127);
        }
        for (int waited = 0; waited < 100 && !mounted(); ++waited) usleep(50000);
        if (!mounted()) reason_ = "the FUSE file system did not mount";
#endif
    }
    FaultyMount(const FaultyMount&) = delete;
    FaultyMount& operator=(const FaultyMount&) = delete;
    ~FaultyMount() {
        release();
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (mounted()) umount2(mount_.path().c_str(), MNT_DETACH);
        std::error_code ignored;
        fs::remove(releasePath(), ignored);
    }

    // Empty when mounted, else why not.
    const std::string& reason() const { return reason_; }

    // In hold-first-temporary mode: waits until a run's temporary file exists and its creation
    // is held; false after ten seconds.
    bool waitForHeldTemporary() const {
        for (int waited = 0; waited < 1000; ++waited) {
            if (!leftTemporaries(backing_.path().string()).empty()) return true;
            usleep(10000);
        }
        return false;
    }
    // Lets the held creation go on.
    void release() const { testing::writeFile(releasePath(), {}); }
    const TempDir& backing() const { return backing_; }
    std::string path() const { return mount_.path().string(); }

  private:
    std::string releasePath() const { return backing_.path().string() + ".release"; }

    bool mounted() const {
        struct statfs status = {};
        constexpr long FuseMagic = 0x65735546;
        return statfs(mount_.path().c_str(), &status) == 0 && status.f_type == FuseMagic;
    }

    TempDir backing_;
    TempDir mount_;
    pid_t pid_ = -1;
    std::string reason_;
};

TEST(FaultTest, ReadErrorFailsThePhotoAndKeepsTheEarlierPicture) {
    // Reads from 128 KiB on fail with EIO, as on a failing disk; a share that drops fails the
    // length query with them, which is no sign that the file was shortened.
    for (const char* name : {"failing", "dropping"}) {
        SCOPED_TRACE(name);
        FaultyMount mount("fail-from=131072");
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        testing::writeFile(mount.backing() / name, testing::patternPhoto(1));
        const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
        testing::writeFile(mount.backing() / (std::string(name) + ".bmp"), earlier);
        testing::writeFile(mount.backing() / "good", testing::patternPhoto(2));

        const std::string directory = mount.path();
        const ToolRun run = runTool({directory});
        // Once the share dropped, the earlier picture can be neither opened nor read: whether
        // the run still had it to look at by then (as the listing's own entry, which may come
        // first, or at the photo's save) is the workers' timing, and either way it is told.
        std::string err = run.err;
        for (const char* failed : {"open ", "read "}) {
            const std::string pictureLost = "velmoria-photos: could not " + std::string(failed) +
                                            directory + "/" + name + ".bmp: Input/output error\n";
            if (const auto at = err.find(pictureLost);
                name == std::string("dropping") && at != std::string::npos) {
                err.erase(at, pictureLost.size());
            }
        }
        EXPECT_EQ(err, " failed. Could not read file: " + directory + "/" + name +
                           "\nvelmoria-photos: Input/output error\n");
        EXPECT_NE(run.out.find(converted("good", directory + "/good.bmp")), std::string::npos);
        EXPECT_NE(run.out.find("Converting filename: " + std::string(name) + "\n\n"),
                  std::string::npos)
            << run.out;
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(testing::readFile(mount.backing() / (std::string(name) + ".bmp")), earlier);
        EXPECT_TRUE(fs::exists(mount.backing() / "good.bmp"));
    }
}

TEST(FaultTest, WhatCannotBeReadAtAPicturesNameIsKept) {
    // The photo "shot.failing" reads well; its picture's name holds a file that cannot be read,
    // mapped or copied. None of its bytes: it may be a saved photo, so it stays. Only past its
    // first page, where it begins as the new picture does: whether it is that picture cannot be
    // told, so it stays too.
    TempDir reference;
    testing::writeFile(reference / "shot.failing", testing::patternPhoto(1));
    ASSERT_EQ(runTool({reference.path().string()}).status, 0);
    const Bytes picture = testing::readFile(reference / "shot.failing.bmp");
    const struct {
        const char* mode;
        Bytes kept;
        bool listedUnread;  // the entry itself, read rather than mapped, fails where it is read
    } cases[] = {
        {"fail-from=0", testing::patternPhoto(2), true},
        {"direct-io,fail-from=0", testing::patternPhoto(2), true},
        {"fail-from=4096", picture, false},
        // Read, not mapped, a file that is no photo is read to its first page alone, which
        // reads well here: only the look at the picture's name reaches the failure.
        {"direct-io,fail-from=4096", picture, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        FaultyMount mount(c.mode);
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        testing::writeFile(mount.backing() / "shot.failing", testing::patternPhoto(1));
        testing::writeFile(mount.backing() / "shot.failing.bmp", c.kept);

        const std::string directory = mount.path();
        const ToolRun run = runTool({directory});
        EXPECT_EQ(run.out, Banner + "Converting filename: shot.failing\n\n");
        const std::string keptLines =
            " failed. Could not save file: " + directory +
            "/shot.failing.bmp\nvelmoria-photos: what has that name cannot "
            "be read (Input/output error), and is kept\n";
        // Listed itself, a file that fails where it is read: a failure of the system.
        const std::string unread = "velmoria-photos: could not read " + directory +
                                   "/shot.failing.bmp: Input/output error\n";
        if (c.listedUnread) {
            EXPECT_TRUE(run.err == keptLines + unread || run.err == unread + keptLines) << run.err;
        } else {
            EXPECT_EQ(run.err, keptLines);
        }
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(testing::readFile(mount.backing() / "shot.failing.bmp"), c.kept);
    }
}

TEST(FaultTest, PhotoShortenedWhileReadIsConvertedWithWhatRemains) {
    // The photo loses all from 128 KiB on as the tool reads it: the picture is that of the
    // shorter file, whose missing pixels are black.
    constexpr std::size_t Cut = 131072;
    FaultyMount mount("shrink-at=131072");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    const Bytes photo = testing::patternPhoto(4);
    testing::writeFile(mount.backing() / "shrinking", photo);
    TempDir reference;
    testing::writeFile(reference / "shrinking", Bytes(photo.begin(), photo.begin() + Cut));
    ASSERT_EQ(runTool({reference.path().string()}).status, 0);

    const std::string directory = mount.path();
    const ToolRun run = runTool({directory});
    EXPECT_EQ(run.out, Banner + converted("shrinking", directory + "/shrinking.bmp"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testing::readFile(mount.backing() / "shrinking.bmp"),
              testing::readFile(reference / "shrinking.bmp"));
}

TEST(FaultTest, ReadErrorsWhereFilesCannotBeMappedAreNeverJudgedOnGarbage) {
    // Read instead of mapped (direct I/O), with reads failing from the start, or after the
    // header. Under valgrind, where it is installed, any decision on a byte never read fails.
    // Not for a static program, whose C library valgrind cannot see into, nor with the
    // sanitizers, which exclude valgrind.
#ifdef VELMORIA_SANITIZED
    const bool checked = false;
#else
    const Bytes start = testing::readFile(testing::toolPath());
    const bool dynamic =
        std::string(start.begin(), start.begin() + 4096).find("ld-linux") != std::string::npos;
    const bool checked = dynamic && testing::runProgram("valgrind", {"--version"}).status == 0;
#endif
    struct Case {
        const char* mode;
        const char* err;  // with the folder in place of %s
        int status;
    };
    for (const Case& c :
         {Case{"direct-io,fail-from=0",
               "velmoria-photos: could not read %s/failing: Input/output error\n", 1},
          Case{"direct-io,fail-from=131072",
               " failed. Could not read file: %s/failing\nvelmoria-photos: Input/output error\n",
               1}}) {
        SCOPED_TRACE(c.mode);
        FaultyMount mount(c.mode);
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        testing::writeFile(mount.backing() / "failing", testing::patternPhoto(1));
        const std::string directory = mount.path();
        std::vector<std::string> command = {directory};
        if (checked) {
            command.insert(command.begin(),
                           {"--error-exitcode=99", "--quiet", testing::toolPath()});
        }
        const ToolRun run = checked ? testing::runProgram("valgrind", command) : runTool(command);
        std::string err = c.err;
        if (const auto at = err.find("%s"); at != std::string::npos) err.replace(at, 2, directory);
        EXPECT_EQ(run.err, err);
        EXPECT_EQ(run.status, c.status);
        EXPECT_FALSE(fs::exists(mount.backing() / "failing.bmp"));
    }
}

TEST(FaultTest, ListingThatFailsPartWayIsReported) {
    // The folder's listing fails with EIO after 12 entries ("." and ".." among them).
    FaultyMount mount("list-fails-after=12");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    for (int i = 0; i < 40; ++i)
        testing::writeFile(mount.backing() / std::to_string(i), testing::patternPhoto(i));
    const std::string directory = mount.path();
    const ToolRun run = runTool({directory});
    EXPECT_EQ(run.err,
              "velmoria-photos: could not list the whole folder\n"
              "velmoria-photos: Input/output error\n");
    EXPECT_EQ(run.status, 1);
    // What was listed is converted: the photos among the backing folder's first 12 entries.
    std::size_t listed = 0;
    DIR* backing = opendir(mount.backing().path().c_str());
    ASSERT_NE(backing, nullptr);
    for (int i = 0; i < 12; ++i) {
        // cppcheck-suppress readdirCalled ; one stream
        const dirent* entry = readdir(backing);
        if (entry && entry->d_name[0] != '.') ++listed;
    }
    closedir(backing);
    const auto blocks = testing::reportBlocks(run.out.substr(Banner.size()), "\n");
    EXPECT_EQ(blocks.size(), listed) << run.out;
    for (int i = 0; i < 40; ++i) {
        const std::string name = std::to_string(i);
        std::string picture = directory;
        picture.append("/").append(name).append(".bmp");
        EXPECT_EQ(fs::exists(mount.backing() / (name + ".bmp")),
                  blocks.count(converted(name, picture)) == 1)
            << name;
    }
}

// The process ids of pid's children, whichever of its threads started them.
std::vector<pid_t> childrenOf(pid_t pid) {
    std::vector<pid_t> children;
    std::error_code gone;  // the process may end meanwhile
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::ifstream list(task.path() / "children");
        for (pid_t child = 0; list >> child;) children.push_back(child);
    }
    return children;
}

// Whether the tool takes signal on its signal thread, rather than in a fault handler.
bool routed(int signal) { return signal != SIGABRT && signal != SIGSEGV && signal != SIGBUS; }

TEST(FaultTest, SignalWhileANamedTemporaryFileExistsEndsTheRunAndLeavesNone) {
    // The FUSE file system has no O_TMPFILE, so the picture is written under a temporary name;
    // the run is held there while a signal that ends it arrives. It ends by that signal, with no
    // temporary file left, and the picture is whole or not there. The faults too, as another
    // program sends them (a crash raises them in the thread that caused it, which a handler
    // serves just the same).
    std::vector<int> signals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGABRT};
#ifndef VELMORIA_SANITIZED
    // AddressSanitizer handles these, and ends the run its own way.
    signals.push_back(SIGSEGV);
    signals.push_back(SIGBUS);
#endif
    for (const int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        FaultyMount mount("hold-first-temporary");
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        TempDir reference;
        testing::writeFile(reference / "photo", testing::patternPhoto(1));
        testing::writeFile(mount.backing() / "photo", testing::patternPhoto(1));
        ASSERT_EQ(runTool({reference.path().string()}).status, 0);

        ToolOptions options;
        std::atomic<pid_t> pid{0};
        options.onStart = [&pid](pid_t started) { pid = started; };
        ToolRun run;
        std::atomic<bool> ended{false};
        std::thread tool([&] {
            run = runTool({mount.path()}, options);
            ended = true;
        });
        const bool held = mount.waitForHeldTemporary();
        if (held) kill(pid, signal);
        // A signal that the signal thread takes is let go once that thread is ending the run
        // (it starts a child to remove the file, which waits for the hold), so that the run
        // cannot finish first; a fault is taken by the held thread itself as it goes on.
        for (int waited = 0;
             held && routed(signal) && waited < 1000 && !ended && childrenOf(pid).empty();
             ++waited) {
            usleep(10000);
        }
        mount.release();
        tool.join();
        ASSERT_TRUE(held);
        EXPECT_EQ(run.signal, signal) << run.status << run.err;
        EXPECT_EQ(leftTemporaries(mount.backing().path().string()), std::vector<std::string>{});
        if (fs::exists(mount.backing() / "photo.bmp")) {
            EXPECT_EQ(testing::readFile(mount.backing() / "photo.bmp"),
                      testing::readFile(reference / "photo.bmp"));
        }
    }
}

// For a run under strace: LeakSanitizer, where the tool has it, cannot work under ptrace.
const char* const NoLeakCheck = "ASAN_OPTIONS=detect_leaks=0";

// True when a thread of pid is in the system call of that number (or stopped at its entry).
bool inSystemCall(pid_t pid, long number) {
    std::error_code gone;  // the process may end meanwhile
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", gone)) {
        std::ifstream status(task.path() / "syscall");
        long current = -1;
        if (status >> current && current == number) return true;
    }
    return false;
}

// Runs the tool on folder under strace with the given tracing and injections (which slow the
// calls they name), and calls act once, with the tool's process, the first time it is seen
// inside one of calls. Sets acted to whether it was.
ToolRun runSlowedByStrace(const std::string& folder, const std::vector<std::string>& injections,
                          const std::vector<long>& calls, const std::function<void(pid_t)>& act,
                          bool& acted) {
    std::vector<std::string> arguments = {"-f", "-qq", "-o", "/dev/null", "-E", NoLeakCheck};
    for (const std::string& injection : injections) {
        arguments.push_back("-e");
        arguments.push_back(injection);
    }
    arguments.push_back(testing::toolPath());
    arguments.push_back(folder);
    ToolOptions options;
    std::atomic<pid_t> tracer{0};
    options.onStart = [&tracer](pid_t started) { tracer = started; };
    ToolRun run;
    std::thread tool([&] { run = testing::runProgram("strace", arguments, options); });
    acted = false;
    for (int waited = 0; waited < 2000 && !acted; ++waited) {
        for (const pid_t child : tracer ? childrenOf(tracer) : std::vector<pid_t>{}) {
            for (const long call : calls) {
                if (!acted && inSystemCall(child, call)) {
                    act(child);
                    acted = true;
                }
            }
        }
        if (!acted) usleep(2000);
    }
    tool.join();
    return run;
}

TEST(FaultTest, SignalAsTheTemporaryFileIsNamedLeavesNone) {
    // SIGTERM arrives just as the run gives its written temporary file a name (the link slowed
    // by strace), and removing a name and renaming take long (slowed too): whatever the order,
    // the run ends by the signal with no temporary file left.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    bool signalled = false;
    const ToolRun run = runSlowedByStrace(
        dir.path().string(),
        {"trace=linkat,unlink,unlinkat,rename,renameat,renameat2",
         "inject=linkat:delay_enter=300000", "inject=unlink,unlinkat:delay_exit=700000",
         "inject=rename,renameat,renameat2:delay_enter=1000000"},
        {SYS_linkat}, [](pid_t child) { kill(child, SIGTERM); }, signalled);
    ASSERT_TRUE(signalled) << run.err;
    EXPECT_EQ(run.signal, SIGTERM) << run.status << run.err;
    EXPECT_EQ(leftTemporaries(dir.path().string()), std::vector<std::string>{});
}

TEST(FaultTest, SignalAsAnEarlierPictureIsReplacedLeavesNone) {
    // SIGTERM arrives as the run exchanges its picture with the earlier one (the call slowed by
    // strace): the run ends by the signal with no temporary file left, and the name holds the
    // earlier picture or the new one, whole.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    const Bytes earlier(218934, 'B');
    testing::writeFile(dir / "photo.bmp", earlier);
    bool signalled = false;
    const ToolRun run = runSlowedByStrace(
        dir.path().string(), {"trace=renameat2", "inject=renameat2:delay_enter=200000"},
        {SYS_renameat2}, [](pid_t child) { kill(child, SIGTERM); }, signalled);
    ASSERT_TRUE(signalled) << run.err;
    EXPECT_EQ(run.signal, SIGTERM) << run.status << run.err;
    EXPECT_EQ(leftTemporaries(dir.path().string()), std::vector<std::string>{});
    if (testing::readFile(dir / "photo.bmp") != earlier) {
        testing::expectPictureOf(dir / "photo.bmp", testing::patternPhoto(1));
    }
}

TEST(FaultTest, SignalAsAFailedSaveRemovesItsTemporaryFileLeavesNone) {
    // A folder at the picture's name refuses the rename; SIGTERM arrives while the run removes
    // its named temporary file again (the removal slowed by strace). No temporary file is left,
    // whichever of the two removes it; the run ends by the signal, or, where the signal thread
    // comes second to a run just done, having reported the failed save.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    fs::create_directory(dir / "photo.bmp");
    bool signalled = false;
    const ToolRun run = runSlowedByStrace(
        dir.path().string(), {"trace=unlink,unlinkat", "inject=unlink,unlinkat:delay_enter=700000"},
        {SYS_unlinkat}, [](pid_t child) { kill(child, SIGTERM); }, signalled);
    ASSERT_TRUE(signalled) << run.err;
    EXPECT_TRUE(run.signal == SIGTERM || (run.signal == 0 && run.status == 1))
        << run.signal << " " << run.status << run.err;
    EXPECT_EQ(leftTemporaries(dir.path().string()), std::vector<std::string>{});
}

TEST(FaultTest, PhotoMovedOverAPictureAsItsTimeIsSetKeepsItsOwn) {
    // A second run finds the very picture at the name, but for its time, which it sets on the
    // file it judged: a saved photo moved over the picture meanwhile (the call held by strace)
    // keeps its own time and its bytes.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    ASSERT_EQ(runTool({dir.path().string()}).status, 0);
    testing::setModificationTime(dir / "photo.bmp", {1700000000, 0});
    const Bytes movedIn = testing::patternPhoto(2);
    const testing::FileClock itsTime = {1500000000, 0};
    bool moved = false;
    const ToolRun run = runSlowedByStrace(
        dir.path().string(), {"trace=utimensat", "inject=utimensat:delay_enter=500000"},
        {SYS_utimensat},
        [&](pid_t) {
            testing::writeFile(dir / "incoming", movedIn);
            testing::setModificationTime(dir / "incoming", itsTime);
            fs::rename(dir / "incoming", dir / "photo.bmp");
        },
        moved);
    ASSERT_TRUE(moved) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testing::readFile(dir / "photo.bmp"), movedIn);
    EXPECT_EQ(testing::datingTimes(dir / "photo.bmp"), std::vector<testing::FileClock>{itsTime});
}

TEST(FaultTest, SignalWhileWhatCameOutOfThePictureNameIsLookedAtNeverCostsIt) {
    // A saved photo is moved over the earlier picture just as the run exchanges names with it,
    // and SIGTERM comes while the exchange is in progress, for longer than the signal path waits
    // for it (held by strace at the call's exit, as a spun-down disk holds the look that
    // follows): the run ends by the signal, and the photo is still in the folder, whole, at its
    // name or at a temporary one, which the next run converts and never removes.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    testing::writeFile(dir / "photo.bmp", Bytes(218934, 'B'));
    const Bytes movedIn = testing::patternPhoto(2);
    bool signalled = false;
    const ToolRun run = runSlowedByStrace(
        dir.path().string(),
        {"trace=renameat2", "inject=renameat2:delay_enter=200000:delay_exit=2000000"},
        {SYS_renameat2},
        [&](pid_t child) {
            testing::writeFile(dir / "incoming", movedIn);
            fs::rename(dir / "incoming", dir / "photo.bmp");
            kill(child, SIGTERM);
        },
        signalled);
    ASSERT_TRUE(signalled) << run.err;
    EXPECT_EQ(run.signal, SIGTERM) << run.status << run.err;
    bool kept = false;
    for (const std::string& name : testing::namesIn(dir.path().string())) {
        kept = kept || testing::readFile(dir / name) == movedIn;
    }
    EXPECT_TRUE(kept) << "the photo is gone";
}

TEST(FaultTest, PhotoMovedOverThePictureNameAsAnotherIsGivenItBackIsNeverRemoved) {
    // Two saved photos are moved over the earlier picture, as a player or a second run would:
    // one just as the run exchanges names with it, so that the first photo comes out and is
    // given its name back, and the other just as it is (each exchange held by strace). The
    // first has its name again; the other, which the give-back brought out, is no file of the
    // run's and stays in the folder at that temporary name, which the next run converts and
    // never removes. The save is reported failed.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    testing::writeFile(dir / "photo.bmp", Bytes(218934, 'B'));
    const Bytes first = testing::patternPhoto(2);
    const Bytes second = testing::patternPhoto(3);
    const auto moveOver = [&](const Bytes& photo) {
        testing::writeFile(dir / "incoming", photo);
        fs::rename(dir / "incoming", dir / "photo.bmp");
    };
    const auto atATemporaryName = [&](const Bytes& photo) {
        for (const std::string& name : leftTemporaries(dir.path().string())) {
            if (testing::readFile(dir / name) == photo) return true;
        }
        return false;
    };
    bool moved = false;
    const ToolRun run = runSlowedByStrace(
        dir.path().string(), {"trace=renameat2", "inject=renameat2:delay_enter=500000"},
        {SYS_renameat2},
        [&](pid_t child) {
            moveOver(first);
            // Out of the name once the exchange is done; the give-back is the next exchange.
            for (int waited = 0; waited < 2000 && !atATemporaryName(first); ++waited) usleep(2000);
            for (int waited = 0; waited < 2000 && !inSystemCall(child, SYS_renameat2); ++waited) {
                usleep(2000);
            }
            moveOver(second);
        },
        moved);
    ASSERT_TRUE(moved) << run.err;
    EXPECT_EQ(run.err, " failed. Could not save file: " + (dir / "photo.bmp") +
                           "\nvelmoria-photos: a saved photo has that name, and is kept\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::readFile(dir / "photo.bmp"), first);
    EXPECT_TRUE(atATemporaryName(second)) << "the second photo is gone";
}

TEST(FaultTest, PhotoTakenOutOfAPictureNameByAKilledRunIsGivenItBackByTheNext) {
    // A saved photo is moved over the earlier picture just as the run exchanges names with it,
    // and the run is killed as it would give the photo its name back (each exchange held by
    // strace): the photo is left at the name's out-of-the-way name, the run's picture at the
    // name. The next run, once what was left is old enough to be no live run's, gives the photo
    // its name back: in place of that picture, or where the name is free by then (which the
    // listing then lacks: the photo is converted at its name on the run after); where another
    // photo has it by then, the photo stays and is converted where it is.
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> meanwhile;
        bool givenBack;
        bool listed;  // the name is in the next run's listing
    };
    const Bytes other = testing::patternPhoto(3);
    const Case cases[] = {
        {"the run's picture at the name", [](const fs::path&) {}, true, true},
        {"nothing at the name", [](const fs::path& name) { fs::remove(name); }, true, false},
        {"another photo at the name",
         [&](const fs::path& name) { testing::writeFile(name, other); }, false, true},
    };
    const Bytes moved = testing::patternPhoto(2);
    const std::string outName = outOfTheWayName("photo.bmp");
    std::vector<TempDir> dirs(std::size(cases));
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const TempDir& dir = dirs[c];
        testing::writeFile(dir / "photo", testing::patternPhoto(1));
        testing::writeFile(dir / "photo.bmp", Bytes(218934, 'B'));
        const fs::path outOfTheWay = dir / outName;
        bool killed = false;
        (void)runSlowedByStrace(
            dir.path().string(), {"trace=renameat2", "inject=renameat2:delay_enter=500000"},
            {SYS_renameat2},
            [&](pid_t child) {
                testing::writeFile(dir / "incoming", moved);
                fs::rename(dir / "incoming", dir / "photo.bmp");
                // Out of the name once the exchange is done; the give-back is the next one.
                const auto out = [&] {
                    std::error_code gone;
                    return fs::exists(outOfTheWay, gone) && testing::readFile(outOfTheWay) == moved;
                };
                for (int waited = 0; waited < 2000 && !out(); ++waited) usleep(2000);
                for (int waited = 0; waited < 2000 && !inSystemCall(child, SYS_renameat2);
                     ++waited) {
                    usleep(2000);
                }
                kill(child, SIGKILL);
            },
            killed);
        ASSERT_TRUE(killed) << cases[c].what;
        ASSERT_EQ(testing::readFile(outOfTheWay), moved) << cases[c].what;
        testing::expectPictureOf(dir / "photo.bmp", testing::patternPhoto(1));
        cases[c].meanwhile(dir / "photo.bmp");
    }
    std::this_thread::sleep_for(AbandonedAge);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const TempDir& dir = dirs[c];
        const ToolRun next = runTool({dir.path().string()});
        EXPECT_EQ(next.err, " failed. Could not save file: " + (dir / "photo.bmp") +
                                "\nvelmoria-photos: a saved photo has that name, and is kept\n")
            << cases[c].what;
        EXPECT_EQ(next.status, 1) << cases[c].what;
        const Bytes atTheName = cases[c].givenBack ? moved : other;
        EXPECT_EQ(testing::readFile(dir / "photo.bmp"), atTheName) << cases[c].what;
        if (cases[c].listed) {
            testing::expectPictureOf(dir / "photo.bmp.bmp", atTheName);
        } else {
            EXPECT_FALSE(fs::exists(dir / "photo.bmp.bmp")) << cases[c].what;
        }
        if (cases[c].givenBack) {
            EXPECT_EQ(leftTemporaries(dir.path().string()), std::vector<std::string>{});
        } else {
            EXPECT_EQ(testing::readFile(dir / outName), moved);
            testing::expectPictureOf(dir / (outName + ".bmp"), moved);
        }
    }
}

TEST(FaultTest, PhotoLeftOutOfAPictureNameIsGivenItBackWhereNamesCannotBeExchanged) {
    // What a run killed before its give-back leaves where names cannot be exchanged (the FUSE
    // file system refuses every rename flag, as exFAT does): the photo at the picture name's
    // out-of-the-way name, and at the name the run's picture or nothing. The next run gives the
    // photo its name back by moves alone: the picture moved out, compared and removed.
    struct Case {
        const char* what;
        bool pictureThere;
    };
    const Case cases[] = {{"the run's picture at the name", true}, {"nothing at the name", false}};
    std::vector<std::unique_ptr<FaultyMount>> mounts;
    const Bytes moved = testing::patternPhoto(2);
    const std::string outName = outOfTheWayName("photo.bmp");
    for (const Case& c : cases) {
        mounts.push_back(std::make_unique<FaultyMount>("direct-io"));
        const FaultyMount& mount = *mounts.back();
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        testing::writeFile(mount.backing() / "photo", testing::patternPhoto(1));
        testing::writeFile(mount.backing() / outName, moved);
        if (c.pictureThere) testing::writeFile(mount.backing() / "photo.bmp", Bytes(218934, 'B'));
    }
    std::this_thread::sleep_for(AbandonedAge);
    for (std::size_t c = 0; c < std::size(cases); ++c) {
        const FaultyMount& mount = *mounts[c];
        const ToolRun run = runTool({mount.path()});
        EXPECT_EQ(run.err, " failed. Could not save file: " + mount.path() +
                               "/photo.bmp\nvelmoria-photos: a saved photo has that name, and is "
                               "kept\n")
            << cases[c].what;
        EXPECT_EQ(run.status, 1) << cases[c].what;
        EXPECT_EQ(testing::readFile(mount.backing() / "photo.bmp"), moved) << cases[c].what;
        EXPECT_EQ(leftTemporaries(mount.backing().path().string()), std::vector<std::string>{})
            << cases[c].what;
    }
}

TEST(FaultTest, SavedPhotoCopiedInMidRunIsNeverReplaced) {
    // A player copies the next photos in while a first run goes: a saved photo takes p.bmp just
    // as the run gives its picture the name (held by strace: the link that names a picture
    // written ahead where the listing showed the name free, the rename that replaces an earlier
    // picture there, which the copy writes over). The save replaces no photo: it looks again,
    // keeps the photo and says why. So too for a copy only begun at the free name (created
    // empty, as cp does), which may be a photo a moment later.
    struct Case {
        const char* what;
        bool earlier;
        bool begun;
        const char* why;
    };
    for (const Case& c :
         {Case{"at a free name", false, false, "a saved photo has that name, and is kept"},
          Case{"over an earlier picture", true, false, "a saved photo has that name, and is kept"},
          Case{"begun at a free name", false, true,
               "a file is being made at that name, and is kept"}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        testing::writeFile(dir / "p", testing::patternPhoto(1));
        if (c.earlier) testing::writeFile(dir / "p.bmp", Bytes(218934, 'B'));
        const Bytes copiedIn = c.begun ? Bytes{} : testing::patternPhoto(2);
        bool copied = false;
        const ToolRun run = runSlowedByStrace(
            dir.path().string(),
            {c.earlier ? "trace=rename,renameat,renameat2" : "trace=linkat",
             c.earlier ? "inject=rename,renameat,renameat2:delay_enter=500000"
                       : "inject=linkat:delay_enter=500000"},
            c.earlier ? std::vector<long>{SYS_renameat2, SYS_rename, SYS_renameat}
                      : std::vector<long>{SYS_linkat},
            [&](pid_t) { testing::writeFile(dir / "p.bmp", copiedIn); }, copied);
        ASSERT_TRUE(copied) << run.err;
        EXPECT_EQ(run.err, " failed. Could not save file: " + (dir / "p.bmp") +
                               "\nvelmoria-photos: " + c.why + "\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(testing::readFile(dir / "p.bmp"), copiedIn);
        EXPECT_EQ(leftTemporaries(dir.path().string()), std::vector<std::string>{});
    }
}

TEST(FaultTest, SavedPhotoPutOverAnEarlierPictureWhereNamesCannotBeExchangedIsNeverReplaced) {
    // Where the file system exchanges no names and refuses every rename flag (FUSE here, NFS,
    // vfat), what the save replaces is judged through a descriptor of its own and moved out of
    // the name, and compared where it came to, before the picture takes the name; at a name the
    // listing showed free, a look comes just before the plain rename. A saved photo copied into
    // the earlier picture or moved over it as the save begins (its first rename, slowed by
    // strace), or copied in at the free name once the link that would name the picture has
    // failed (held by strace at its exit: the system checks the name itself at each call), is
    // kept.
    struct Case {
        const char* what;
        bool earlier;
        bool moved;
    };
    for (const Case& c : {Case{"copied into it", true, false}, Case{"moved over it", true, true},
                          Case{"copied in at a free name", false, false}}) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> slowed =
            c.earlier ? std::vector<std::string>{"trace=rename,renameat,renameat2",
                                                 "inject=rename,renameat,renameat2:delay_enter="
                                                 "500000"}
                      : std::vector<std::string>{"trace=linkat", "inject=linkat:delay_exit=500000"};
        FaultyMount mount("direct-io");
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        testing::writeFile(mount.backing() / "p", testing::patternPhoto(1));
        if (c.earlier) testing::writeFile(mount.backing() / "p.bmp", Bytes(218934, 'B'));
        const Bytes copiedIn = testing::patternPhoto(2);
        bool copied = false;
        const ToolRun run = runSlowedByStrace(
            mount.path(), slowed,
            c.earlier ? std::vector<long>{SYS_renameat2, SYS_rename, SYS_renameat}
                      : std::vector<long>{SYS_linkat},
            [&](pid_t) {
                if (!c.moved) return testing::writeFile(mount.backing() / "p.bmp", copiedIn);
                testing::writeFile(mount.backing() / "incoming", copiedIn);
                fs::rename(mount.backing() / "incoming", mount.backing() / "p.bmp");
            },
            copied);
        ASSERT_TRUE(copied) << run.err;
        EXPECT_EQ(run.err,
                  " failed. Could not save file: " + mount.path() +
                      "/p.bmp\nvelmoria-photos: a saved photo has that name, and is kept\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(testing::readFile(mount.backing() / "p.bmp"), copiedIn);
        EXPECT_EQ(leftTemporaries(mount.backing().path().string()), std::vector<std::string>{});
    }
}

// A run over the mount sent signal once its temporary file is held (after settleMs more, into
// the held call), and whether it ended within ticks of 10 ms while the hold lasted; the hold is
// let go after.
struct SignalledRun {
    ToolRun run;
    bool held = false;
    bool endedInTheStall = false;
};
SignalledRun signalledWhileHeld(const FaultyMount& mount, int signal, int settleMs, int ticks) {
    SignalledRun result;
    ToolOptions options;
    std::atomic<pid_t> pid{0};
    options.onStart = [&pid](pid_t started) { pid = started; };
    std::atomic<bool> ended{false};
    std::thread tool([&] {
        result.run = runTool({mount.path()}, options);
        ended = true;
    });
    result.held = mount.waitForHeldTemporary();
    if (result.held) {
        usleep(static_cast<useconds_t>(settleMs) * 1000);
        kill(pid, signal);
    }
    for (int waited = 0; waited < ticks && !(result.endedInTheStall = ended.load()); ++waited) {
        usleep(10000);
    }
    mount.release();
    tool.join();
    return result;
}

TEST(FaultTest, RunStalledInAWriteEndsAtOnceOnASignal) {
    // The share stalls in the write of the picture's temporary file, in a wait that only a
    // fatal signal ends (NFS, CIFS): a signal that ends the run ends it while the stall lasts,
    // though the tool handles that signal to remove the temporary file.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        FaultyMount mount("stall-first-temporary-write");
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        TempDir control;
        testing::writeFile(control / "photo", testing::patternPhoto(1));
        const auto before = std::chrono::steady_clock::now();
        (void)runTool({control.path().string()});
        const auto pace = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                               std::chrono::steady_clock::now() - before)
                                               .count());
        testing::writeFile(mount.backing() / "photo", testing::patternPhoto(1));
        // Into the stalled write; then within 3 s and ten times what a whole run takes on this
        // machine just now, so that a machine loaded by the tests beside this one does not fail
        // it.
        const SignalledRun signalled = signalledWhileHeld(mount, signal, 200, 300 + 10 * pace / 10);
        const ToolRun& run = signalled.run;
        ASSERT_TRUE(signalled.held);
        EXPECT_TRUE(signalled.endedInTheStall) << "the run waited for the stall to end";
        EXPECT_EQ(run.signal, signal) << run.status << run.err;
        EXPECT_FALSE(fs::exists(mount.backing() / "photo.bmp"));
        // A later run removes whatever the ending run left, once it is too old to be a live
        // run's.
        std::this_thread::sleep_for(AbandonedAge);
        const ToolRun next = runTool({mount.path()});
        EXPECT_EQ(next.status, 0) << next.err;
        EXPECT_EQ(leftTemporaries(mount.backing().path().string()), std::vector<std::string>{});
        testing::expectPictureOf(mount.backing() / "photo.bmp", testing::patternPhoto(1));
    }
}

TEST(FaultTest, RunEndsOnASignalThoughTheShareStallsTheRemoval) {
    // The share stops answering just as a signal ends the run: the write in hand ends (a fatal
    // signal ends the share's wait), but removing the temporary file does not return while the
    // stall lasts, in a wait no signal ends. The run ends all the same, at once, and the removal
    // is not lost with it: it finishes once the share answers again (a removal on a thread of
    // the run died with the run, and left the file for a later run).
    FaultyMount mount("stall-first-temporary-write,stall-temporary-unlinks");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    testing::writeFile(mount.backing() / "photo", testing::patternPhoto(1));
    // The run gives the removal half a second; ten seconds is no machine's load.
    const SignalledRun signalled = signalledWhileHeld(mount, SIGTERM, 0, 1000);
    const ToolRun& run = signalled.run;
    ASSERT_TRUE(signalled.held);
    EXPECT_TRUE(signalled.endedInTheStall) << "the run waited for the stalled removal";
    EXPECT_EQ(run.signal, SIGTERM) << run.status << run.err;
    std::vector<std::string> left = leftTemporaries(mount.backing().path().string());
    for (int waited = 0; waited < 500 && !left.empty(); ++waited) {
        usleep(10000);
        left = leftTemporaries(mount.backing().path().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{});
}

TEST(FaultTest, TemporaryFilesOfKilledRunsAreRemovedByTheNextRun) {
    // SIGKILL leaves no run the chance to clean up after itself; the next run removes what each
    // left, here on a file system where temporary files are named from the start.
    FaultyMount mount("hold-first-temporary");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    for (int i = 0; i < 30; ++i) {
        testing::writeFile(mount.backing() / std::to_string(i), testing::patternPhoto(i));
    }
    // Once at the moment a temporary file surely exists, then at random moments.
    ToolOptions killedWhenHeld;
    std::atomic<pid_t> pid{0};
    killedWhenHeld.onStart = [&pid](pid_t started) { pid = started; };
    std::thread held([&] { (void)runTool({mount.path()}, killedWhenHeld); });
    ASSERT_TRUE(mount.waitForHeldTemporary());
    kill(pid, SIGKILL);
    mount.release();
    held.join();
    int left = static_cast<int>(leftTemporaries(mount.backing().path().string()).size());
    ASSERT_EQ(left, 1);
    std::minstd_rand random(7);  // NOLINT(cert-msc32-c,cert-msc51-cpp): repeatable
    for (int kill = 0; kill < 12; ++kill) {
        ToolOptions options;
        const int after = 70 + static_cast<int>(random() % 150);
        options.onStart = [after](pid_t started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(after));
            ::kill(started, SIGKILL);
        };
        (void)runTool({mount.path()}, options);
        left += static_cast<int>(leftTemporaries(mount.backing().path().string()).size());
    }
    // A link and a FIFO that a replacing exchange took out of a picture's name, left by a run
    // killed before it removed them: removed once old enough too (by their status alone).
    ASSERT_EQ(
        symlink("nowhere", (mount.backing() / ".velmoria-photos-0000000000000001.tmp").c_str()), 0);
    ASSERT_EQ(mkfifo((mount.backing() / ".velmoria-photos-0000000000000002.tmp").c_str(), 0644), 0);
    // What was left just now may be a live run's, where runs share no locks: it stays.
    const std::vector<std::string> young = leftTemporaries(mount.backing().path().string());
    EXPECT_EQ(runTool({mount.path()}).status, 0);
    EXPECT_EQ(leftTemporaries(mount.backing().path().string()), young);
    // Once old enough, it is removed; a live run's own temporary file is never taken for an
    // abandoned one.
    std::this_thread::sleep_for(AbandonedAge);
    const ToolRun run = runTool({mount.path()});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(leftTemporaries(mount.backing().path().string()), std::vector<std::string>{})
        << left << " were left after the kills";

    for (int i = 0; i < 30; ++i) {
        testing::expectPictureOf(mount.backing() / (std::to_string(i) + ".bmp"),
                                 testing::patternPhoto(i));
    }
}

TEST(FaultTest, PhotoAtATemporaryNameIsConvertedAndNeverRemoved) {
    // Any name may hold a saved photo, the tool's temporary names too: it is converted, and
    // however old, never taken for a killed run's leftover. What a killed run left (a partly
    // written picture) is removed once it is old enough.
    TempDir dir;
    const std::string photoName = ".velmoria-photos-0123456789abcdef.tmp";
    const std::string leftName = ".velmoria-photos-fedcba9876543210.tmp";
    const Bytes photo = testing::patternPhoto(3);
    testing::writeFile(dir / photoName, photo);
    testing::writeFile(dir / leftName, Bytes(1000, 'B'));
    const ToolRun first = runTool({dir.path().string()});
    EXPECT_EQ(first.out, Banner + converted(photoName, dir / (photoName + ".bmp")));
    EXPECT_EQ(first.status, 0);
    std::this_thread::sleep_for(AbandonedAge);
    const ToolRun second = runTool({dir.path().string()});
    EXPECT_EQ(second.out, first.out);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(testing::readFile(dir / photoName), photo);
    testing::expectPictureOf(dir / (photoName + ".bmp"), photo);
    EXPECT_FALSE(fs::exists(dir / leftName));
}

TEST(FaultTest, PhotoPutAtALeftoversNameAsItIsRemovedIsKept) {
    // A killed run's leftover, old enough to go; just as the run removes it (the call held by
    // strace), a player's photo takes its name. What the clean-up saw is what it removes, or
    // nothing: the photo stays, and is converted.
    TempDir dir;
    const std::string leftName = ".velmoria-photos-0123456789abcdef.tmp";
    testing::writeFile(dir / leftName, Bytes(1000, 'B'));
    std::this_thread::sleep_for(AbandonedAge);
    const Bytes photo = testing::patternPhoto(5);
    TempDir elsewhere;  // on the same file system, outside the folder
    testing::writeFile(elsewhere / "copying", photo);
    bool swapped = false;
    const ToolRun run = runSlowedByStrace(
        dir.path().string(),
        {"trace=renameat2,unlinkat", "inject=renameat2,unlinkat:delay_enter=300000"},
        {SYS_renameat2, SYS_unlinkat},
        [&](pid_t) {
            ASSERT_EQ(rename((elsewhere / "copying").c_str(), (dir / leftName).c_str()), 0);
        },
        swapped);
    ASSERT_TRUE(swapped) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testing::readFile(dir / leftName), photo);
    testing::expectPictureOf(dir / (leftName + ".bmp"), photo);
    EXPECT_EQ(namesIn(dir.path().string()), (std::set<std::string>{leftName, leftName + ".bmp"}));
}

TEST(FaultTest, TwoRunsAtOnceOverOneFolderBothSucceed) {
    // A double drop, or a cron job beside a player: a second run goes through the folder while
    // the first waits in a rename (slowed by strace, as on a slow share), its temporary file
    // written, closed and named (earlier pictures at every name, so that each is replaced: a
    // picture written ahead for a free name takes it by a link, never having a temporary one);
    // and two runs at once. Neither takes the other's live temporary
    // file for an abandoned one, and both convert every photo.
    constexpr int Photos = 20;
    for (const bool slowed : {true, false}) {
        SCOPED_TRACE(slowed ? "the first run's renames slowed" : "at once");
        TempDir dir;
        const std::string folder = dir.path().string();
        for (int i = 0; i < Photos; ++i) {
            testing::writeFile(dir / std::to_string(i), testing::patternPhoto(i));
            testing::writeFile(dir / (std::to_string(i) + ".bmp"), Bytes(100, 'B'));
        }
        ToolRun first;
        std::thread other([&] {
            first = slowed ? testing::runProgram(
                                 "strace", {"-f", "-qq", "-o", "/dev/null", "-E", NoLeakCheck, "-e",
                                            "trace=rename,renameat,renameat2", "-e",
                                            "inject=rename,renameat,renameat2:delay_enter=300000",
                                            testing::toolPath(), folder})
                           : runTool({folder});
        });
        bool named = !slowed;
        for (int waited = 0; waited < 1000 && !named; ++waited) {
            named = !leftTemporaries(folder).empty();
            if (!named) usleep(10000);
        }
        const ToolRun second = runTool({folder});
        other.join();
        ASSERT_TRUE(named) << first.err;
        for (const ToolRun* run : std::vector<const ToolRun*>{&first, &second}) {
            EXPECT_EQ(run->err, "");
            EXPECT_EQ(run->status, 0);
            EXPECT_EQ(testing::blocks(run->out).size(), std::size_t{Photos});
        }
        for (int i = 0; i < Photos; ++i) {
            testing::expectPictureOf(dir / (std::to_string(i) + ".bmp"), testing::patternPhoto(i));
        }
        EXPECT_EQ(leftTemporaries(folder), std::vector<std::string>{});
    }
}

TEST(FaultTest, LiveTemporaryFileLooksLiveWhereTheChangeTimeIsTheModificationTime) {
    // Two views of one folder that share no locks, where the file system reports a file's
    // modification time as its change time (exfat-fuse): a run held with its temporary file
    // written, and another run through the other view. The photo is old; the temporary file must
    // not look as old as the photo, or the other run's clean-up removes it and the save fails.
    FaultyMount first("ctime-is-mtime,hold-first-temporary");
    if (!first.reason().empty()) VELMORIA_SKIP_WITHOUT(first.reason());
    const FaultyMount second("ctime-is-mtime", &first);
    if (!second.reason().empty()) VELMORIA_SKIP_WITHOUT(second.reason());
    testing::writeFile(first.backing() / "photo", testing::patternPhoto(1));
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (first.backing() / "photo").c_str(), old, 0), 0);
    ToolRun held;
    std::thread tool([&] { held = runTool({first.path()}); });
    const bool wasHeld = first.waitForHeldTemporary();
    const ToolRun other = wasHeld ? runTool({second.path()}) : ToolRun{};
    first.release();
    tool.join();
    ASSERT_TRUE(wasHeld);
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_EQ(held.err, "");
    EXPECT_EQ(held.status, 0);
    testing::expectPictureOf(first.backing() / "photo.bmp", testing::patternPhoto(1));
    EXPECT_EQ(leftTemporaries(first.backing().path().string()), std::vector<std::string>{});
}

TEST(FaultTest, LiveTemporaryFileIsNeverRemovedHoweverOldItLooks) {
    // A live run's temporary file, locked as a run locks it, whose time is set far back, which
    // this file system reports as its change time too: only the lock tells the run's clean-up
    // that it is live.
    FaultyMount mount("ctime-is-mtime");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    testing::writeFile(mount.backing() / "photo", testing::patternPhoto(1));
    const std::string live = mount.path() + "/.velmoria-photos-0123456789abcdef.tmp";
    const Bytes written(5000, 0x42);
    testing::writeFile(live, written);
    const int fd = open(live.c_str(), O_RDWR | O_CLOEXEC);
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    const bool locked = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && futimens(fd, old) == 0;
    const ToolRun run = locked ? runTool({mount.path()}) : ToolRun{};
    if (fd >= 0) close(fd);
    ASSERT_TRUE(locked) << std::strerror(errno);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(testing::readFile(live), written);
    testing::expectPictureOf(mount.backing() / "photo.bmp", testing::patternPhoto(1));
}

TEST(FaultTest, LeftoverThatCannotBeReadIsNeverRemoved) {
    // What cannot be read may be a photo: an old leftover that no run holds, whose reads fail as
    // a failing disk's do, stays as it is, however surely its bytes are no photo's; the read's
    // failure is reported, and the rest of the folder converted.
    FaultyMount mount("ctime-is-mtime,fail-temporary-reads");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    testing::writeFile(mount.backing() / "photo", testing::patternPhoto(1));
    const fs::path left = mount.backing() / ".velmoria-photos-0123456789abcdef.tmp";
    const Bytes written(5000, 0x42);
    testing::writeFile(left, written);
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, left.c_str(), old, 0), 0) << std::strerror(errno);
    const ToolRun run = runTool({mount.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Input/output error"), std::string::npos) << run.err;
    EXPECT_EQ(testing::readFile(left), written);
    testing::expectPictureOf(mount.backing() / "photo.bmp", testing::patternPhoto(1));
}

TEST(FaultTest, RunsWithTheSameProcessIdKeepTheirPicturesApart) {
    // Two containers sharing a folder: both runs are process 1 of their own PID namespace. The
    // first holds a temporary file while the second converts the folder whole.
    constexpr int Photos = 20;
    FaultyMount mount("hold-first-temporary");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    TempDir reference;
    for (int i = 0; i < Photos; ++i) {
        testing::writeFile(reference / std::to_string(i), testing::patternPhoto(i));
        testing::writeFile(mount.backing() / std::to_string(i), testing::patternPhoto(i));
    }
    ASSERT_EQ(runTool({reference.path().string()}).status, 0);
    ToolOptions namespaced;
    namespaced.ownPidNamespace = true;
    ToolRun first;
    std::thread held([&] { first = runTool({mount.path()}, namespaced); });
    const bool holding = mount.waitForHeldTemporary();
    const ToolRun second = holding ? runTool({mount.path()}, namespaced) : ToolRun{};
    mount.release();
    held.join();
    if (first.status == 125 || second.status == 125) {
        VELMORIA_SKIP_WITHOUT("no PID namespace here (unshare refused; it needs root)");
    }
    ASSERT_TRUE(holding);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(first.status, 0) << first.err;
    for (int i = 0; i < Photos; ++i) {
        const std::string picture = std::to_string(i) + ".bmp";
        EXPECT_EQ(testing::readFile(mount.backing() / picture),
                  testing::readFile(reference / picture))
            << picture << " shows another photo";
    }
    EXPECT_EQ(leftTemporaries(mount.backing().path().string()), std::vector<std::string>{});
}

TEST(FaultTest, FolderThatCannotBeMappedIsConvertedFromReads) {
    // Direct I/O: the kernel refuses to map the files (ENODEV), though they read fine. All of a
    // photo's pixels are in its first 196,836 bytes: a photo with a tail of 200 MiB is converted
    // too, and only a bounded part of it is read.
    for (const off_t length : {off_t{0}, off_t{200} << 20}) {
        SCOPED_TRACE(length == 0 ? "a photo" : "a photo with a 200 MiB tail");
        FaultyMount mount("direct-io");
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        const Bytes photo = testing::patternPhoto(3);
        testing::writeFile(mount.backing() / "photo", photo);
        if (length != 0) {
            ASSERT_EQ(truncate((mount.backing() / "photo").c_str(), length), 0);  // sparse
        }
        TempDir reference;
        testing::writeFile(reference / "photo", photo);
        const ToolRun small = runTool({reference.path().string()});
        ASSERT_EQ(small.status, 0);

        const std::string picture = mount.path() + "/photo.bmp";
        const ToolRun run = runTool({mount.path()});
        EXPECT_EQ(run.out, Banner + converted("photo", picture));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(testing::readFile(mount.backing() / "photo.bmp"),
                  testing::readFile(reference / "photo.bmp"));
        EXPECT_LT(run.peakMemoryKiB - small.peakMemoryKiB, 80 * 1024);
    }
}

TEST(FaultTest, FailedSaveWhereTemporaryFilesHaveNamesLeavesNone) {
    // This file system has no unnamed files: each picture is written under a temporary name,
    // which a save that fails at the rename (a folder in the picture's place) must remove.
    FaultyMount mount("direct-io");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    testing::writeFile(mount.backing() / "taken", testing::patternPhoto(1));
    fs::create_directory(mount.backing() / "taken.bmp");
    testing::writeFile(mount.backing() / "taken.bmp/inside", {7});
    testing::writeFile(mount.backing() / "free", testing::patternPhoto(2));

    const std::string directory = mount.path();
    const ToolRun run = runTool({directory});
    EXPECT_EQ(run.err, " failed. Could not save file: " + directory +
                           "/taken.bmp\nvelmoria-photos: Is a directory\n");
    EXPECT_NE(run.out.find(converted("free", directory + "/free.bmp")), std::string::npos);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::readFile(mount.backing() / "taken.bmp/inside"), Bytes{7});
    EXPECT_EQ(leftTemporaries(mount.backing().path().string()), std::vector<std::string>{});
}

TEST(FaultTest, FileSystemThatRefusesTimesStillGetsEveryPicture) {
    // A picture's time is the photo's where the file system lets it be set; where it does not,
    // the picture is saved all the same, with the time of the run, and nothing is reported.
    for (const char* mode : {"direct-io", "direct-io,refuse-times"}) {
        SCOPED_TRACE(mode);
        FaultyMount mount(mode);
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        const testing::FileClock taken = {1563000000, 500};
        for (int i = 0; i < 3; ++i) {
            testing::writeFile(mount.backing() / std::to_string(i), testing::patternPhoto(i));
            testing::setModificationTime(mount.backing() / std::to_string(i), taken);
        }
        const ToolRun run = runTool({mount.path()});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        for (int i = 0; i < 3; ++i) {
            const std::string picture = mount.backing() / (std::to_string(i) + ".bmp");
            testing::expectPictureOf(picture, testing::patternPhoto(i));
            const bool dated = testing::datingTimes(picture).at(0) == taken;
            EXPECT_EQ(dated, std::strstr(mode, "refuse-times") == nullptr) << picture;
        }
        EXPECT_EQ(leftTemporaries(mount.backing().path().string()), std::vector<std::string>{});
    }
}

TEST(FaultTest, FileSystemWithoutRenameFlagsOrLinksStillGetsEveryPicture) {
    // No rename flag, and no link() at all (ENOSYS), one that answers what it does not offer
    // with EROFS, or one that works: each way of naming a picture without replacing anything
    // that cannot be used gives way to the next, on a first run and on a second over changed
    // photos, and the temporary name goes where a link gave the picture its name.
    for (const char* mode : {"direct-io", "direct-io,link-read-only", "direct-io,links"}) {
        SCOPED_TRACE(mode);
        FaultyMount mount(mode);
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 3; ++i) {
                testing::writeFile(mount.backing() / std::to_string(i),
                                   testing::patternPhoto(i + 10 * round));
            }
            const ToolRun run = runTool({mount.path()});
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.status, 0);
            for (int i = 0; i < 3; ++i) {
                testing::expectPictureOf(mount.backing() / (std::to_string(i) + ".bmp"),
                                         testing::patternPhoto(i + 10 * round));
            }
            EXPECT_EQ(leftTemporaries(mount.backing().path().string()), std::vector<std::string>{});
        }
    }
}

TEST(FaultTest, CloseThatFailsKeepsTheEarlierPicture) {
    // A share reports a write it lost when the file is closed: the picture was not written whole,
    // so it takes no name, the earlier picture stays, and the save is reported failed.
    FaultyMount mount("direct-io,fail-temporary-close");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    testing::writeFile(mount.backing() / "photo", testing::patternPhoto(1));
    const Bytes earlier(218934, 'B');
    testing::writeFile(mount.backing() / "photo.bmp", earlier);
    const ToolRun run = runTool({mount.path()});
    EXPECT_EQ(run.err, " failed. Could not save file: " + mount.path() +
                           "/photo.bmp\nvelmoria-photos: Input/output error\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::readFile(mount.backing() / "photo.bmp"), earlier);
    EXPECT_EQ(leftTemporaries(mount.backing().path().string()), std::vector<std::string>{});
}

TEST(FaultTest, NamesFoundWhateverTheirCaseNeverShareOnePicture) {
    // "shot.bmp" finds "Shot.bmp", and no inode number tells the two apart: the second photo's
    // save fails and the first picture stays, also where the two photos have the same bytes,
    // since one file is no picture of two names. The same for letters outside ASCII
    // ("\xd0\xb6.bmp" finds "\xd0\x96.bmp", ж and Ж). So on every run; but on a later one, a
    // duplicate listed before the twin that has the file finds its very picture there, which
    // where case counts would be a file of that name (another run's): it is reported saved.
    FaultyMount mount("case-insensitive");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    const std::vector<std::pair<std::string, Bytes>> photos = {
        {"Shot", testing::patternPhoto(1)},     {"shot", testing::patternPhoto(2)},
        {"Same", testing::patternPhoto(3)},     {"same", testing::patternPhoto(3)},
        {"\xd0\x96", testing::patternPhoto(4)}, {"\xd0\xb6", testing::patternPhoto(5)},
    };
    for (const auto& [name, bytes] : photos) testing::writeFile(mount.backing() / name, bytes);
    for (const char* round : {"first run", "second run"}) {
        SCOPED_TRACE(round);
        const ToolRun run = runTool({mount.path()});
        EXPECT_EQ(run.status, 1);
        std::size_t done = 0;
        for (const auto& [name, bytes] : photos) {
            if (run.out.find(converted(name, mount.path() + "/" + name + ".bmp")) ==
                std::string::npos) {
                continue;
            }
            ++done;
            // Read through the mount, which finds the picture whatever the case of its name.
            testing::expectPictureOf(mount.path() + "/" + name + ".bmp", bytes);
        }
        const auto failed = [&](const std::string& name) {
            return run.err.find(" failed. Could not save file: " + mount.path() + "/" + name +
                                ".bmp\nvelmoria-photos: that name finds the picture of another "
                                "photo, which is kept\n") != std::string::npos;
        };
        const auto keptOnce = [&](const std::string& one, const std::string& other) {
            return failed(one) != failed(other);
        };
        const bool later = std::string(round) != "first run";
        const bool duplicatesShare = later && !failed("Same") && !failed("same");
        EXPECT_EQ(done, duplicatesShare ? 4u : 3u) << run.out;
        EXPECT_TRUE(keptOnce("Shot", "shot")) << run.err;
        EXPECT_TRUE(duplicatesShare || keptOnce("Same", "same")) << run.err;
        EXPECT_TRUE(keptOnce("\xd0\x96", "\xd0\xb6")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), duplicatesShare ? 4 : 6)
            << run.err;
        std::size_t pictures = 0;
        for (const std::string& name : namesIn(mount.backing().path().string())) {
            pictures += name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0 ? 1 : 0;
        }
        EXPECT_EQ(pictures, 3u);
    }
}

TEST(FaultTest, CaseTwinAddedLaterNeverTakesThePictureOfTheFirst) {
    // Photos a, b, c, d have their pictures; then case twins A, B, C, D are copied in. Each
    // twin's picture name finds the first photo's picture, which stays that photo's, on every
    // run, whichever of the two the folder lists first (four pairs, so that in some the twin
    // comes first, whatever order the folder gives).
    FaultyMount mount("case-insensitive");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    const std::vector<std::string> firsts = {"a", "b", "c", "d"};
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        testing::writeFile(mount.backing() / firsts[i], testing::patternPhoto(static_cast<int>(i)));
    }
    ASSERT_EQ(runTool({mount.path()}).status, 0);
    for (std::size_t i = 0; i < firsts.size(); ++i) {
        const std::string twin(1, static_cast<char>(std::toupper(firsts[i][0])));
        testing::writeFile(mount.backing() / twin, testing::patternPhoto(static_cast<int>(i + 10)));
    }
    for (const char* round : {"first run with the twins", "second run with the twins"}) {
        SCOPED_TRACE(round);
        const ToolRun run = runTool({mount.path()});
        EXPECT_EQ(run.status, 1);
        for (std::size_t i = 0; i < firsts.size(); ++i) {
            const std::string twin(1, static_cast<char>(std::toupper(firsts[i][0])));
            EXPECT_NE(run.err.find(" failed. Could not save file: " + mount.path() + "/" + twin +
                                   ".bmp\nvelmoria-photos: that name finds the picture of "
                                   "another photo, which is kept\n"),
                      std::string::npos)
                << run.err;
            EXPECT_NE(run.out.find(converted(firsts[i], mount.path() + "/" + firsts[i] + ".bmp")),
                      std::string::npos)
                << run.out;
            testing::expectPictureOf(mount.backing() / (firsts[i] + ".bmp"),
                                     testing::patternPhoto(static_cast<int>(i)));
        }
    }
}

TEST(FaultTest, StaleCopyUnderAFoldedNameIsReplaced) {
    // Photos а and Б, and a stale б.bmp holding а's picture (Б was б, a copy of а, renamed and
    // changed): Б.bmp finds б.bmp, a file of its own, which is replaced, so every photo gets its
    // picture, on every run. Four such pairs, so that in some the copy's photo comes first in
    // the listing, whatever order the folder gives; and one of names in an 8.3 alias's form,
    // which find the listed file by case where the file system keeps no aliases (exFAT).
    FaultyMount mount("case-insensitive");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    // {the first photo, the copy as it was, the copy renamed}, in UTF-8.
    const std::vector<std::vector<std::string>> pairs = {
        {"\xd0\xb0", "\xd0\xb1", "\xd0\x91"},  // а, б, Б
        {"\xd0\xb2", "\xd0\xb3", "\xd0\x93"},  // в, г, Г
        {"\xd0\xb4", "\xd0\xb6", "\xd0\x96"},  // д, ж, Ж
        {"\xd0\xb8", "\xd0\xba", "\xd0\x9a"},  // и, к, К
        {"x", "data~1", "DATA~1"},
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        testing::writeFile(mount.backing() / pairs[i][0],
                           testing::patternPhoto(static_cast<int>(i)));
        testing::writeFile(mount.backing() / pairs[i][1],
                           testing::patternPhoto(static_cast<int>(i)));
    }
    ASSERT_EQ(runTool({mount.path()}).status, 0);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        fs::rename(mount.backing() / pairs[i][1], mount.backing() / pairs[i][2]);
        testing::writeFile(mount.backing() / pairs[i][2],
                           testing::patternPhoto(static_cast<int>(i + 10)));
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ToolRun run = runTool({mount.path()});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            testing::expectPictureOf(mount.path() + "/" + pairs[i][0] + ".bmp",
                                     testing::patternPhoto(static_cast<int>(i)));
            testing::expectPictureOf(mount.path() + "/" + pairs[i][2] + ".bmp",
                                     testing::patternPhoto(static_cast<int>(i + 10)));
        }
    }
}

TEST(FaultTest, PicturesAreReplacedWhereEveryFileHasOneNumber) {
    // SSHFS-Win and WebDAV drives give every file the number 0: a second run over changed photos
    // replaces every picture.
    FaultyMount mount("one-inode");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (int i = 0; i < 4; ++i) {
            testing::writeFile(mount.backing() / std::to_string(i),
                               testing::patternPhoto(10 * round + i));
        }
        const ToolRun run = runTool({mount.path()});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        for (int i = 0; i < 4; ++i) {
            testing::expectPictureOf(mount.backing() / (std::to_string(i) + ".bmp"),
                                     testing::patternPhoto(10 * round + i));
        }
    }
}

TEST(FaultTest, PhotoListedTwiceIsNoFailure) {
    // A listing that resumes by position shows entries again once the run's pictures shift them.
    FaultyMount mount("list-twice");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    std::multiset<std::string> expected;
    for (int i = 0; i < 5; ++i) {
        const std::string name = std::to_string(i);
        testing::writeFile(mount.backing() / name, testing::patternPhoto(i));
        expected.insert(converted(name, mount.path() + "/" + name + ".bmp"));
        expected.insert(converted(name, mount.path() + "/" + name + ".bmp"));
    }
    const ToolRun run = runTool({mount.path()});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testing::blocks(run.out), expected);
    for (int i = 0; i < 5; ++i) {
        testing::expectPictureOf(mount.backing() / (std::to_string(i) + ".bmp"),
                                 testing::patternPhoto(i));
    }
}

TEST(FaultTest, FailuresOfTheSystemAreReportedAndFailTheRun) {
    // Too many open files, or a share that dropped after its first photo: the system failed, not
    // the file, so each photo it kept from the tool is reported and the run fails; the rest go on.
    // The sanitizers' runtime needs descriptors of its own for its checks, which it cannot have
    // at the fewest the program starts with.
    if (!Sanitized) {
        // The fewest open files with which the program starts (the loader needs some): the
        // listing or the photo finds none left.
        SCOPED_TRACE("too many open files");
        TempDir dir;
        testing::writeFile(dir / "photo", testing::patternPhoto(1));
        ToolRun run;
        for (std::uint64_t limit = 3; limit < 64 && run.out.rfind(Banner, 0) != 0; ++limit) {
            ToolOptions options;
            options.openFileLimit = limit;
            run = runTool({dir.path().string()}, options);
        }
        EXPECT_EQ(run.out, Banner);
        EXPECT_TRUE(run.err == "velmoria-photos: could not open " + (dir / "photo") +
                                   ": Too many open files\n" ||
                    run.err ==
                        "velmoria-photos: could not list the whole folder\n"
                        "velmoria-photos: Too many open files\n")
            << run.err;
        EXPECT_EQ(run.status, 1);
    }
    {
        SCOPED_TRACE("a share that drops");
        FaultyMount mount("fail-from=131072");
        if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
        testing::writeFile(mount.backing() / "dropping-1", testing::patternPhoto(1));
        testing::writeFile(mount.backing() / "dropping-2", testing::patternPhoto(2));
        // On one worker, so that the listing's order is the order of the opens (many workers
        // open both before either read fails).
        const ToolRun run = runTool({"-j", "1", mount.path()});
        // Whichever is listed first fails its read and drops the share; the other cannot be
        // opened any more.
        const std::string first = run.out.find("dropping-1") != std::string::npos ? "1" : "2";
        const std::string second = first == "1" ? "2" : "1";
        EXPECT_EQ(run.err, " failed. Could not read file: " + mount.path() + "/dropping-" + first +
                               "\nvelmoria-photos: Input/output error\nvelmoria-photos: could "
                               "not open " +
                               mount.path() + "/dropping-" + second + ": Input/output error\n");
        EXPECT_EQ(run.status, 1);
    }
}

// A card pulled out, a device gone, a share that dropped: from some moment on every call fails
// with one error. An error that says something of the file itself passes the file over in
// silence; every other error is the system's failure, reported with its words, and fails the run,
// whether it comes at the folder's own open or at a later photo's.
TEST(FaultTest, CardPulledOutIsReportedWhateverTheError) {
    std::vector<int> errors = {ENODEV, ENXIO, ENOMEDIUM, ESHUTDOWN, EIO, ENOTCONN, EREMOTEIO};
    std::set<int> ownErrors;
    for (std::size_t i = 0; i < FileOwnErrorCount; ++i) {
        ownErrors.insert(static_cast<int>(FileOwnErrors[i].error));
        errors.push_back(static_cast<int>(FileOwnErrors[i].error));
    }
    for (const int error : errors) {
        const bool own = ownErrors.count(error) == 1;
        const std::string words = std::strerror(error);
        for (const int afterOpens : {0, 1}) {
            SCOPED_TRACE(words + " after " + std::to_string(afterOpens) + " opens");
            FaultyMount mount("fail-with=" + std::to_string(error) +
                              ",fail-after-opens=" + std::to_string(afterOpens));
            if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
            const std::vector<std::string> photos = {"a", "b", "c"};
            for (std::size_t i = 0; i < photos.size(); ++i) {
                testing::writeFile(mount.backing() / photos[i],
                                   testing::patternPhoto(static_cast<int>(i)));
            }
            // On one worker: the opens counted are the listing's order only there.
            const ToolRun run = runTool({"-j", "1", mount.path()});
            if (afterOpens == 0) {
                EXPECT_EQ(run.out, Banner);
                EXPECT_EQ(run.err, own ? std::string()
                                       : "velmoria-photos: could not list the whole folder\n"
                                         "velmoria-photos: " +
                                             words + "\n");
                EXPECT_EQ(run.status, own ? 0 : 1);
                continue;
            }
            // The first photo listed is converted; every later one's open fails.
            const auto blocks = testing::reportBlocks(run.out.substr(Banner.size()), "\n");
            EXPECT_EQ(blocks.size(), 1U) << run.out;
            std::string failures;
            for (const std::string& photo : photos) {
                if (run.out.find("Converting filename: " + photo + "\n") != std::string::npos) {
                    continue;
                }
                failures.append("velmoria-photos: could not open ")
                    .append(mount.path())
                    .append("/")
                    .append(photo)
                    .append(": ")
                    .append(words)
                    .append("\n");
            }
            if (own) {
                EXPECT_EQ(run.err, "");
                EXPECT_EQ(run.status, 0);
            } else {
                // In the listing's order, which is the backing folder's.
                EXPECT_EQ(run.err.size(), failures.size()) << run.err;
                EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
                EXPECT_EQ(run.status, 1);
            }
        }
    }
}

TEST(FaultTest, PhotoUnderALeaseIsWaitedFor) {
    // Samba's oplocks and NFS delegations are leases: an open breaks the lease, and the photo is
    // read once its holder lets go, here after half a second.
    TempDir dir;
    const Bytes photo = testing::patternPhoto(1);
    testing::writeFile(dir / "photo", photo);
    int ready[2] = {-1, -1};
    ASSERT_EQ(pipe(ready), 0);
    const ForkedChild holder{fork()};
    ASSERT_GE(holder.pid, 0);
    if (holder.pid == 0) {
        // The lease's break is told by SIGIO, which would end this process.
        sigset_t breaks;
        sigemptyset(&breaks);
        sigaddset(&breaks, SIGIO);
        sigprocmask(SIG_BLOCK, &breaks, nullptr);
        const int fd = open((dir / "photo").c_str(), O_RDONLY);
        const char held = fd >= 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 'y' : 'n';
        (void)write(ready[1], &held, 1);
        int signal = 0;
        sigwait(&breaks, &signal);
        usleep(500000);
        (void)fcntl(fd, F_SETLEASE, F_UNLCK);
        pause();
        _exit(0);
    }
    char held = 0;
    ASSERT_EQ(read(ready[0], &held, 1), 1);
    close(ready[0]);
    close(ready[1]);
    if (held != 'y') VELMORIA_SKIP_WITHOUT("no lease on this file system");
    const ToolRun run = runTool({dir.path().string()});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    testing::expectPictureOf(dir / "photo.bmp", photo);
}

TEST(FaultTest, RunWorksInTheFolderItOpened) {
    // The run is stopped once its first picture exists; meanwhile the folder is renamed, and a
    // link to another user's folder, which has photos of the same names, takes its name. The
    // run goes on in the folder it opened: no photo vanishes, nothing is written into the other
    // folder, and the report names the folder as it was given.
    constexpr int Photos = 200;
    TempDir top;
    const std::string folder = top / "photos";
    fs::create_directory(folder);
    fs::create_directory(top / "other");
    const Bytes mine = {'m', 'i', 'n', 'e'};
    std::multiset<std::string> expected;
    for (int i = 0; i < Photos; ++i) {
        const std::string name = std::to_string(i);
        testing::writeFile(top / ("photos/" + name), testing::patternPhoto(i));
        testing::writeFile(top / ("other/" + name), testing::patternPhoto(i + 1));
        testing::writeFile(top / ("other/" + name + ".bmp"), mine);
        expected.insert(converted(name, top / ("photos/" + name + ".bmp")));
    }
    ToolOptions options;
    std::atomic<pid_t> pid{0};
    options.onStart = [&pid](pid_t started) { pid = started; };
    ToolRun run;
    std::thread tool([&] { run = runTool({folder}, options); });
    bool stopped = false;
    for (int waited = 0; waited < 100000 && !stopped; ++waited) {
        for (const std::string& name : namesIn(folder)) {
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bmp") == 0 && pid != 0) {
                stopped = kill(pid, SIGSTOP) == 0;
                break;
            }
        }
        if (!stopped) usleep(100);
    }
    if (stopped) {
        fs::rename(folder, top / "moved");
        fs::create_directory_symlink("other", folder);
        kill(pid, SIGCONT);
    }
    tool.join();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testing::blocks(run.out), expected);
    int pictures = 0;
    int kept = 0;
    for (int i = 0; i < Photos; ++i) {
        const std::string name = std::to_string(i);
        pictures += fs::exists(top / ("moved/" + name + ".bmp")) ? 1 : 0;
        kept += testing::readFile(top / ("other/" + name + ".bmp")) == mine ? 1 : 0;
    }
    EXPECT_EQ(pictures, Photos);
    EXPECT_EQ(kept, Photos);
    testing::expectPictureOf(top / "moved/7.bmp", testing::patternPhoto(7));
}

TEST(FaultTest, ListingWithoutTypesStillConvertsEveryPhoto) {
    // Some network and FUSE file systems, and older XFS, list no entry's type: each is looked at.
    FaultyMount mount("unknown-types");
    if (!mount.reason().empty()) VELMORIA_SKIP_WITHOUT(mount.reason());
    testing::writeFile(mount.backing() / "photo", testing::patternPhoto(1));
    fs::create_directory(mount.backing().path() / "sub");
    testing::writeFile(mount.backing() / "sub/inner", testing::patternPhoto(2));
    const ToolRun run = runTool({mount.path()});
    EXPECT_EQ(run.out, Banner + converted("photo", mount.path() + "/photo.bmp"));
    EXPECT_EQ(run.status, 0);
    testing::expectPictureOf(mount.backing() / "photo.bmp", testing::patternPhoto(1));
    EXPECT_FALSE(fs::exists(mount.backing() / "sub/inner.bmp"));
}

}  // namespace
}  // namespace velmoria
