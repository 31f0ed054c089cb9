// Randomised runs of the built tool, with its rules as the oracle. Each case is one seed: a
// folder of random entries (photos short, whole and long; near-photos; names with invalid UTF-8,
// case twins in ASCII and in Cyrillic, a photo named like another's picture; links, subfolders,
// FIFOs; at pictures' names stale pictures, read-only ones, copies of another photo's picture,
// photos, folders, links, links to nothing) and faults, any number at once (a signal at a random
// moment, a second run at once, a full disk, a photo's tail growing during the run, a saved photo
// copied in at a free or an earlier picture's name mid-run). After the run every invariant below
// must hold, after one clean second run every photo has its picture, and a third run writes no file
// again. The signal is SIGKILL in half the cases that draw one: the second run then settles what
// the killed one left.
//
//   VELMORIA_RANDOM_CASES=N   how many cases (default 200), seeds 1 to N
//   VELMORIA_RANDOM_SEED=S    replays the one case of seed S
// A failing case names its seed.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fileio/temporary_file.h"
#include "picture_check.h"
#include "run_tool.h"
#include "test_support.h"

namespace velmoria {
namespace {

using testing::Bytes;
using testing::ToolOptions;
using testing::ToolRun;

constexpr std::size_t PhotoLength = 228 + 256 * 256 * 3;

// The path of name in folder.
std::string in(const std::string& folder, const std::string& name) {
    std::string path = folder;
    path += '/';
    path += name;
    return path;
}

// The faults a case may draw, any number of them at once: a photo copied in as a signal comes,
// two runs at once as one exchanges names, are what no fault alone meets.
enum Fault : unsigned {
    Signal = 1,
    SecondRunAtOnce = 2,
    FullDisk = 4,
    GrowingTail = 8,
    CopiedInMidRun = 16,
};
constexpr unsigned FaultKinds = 5;

// What the folder held before the run, entry by entry: enough to tell what the tool's rules
// make of it.
struct Entry {
    enum class Kind { File, Folder, Fifo, Link } kind = Kind::File;
    Bytes bytes;         // a file's
    std::string target;  // a link's, within the folder
    mode_t mode = 0644;
};

struct Case {
    std::map<std::string, Entry> entries;
    unsigned faults = 0;
    bool has(Fault fault) const { return (faults & fault) != 0; }
    int signalAfterMs = 0;
    bool killed = false;  // the signal is SIGKILL, which leaves the run no chance to clean up
    int copyAfterMs = 0;
    // CopiedInMidRun: a saved photo copied in at a photo's picture name, free in the listing or
    // holding a file that is no photo, copyAfterMs after the start, as a player copies the next
    // batch while the run goes: made at a free name, moved over a file (as a file manager that
    // replaces a file does; one written over in place could be lost as it is written, which
    // nothing but a lease would tell).
    std::string copiedAt;
    Bytes copiedPhoto;
    // The workers of each run (the first, the one at once beside it, the two after): the report
    // and the folder must be the rules' whatever they are; empty is one a core.
    std::array<std::string, 4> jobs;
};

bool isPhoto(const Bytes& bytes) {
    const auto at = [&bytes](std::size_t i) { return i < bytes.size() ? bytes[i] : 0; };
    return !bytes.empty() && at(0) == 0xE4 && at(1) == 0 && at(2) == 3 && at(3) == 0;
}

class Generator {
  public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    Case next() {
        Case c;
        const int photos = 1 + pick(5);
        std::vector<std::string> photoNames;
        for (int i = 0; i < photos; ++i) {
            const std::string name = freshName(c, photoNames);
            c.entries[name] = {Entry::Kind::File, photo(), "", 0644};
            photoNames.push_back(name);
        }
        for (int i = pick(4); i > 0; --i) addOther(c, photoNames);
        // What stands at some pictures' names.
        for (const std::string& name : photoNames) {
            if (pick(2) == 0 || c.entries.count(name + ".bmp") != 0) continue;
            c.entries[name + ".bmp"] = occupant(c, photoNames);
        }
        // Each fault in one case of four.
        for (unsigned kind = 0; kind < FaultKinds; ++kind) {
            if (pick(4) == 0) c.faults |= 1u << kind;
        }
        c.signalAfterMs = 1 + pick(120);
        c.copyAfterMs = pick(120);
        if (c.has(CopiedInMidRun)) {
            // A free name, or one that holds a file that is no photo (an earlier picture, say).
            for (const std::string& name : photoNames) {
                const auto there = c.entries.find(name + ".bmp");
                if (there == c.entries.end() ||
                    (there->second.kind == Entry::Kind::File && !isPhoto(there->second.bytes))) {
                    c.copiedAt = name + ".bmp";
                }
            }
            // A full disk has no room for the copy either, which is made beside the folder and
            // moved in.
            if (c.copiedAt.empty() || c.has(FullDisk)) c.faults &= ~unsigned{CopiedInMidRun};
            c.copiedPhoto = photo();
        }
        // Drawn last, so that every seed draws the rest as before.
        static const char* const Jobs[] = {"-j1", "-j2", "-j5", ""};
        for (std::string& jobs : c.jobs) jobs = Jobs[pick(4)];
        c.killed = c.has(Signal) && pick(2) == 0;
        return c;
    }

  private:
    int pick(int below) { return static_cast<int>(random_() % static_cast<std::uint64_t>(below)); }

    Bytes randomBytes(std::size_t length) {
        Bytes bytes(length);
        for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random_());
        return bytes;
    }

    // A saved photo: short (cut anywhere past its header word), whole, or with a tail.
    Bytes photo() {
        const int kind = pick(3);
        const std::size_t length = kind == 0 ? 3 + static_cast<std::size_t>(pick(PhotoLength - 3))
                                   : kind == 1
                                       ? PhotoLength
                                       : PhotoLength + 1 + static_cast<std::size_t>(pick(5000));
        Bytes bytes = randomBytes(length);
        const std::uint8_t header[] = {0xE4, 0x00, 0x03, 0x00};
        for (std::size_t i = 0; i < 4 && i < length; ++i) bytes[i] = header[i];
        return bytes;
    }

    std::string freshName(const Case& c, const std::vector<std::string>& photos) {
        for (;;) {
            std::string name;
            switch (pick(6)) {
                case 0:  // a case twin of another photo's name, in ASCII or in Cyrillic
                    if (!photos.empty()) {
                        name =
                            photos[static_cast<std::size_t>(pick(static_cast<int>(photos.size())))];
                        for (char& ch : name) {
                            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
                        }
                        // "\xd0\xb6" is ж, "\xd0\x96" Ж: one becomes the other.
                        for (std::size_t at = name.find("\xd0\xb6"); at != std::string::npos;
                             at = name.find("\xd0\xb6", at)) {
                            name[at + 1] = '\x96';
                        }
                        break;
                    }
                    [[fallthrough]];
                case 5:  // a name in Cyrillic, which the case twins above may meet
                    name = "\xd0\xb6" + std::to_string(pick(100));
                    break;
                case 1:  // bytes that are no UTF-8
                    name = "shot\xff\xfe" + std::to_string(pick(100));
                    break;
                case 2:  // named like another photo's picture
                    if (!photos.empty()) {
                        name = photos[static_cast<std::size_t>(
                                   pick(static_cast<int>(photos.size())))] +
                               ".bmp";
                        break;
                    }
                    [[fallthrough]];
                default:
                    name = "shot" + std::to_string(pick(1000));
                    break;
            }
            if (c.entries.count(name) == 0) return name;
        }
    }

    void addOther(Case& c, const std::vector<std::string>& photos) {
        const std::string name = "other" + std::to_string(pick(1000));
        if (c.entries.count(name) != 0) return;
        switch (pick(6)) {
            case 0: {  // a near-photo: one byte of the header word off
                Bytes bytes = photo();
                bytes[static_cast<std::size_t>(
                    pick(static_cast<int>(std::min<std::size_t>(4, bytes.size()))))] ^= 0x10;
                c.entries[name] = {Entry::Kind::File, bytes, "", 0644};
                break;
            }
            case 1:  // too short to tell, or empty
                c.entries[name] = {Entry::Kind::File,
                                   randomBytes(static_cast<std::size_t>(pick(3))), "", 0644};
                break;
            case 2:
                c.entries[name] = {Entry::Kind::Folder, {}, "", 0755};
                break;
            case 3:
                c.entries[name] = {Entry::Kind::Fifo, {}, "", 0644};
                break;
            case 4:  // a link to a photo, or one that dangles
                c.entries[name] = {Entry::Kind::Link,
                                   {},
                                   pick(2) == 0 && !photos.empty() ? photos[0] : "missing",
                                   0};
                break;
            default:
                c.entries[name] = {Entry::Kind::File,
                                   randomBytes(10 + static_cast<std::size_t>(pick(1000))), "",
                                   0644};
                break;
        }
    }

    Entry occupant(const Case& c, const std::vector<std::string>& photos) {
        switch (pick(7)) {
            case 0:  // a stale picture
                return {Entry::Kind::File, randomBytes(54 + static_cast<std::size_t>(pick(300))),
                        "", 0644};
            case 1:  // a read-only one
                return {Entry::Kind::File, randomBytes(100), "", 0444};
            case 2: {  // a copy of another photo's picture, stale since that photo changed
                const std::string& other =
                    photos[static_cast<std::size_t>(pick(static_cast<int>(photos.size())))];
                return {Entry::Kind::File, testing::pictureBytesOf(c.entries.at(other).bytes), "",
                        0644};
            }
            case 3:  // a saved photo
                return {Entry::Kind::File, photo(), "", 0644};
            case 4:
                return {Entry::Kind::Folder, {}, "", 0755};
            case 5:  // a link to nothing
                return {Entry::Kind::Link, {}, "missing", 0};
            default:  // a link to a file that is no photo
                return {Entry::Kind::Link, {}, "elsewhere", 0};
        }
    }

    std::mt19937_64 random_;
};

void make(const std::string& folder, const Case& c) {
    for (const auto& [name, entry] : c.entries) {
        const std::string path = in(folder, name);
        switch (entry.kind) {
            case Entry::Kind::File:
                testing::writeFile(path, entry.bytes);
                ASSERT_EQ(chmod(path.c_str(), entry.mode), 0);
                break;
            case Entry::Kind::Folder:
                ASSERT_EQ(mkdir(path.c_str(), entry.mode), 0);
                testing::writeFile(path + "/inside", {0xE4, 0x00, 0x03, 0x00});
                break;
            case Entry::Kind::Fifo:
                ASSERT_EQ(mkfifo(path.c_str(), entry.mode), 0);
                break;
            case Entry::Kind::Link:
                ASSERT_EQ(symlink(entry.target.c_str(), path.c_str()), 0);
                break;
        }
    }
    if (c.entries.count("elsewhere") == 0) testing::writeFile(folder + "/elsewhere", {'n', 'o'});
}

// The bytes a file entry offers through its name (links followed), or none.
bool contentOf(const Case& c, const std::string& name, Bytes& bytes) {
    for (int hops = 0; hops < 4; ++hops) {
        const auto found = c.entries.find(name);
        if (found == c.entries.end()) {
            if (name != "elsewhere") return false;
            bytes = {'n', 'o'};
            return true;
        }
        if (found->second.kind == Entry::Kind::Link) {
            return contentOf(c, found->second.target, bytes);
        }
        if (found->second.kind != Entry::Kind::File) return false;
        bytes = found->second.bytes;
        return true;
    }
    return false;
}

// A photo with bytes past its pixels, which another program may append to without changing its
// picture.
bool hasTail(const Entry& entry) {
    return entry.kind == Entry::Kind::File && isPhoto(entry.bytes) &&
           entry.bytes.size() > PhotoLength;
}

// The tool's rules: which entries are photos, and which of their pictures may be saved (their
// name holds nothing, or a file or link that is no photo; a folder or a saved photo stays).
struct Expected {
    std::map<std::string, Bytes> pictures;  // picture name -> its bytes, for every savable one
    std::set<std::string> kept;             // pictures' names whose occupant stays
    std::set<std::string> photos;           // every photo's name
};

Expected oracle(const Case& c) {
    Expected expected;
    for (const auto& [name, entry] : c.entries) {
        Bytes bytes;
        if (entry.kind == Entry::Kind::Folder || entry.kind == Entry::Kind::Fifo) continue;
        if (!contentOf(c, name, bytes) || !isPhoto(bytes)) continue;
        expected.photos.insert(name);
        const std::string picture = name + ".bmp";
        Bytes there;
        const auto occupant = c.entries.find(picture);
        const bool folder =
            occupant != c.entries.end() && occupant->second.kind == Entry::Kind::Folder;
        if (folder || (contentOf(c, picture, there) && isPhoto(there))) {
            expected.kept.insert(picture);
        } else {
            expected.pictures[picture] = testing::pictureBytesOf(bytes);
        }
    }
    return expected;
}

std::vector<std::string> temporariesIn(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : testing::namesIn(folder)) {
        if (name.rfind(".velmoria-photos-", 0) == 0) found.push_back(name);
    }
    return found;
}

// Waits until every temporary file in the folder is old enough for a run to settle it: until
// then it may be a live run's, which no run touches.
void waitUntilLeftoversAreOld(const std::string& folder) {
    constexpr auto Old = std::chrono::seconds(11);
    for (const std::string& name : temporariesIn(folder)) {
        struct stat status = {};
        if (lstat(in(folder, name).c_str(), &status) != 0) continue;
        const auto changed = std::chrono::system_clock::from_time_t(status.st_ctim.tv_sec);
        std::this_thread::sleep_until(changed + Old + std::chrono::seconds(1));
    }
}

// Every entry as it was, but the pictures the run may have saved: each of those is the photo's
// picture whole, or what was there before. complete: every savable picture is there.
void expectFolderAsTheRulesSay(const std::string& folder, const Case& c, const Expected& expected,
                               bool complete) {
    EXPECT_EQ(temporariesIn(folder), std::vector<std::string>{});
    std::set<std::string> names = testing::namesIn(folder);
    for (const auto& [name, entry] : c.entries) {
        const std::string path = in(folder, name);
        struct stat status = {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0) << name << " is gone";
        const auto picture = expected.pictures.find(name);
        if (picture != expected.pictures.end() && S_ISREG(status.st_mode) &&
            testing::readFile(path) == picture->second) {
            continue;  // replaced by its picture
        }
        EXPECT_FALSE(complete && picture != expected.pictures.end()) << name << " was not replaced";
        switch (entry.kind) {
            case Entry::Kind::File:
                EXPECT_TRUE(S_ISREG(status.st_mode)) << name;
                EXPECT_EQ(testing::readFile(path), entry.bytes) << name << " changed";
                EXPECT_EQ(status.st_mode & 0777, entry.mode) << name;
                break;
            case Entry::Kind::Folder:
                EXPECT_TRUE(S_ISDIR(status.st_mode)) << name;
                break;
            case Entry::Kind::Fifo:
                EXPECT_TRUE(S_ISFIFO(status.st_mode)) << name;
                break;
            case Entry::Kind::Link:
                EXPECT_TRUE(S_ISLNK(status.st_mode)) << name;
                break;
        }
    }
    for (const auto& [name, bytes] : expected.pictures) {
        if (c.entries.count(name) != 0) continue;
        const bool there = names.count(name) != 0;
        EXPECT_FALSE(complete && !there) << name << " was not saved";
        if (there) {
            EXPECT_EQ(testing::readFile(in(folder, name)), bytes) << name;
        }
    }
    for (const std::string& name : names) {
        EXPECT_TRUE(c.entries.count(name) != 0 || expected.pictures.count(name) != 0 ||
                    name == "elsewhere")
            << name << " was made";
    }
}

// The photos the report announces.
std::set<std::string> announcedIn(const ToolRun& run) {
    std::set<std::string> announced;
    for (std::size_t at = run.out.find("Converting filename: "); at != std::string::npos;
         at = run.out.find("\nConverting filename: ", at + 1)) {
        const std::size_t start = run.out.find(':', at) + 2;
        announced.insert(run.out.substr(start, run.out.find('\n', start) - start));
    }
    return announced;
}

// The report and the status agree with each other and with the rules.
void expectReportAsTheRulesSay(const ToolRun& run, const std::string& folder,
                               const Expected& expected, bool countsUnsure) {
    const std::set<std::string> announced = announcedIn(run);
    std::size_t saved = 0;
    for (std::size_t at = run.out.find(" done. Saved to file: "); at != std::string::npos;
         at = run.out.find(" done. Saved to file: ", at + 1)) {
        ++saved;
    }
    const bool failures = run.err.find(" failed. Could not") != std::string::npos;
    EXPECT_EQ(announced, expected.photos);
    EXPECT_EQ(run.status, failures || !run.err.empty() ? 1 : 0) << run.err;
    if (!countsUnsure) {
        EXPECT_EQ(saved, expected.pictures.size()) << run.out << run.err;
        for (const std::string& kept : expected.kept) {
            std::string line = " failed. Could not save file: ";
            line += in(folder, kept);
            line += '\n';
            EXPECT_NE(run.err.find(line), std::string::npos)
                << kept << " was not reported kept: " << run.err;
        }
    }
}

// A small tmpfs, as root can mount one, so that saves run out of room part way.
class SmallDisk {
  public:
    SmallDisk(const std::string& at, std::size_t bytes)
        : at_(at),
          mounted_(mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         ("size=" + std::to_string(bytes) + ",mode=0755").c_str()) == 0) {}
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    ~SmallDisk() {
        if (mounted_) umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

  private:
    std::string at_;
    bool mounted_;
};

// The case in words, for a failure's trace.
std::string describe(const Case& c) {
    static const char* const Faults[] = {"a signal", "a second run at once", "a full disk",
                                         "a growing tail", "a photo copied in"};
    std::string text = "faults:";
    for (unsigned kind = 0; kind < FaultKinds; ++kind) {
        if ((c.faults & (1u << kind)) != 0) text += std::string(" ") + Faults[kind] + ";";
    }
    if (c.has(Signal)) {
        text += std::string(c.killed ? " SIGKILL" : " SIGTERM") + " after " +
                std::to_string(c.signalAfterMs) + " ms;";
    }
    if (c.has(CopiedInMidRun)) {
        text += " copied at " + c.copiedAt + " after " + std::to_string(c.copyAfterMs) + " ms";
    }
    text += "\n  jobs:";
    for (const std::string& jobs : c.jobs) text += " " + (jobs.empty() ? "-" : jobs);
    for (const auto& [name, entry] : c.entries) {
        static const char* const Kinds[] = {"file", "folder", "FIFO", "link"};
        text += "\n  ";
        text += name;
        text += ": ";
        text += Kinds[static_cast<int>(entry.kind)];
        if (entry.kind == Entry::Kind::File) {
            text += " of " + std::to_string(entry.bytes.size()) + " bytes";
            if (isPhoto(entry.bytes)) text += ", a photo";
        }
        if (entry.kind == Entry::Kind::Link) text += " to " + entry.target;
    }
    return text;
}

std::vector<std::string> withJobs(const std::string& jobs, const std::string& folder) {
    if (jobs.empty()) return {folder};
    return {jobs, folder};
}

void runCase(std::uint64_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (VELMORIA_RANDOM_SEED=" + std::to_string(seed) +
                 " replays it)");
    Generator generator(seed);
    const Case c = generator.next();
    SCOPED_TRACE(describe(c));
    testing::TempDir dir;
    const std::string folder = dir.path().string();
    std::unique_ptr<SmallDisk> disk;
    if (c.has(FullDisk)) {
        // Room for the folder, and for about one picture more.
        std::size_t bytes = std::size_t{300} * 1024;
        for (const auto& [name, entry] : c.entries) bytes += (entry.bytes.size() / 4096 + 2) * 4096;
        disk = std::make_unique<SmallDisk>(folder, bytes);
        if (!disk->mounted()) VELMORIA_SKIP_WITHOUT("cannot mount a tmpfs here");
    }
    make(folder, c);
    if (::testing::Test::HasFatalFailure()) return;
    Expected expected = oracle(c);

    ToolOptions options;
    if (c.has(Signal)) options.signalAfterMs = c.signalAfterMs;
    if (c.killed) options.signalSent = SIGKILL;
    std::thread copier;
    if (c.has(CopiedInMidRun)) {
        copier = std::thread([&c, &folder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(c.copyAfterMs));
            if (c.entries.count(c.copiedAt) == 0) {
                testing::writeFile(in(folder, c.copiedAt), c.copiedPhoto);
            } else {
                const std::string copying = folder + ".copying";
                testing::writeFile(copying, c.copiedPhoto);
                (void)std::rename(copying.c_str(), in(folder, c.copiedAt).c_str());
            }
        });
    }
    std::thread grower;
    std::atomic<bool> growing{c.has(GrowingTail)};
    if (growing) {
        // Another program appends to every long photo while the run reads: the pixels stay.
        grower = std::thread([&] {
            for (int round = 0; round < 50 && growing; ++round) {
                for (const auto& [name, entry] : c.entries) {
                    if (!hasTail(entry)) continue;
                    const int fd = open(in(folder, name).c_str(), O_WRONLY | O_APPEND);
                    if (fd >= 0) {
                        (void)!write(fd, "tail", 4);
                        close(fd);
                    }
                }
                usleep(2000);
            }
        });
    }
    ToolRun other;
    std::thread second;
    if (c.has(SecondRunAtOnce))
        second = std::thread([&] { other = testing::runTool(withJobs(c.jobs[1], folder)); });
    const ToolRun run = testing::runTool(withJobs(c.jobs[0], folder), options);
    if (second.joinable()) second.join();
    if (copier.joinable()) copier.join();
    growing = false;
    if (grower.joinable()) grower.join();
    Case now = c;
    if (c.has(GrowingTail)) {
        // The tails grew; what is compared is the rest.
        for (auto& [name, entry] : now.entries) {
            if (hasTail(entry)) {
                entry.bytes = testing::readFile(in(folder, name));
            }
        }
    }

    const bool full = c.has(FullDisk);
    const bool copied = c.has(CopiedInMidRun);
    // Whether a run's report is the rules' for the folder as it was listed, or, where a photo
    // was copied in mid-run, for the folder with or without it.
    const auto expectReport = [&](const ToolRun& which, const Expected& withCopy) {
        if (!copied) return expectReportAsTheRulesSay(which, folder, expected, full);
        // Whether the run saved its name's picture before the copy came, the report may say
        // either.
        const std::set<std::string> announced = announcedIn(which);
        EXPECT_TRUE(announced == expected.photos || announced == withCopy.photos) << which.out;
        EXPECT_EQ(which.status, which.err.empty() ? 0 : 1) << which.err;
    };
    Expected withCopy = expected;
    if (copied) {
        // The copy is a photo of the folder now, which nothing may replace.
        struct stat status = {};
        ASSERT_EQ(stat(in(folder, c.copiedAt).c_str(), &status), 0);
        now.entries[c.copiedAt] = {Entry::Kind::File, c.copiedPhoto, "", status.st_mode & 0777};
        withCopy = oracle(now);
    }
    // SIGKILL leaves the run no chance to clean up: what it left (its temporary files, and a
    // photo copied over a picture that it took out of the name and had no time to give back) is
    // the next run's to settle, once it is old enough; until then every photo must be there, at
    // its name or that one at its picture name's out-of-the-way name.
    const bool killed = run.signal == SIGKILL;
    const bool signalled = killed || run.signal == SIGTERM;
    if (!signalled) {
        EXPECT_EQ(run.signal, 0) << run.err;
        expectReport(run, withCopy);
    }
    if (c.has(SecondRunAtOnce)) {
        EXPECT_EQ(other.signal, 0) << other.err;
        expectReport(other, withCopy);
    }
    const bool complete = !signalled && !full && !copied;
    expected = withCopy;
    if (killed) {
        for (const auto& [name, entry] : now.entries) {
            if (entry.kind != Entry::Kind::File || !isPhoto(entry.bytes)) continue;
            const bool there = testing::readFile(in(folder, name)) == entry.bytes;
            EXPECT_TRUE(there ||
                        (name == c.copiedAt &&
                         testing::readFile(in(folder, outOfTheWayName(name))) == entry.bytes))
                << name << " is lost";
        }
        waitUntilLeftoversAreOld(folder);
    } else {
        expectFolderAsTheRulesSay(folder, now, expected, complete);
    }
    if (full) return;  // no room for a clean second run
    const ToolRun again = testing::runTool(withJobs(c.jobs[2], folder));
    EXPECT_EQ(again.signal, 0);
    expectReportAsTheRulesSay(again, folder, expected, false);
    expectFolderAsTheRulesSay(folder, now, expected, true);
    // A run over what a clean run left writes no picture: every one stays the very file it was.
    std::map<std::string, ino_t> files;
    for (const std::string& name : testing::namesIn(folder)) {
        struct stat status = {};
        if (lstat(in(folder, name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
            files[name] = status.st_ino;
        }
    }
    const ToolRun third = testing::runTool(withJobs(c.jobs[3], folder));
    EXPECT_EQ(third.status, again.status) << third.err;
    for (const auto& [name, inode] : files) {
        struct stat status = {};
        EXPECT_TRUE(lstat(in(folder, name).c_str(), &status) == 0 && status.st_ino == inode)
            << name << " was written again";
    }
}

TEST(RandomRunsTest, EveryFolderAndFaultEndsAsTheRulesSay) {
    if (const char* seed = std::getenv("VELMORIA_RANDOM_SEED")) {
        runCase(std::strtoull(seed, nullptr, 10));
        return;
    }
    const char* cases = std::getenv("VELMORIA_RANDOM_CASES");
    const std::uint64_t count = cases ? std::strtoull(cases, nullptr, 10) : 200;
    for (std::uint64_t seed = 1; seed <= count && !HasFailure(); ++seed) runCase(seed);
}

}  // namespace
}  // namespace velmoria
