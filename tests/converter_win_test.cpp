// End-to-end on Windows: what only Windows has (share modes, the console, drives, names in any
// script), with the built velmoria-photos.exe under Wine.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "picture_check.h"
#include "run_tool.h"
#include "test_support.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using testing::Banner;
using testing::blocks;
using testing::Bytes;
using testing::converted;
using testing::expectPictureOf;
using testing::namesIn;
using testing::runTool;
using testing::TempDir;
using testing::ToolOptions;
using testing::ToolRun;

TEST(ConverterWinTest, InputPipeThatStaysOpenDoesNotHoldTheRun) {
    // A launcher's pipe: no console, so no pause, which would wait on it for ever.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    ToolOptions options;
    options.inputPipeLeftOpen = true;
    const ToolRun run = runTool({dir.path().string()}, options);
    EXPECT_EQ(run.status, 0) << "did not end";
    EXPECT_EQ(run.all, Banner + converted("photo", dir / "photo.bmp"));
}

TEST(ConverterWinTest, ConsoleGetsItsCodePageBack) {
    // The tool runs in this test's console, as in a cmd window, and must leave its code page.
    if (GetConsoleWindow() == nullptr && !AllocConsole()) {
        // Wine gives a console only on a terminal; the check runs this test on one.
        if (std::getenv("VELMORIA_TEST_NEEDS_CONSOLE")) FAIL() << "no console here";
        GTEST_SKIP() << "no console here";
    }
    const UINT before = GetConsoleOutputCP();
    constexpr UINT OemUnitedStates = 437;
    ASSERT_TRUE(SetConsoleOutputCP(OemUnitedStates));
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    EXPECT_EQ(runTool({dir.path().string()}).status, 0);
    EXPECT_EQ(runTool({}).status, 255);  // the usage text too
    EXPECT_EQ(GetConsoleOutputCP(), OemUnitedStates);
    SetConsoleOutputCP(before);
}

TEST(ConverterWinTest, DroppedFoldersAreReadAsExplorerQuotesThem) {
    // The exact command lines Explorer and cmd's completion build: a drive's root, and a folder
    // with a blank in its name and its separator at the end, each quoted; two roots are two
    // folders. The root is the system drive's (under Wine the test prefix's own), with a photo
    // of a name no one else uses.
    TempDir dir;
    const std::string folder = dir.path().string() + "\\My Photos";
    fs::create_directory(fs::u8path(folder));
    testing::writeFile(folder + "\\photo", testing::patternPhoto(1));
    const std::string root = dir.path().string().substr(0, 3);  // "C:\"
    const std::string rootPhoto = "velmoria-dropped-" + dir.path().filename().string();
    testing::writeFile(root + rootPhoto, testing::patternPhoto(2));
    const std::string exe = "\"" + testing::toolPath() + "\"";
    struct Case {
        std::string commandLine;
        std::string block;  // in the report
        int status;
    };
    const std::string inRoot = converted(rootPhoto, root + "\\" + rootPhoto + ".bmp");
    const std::string inFolder = converted("photo", folder + "\\photo.bmp");
    // The folder as given, its separator kept, and joined to the name with another.
    const std::string inFolderAsGiven = converted("photo", folder + "\\\\photo.bmp");
    const std::vector<Case> cases = {
        {exe + " \"" + root + "\"", inRoot, 0},
        {exe + " " + root, inRoot, 0},
        {exe + " \"" + folder + "\\\"", inFolderAsGiven, 0},
        {exe + " \"" + folder + "\\\\\"", inFolderAsGiven, 0},
        {exe + " \"" + folder + "\"", inFolder, 0},
        {exe + " \"" + root + "\" \"" + root + "\"", testing::usage(testing::toolPath()), 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        ToolOptions options;
        options.commandLine = c.commandLine;
        const ToolRun run = runTool({}, options);
        EXPECT_NE(run.all.find(c.block), std::string::npos) << run.all;
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, "");
    }
    expectPictureOf(root + rootPhoto + ".bmp", testing::patternPhoto(2));
    expectPictureOf(folder + "\\photo.bmp", testing::patternPhoto(1));
    fs::remove(fs::u8path(root + rootPhoto));
    fs::remove(fs::u8path(root + rootPhoto + ".bmp"));
}

TEST(ConverterWinTest, BareDriveMeansItsCurrentFolder) {
    // "Z:" is the current folder of drive Z:, not its root.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    const std::string folder = dir.path().string();
    ASSERT_EQ(folder.substr(1, 2), ":\\");
    ToolOptions inFolder;
    inFolder.workingDirectory = folder;
    const ToolRun run = runTool({folder.substr(0, 2)}, inFolder);
    EXPECT_EQ(run.out, Banner + converted("photo", folder + "\\photo.bmp"));
    EXPECT_EQ(run.status, 0);
    expectPictureOf(dir / "photo.bmp", testing::patternPhoto(1));
}

TEST(ConverterWinTest, FolderInEveryFormWindowsAcceptsIsConverted) {
    // Device paths, with either separator, and an extended one with its trailing separator: each
    // names the folder, whose name the report shows as given.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    const std::string folder = dir.path().string();
    std::string forward = folder;
    std::replace(forward.begin(), forward.end(), '\\', '/');
    for (const std::string& form : {"\\\\.\\" + folder, "//?/" + forward, "//./" + forward,
                                    "\\\\?\\" + folder, "\\\\?\\" + folder + "\\"}) {
        SCOPED_TRACE(form);
        std::error_code ignored;
        fs::remove(dir.path() / "photo.bmp", ignored);
        const ToolRun run = runTool({form});
        EXPECT_EQ(run.out, Banner + converted("photo", form + "\\photo.bmp"));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        expectPictureOf(dir / "photo.bmp", testing::patternPhoto(1));
    }
}

TEST(ConverterWinTest, FolderArgumentIsReadAsWindowsHoldsIt) {
    // The command line is UTF-16, where a name may hold a lone surrogate (NTFS allows one, UTF-8
    // cannot carry it). Read through the code page it would become U+FFFD, and name a sibling
    // folder whose name holds that character.
    TempDir dir;
    const std::string sibling = dir.path().string() + "\\photos \xEF\xBF\xBD";  // U+FFFD
    fs::create_directory(fs::u8path(sibling));
    testing::writeFile(sibling + "\\photo", testing::patternPhoto(1));
    // U+D800 alone.
    const ToolRun run = runTool({dir.path().string() + "\\photos \xED\xA0\x80"});
    EXPECT_EQ(run.out, Banner);
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(fs::u8path(sibling + "\\photo.bmp")));

    // A name in any script reaches its folder.
    const ToolRun named = runTool({sibling});
    EXPECT_EQ(named.out, Banner + converted("photo", sibling + "\\photo.bmp"));
    expectPictureOf(sibling + "\\photo.bmp", testing::patternPhoto(1));
}

TEST(ConverterWinTest, PictureHeldByAnotherProgramIsReplacedOnceItLetsGo) {
    // Explorer's thumbnailer or a virus scanner holds the old picture, without delete sharing,
    // for a moment: the picture replaces it once it lets go. Held for the whole run, it is kept
    // and the save is reported failed. (Held with delete sharing, Windows 10 replaces it at once
    // with POSIX semantics; Wine has none for a file that is open, and waits as for any holder,
    // so no case here can tell.)
    struct Case {
        const char* what;
        DWORD share;
        bool wholeRun;
        bool replaced;
    };
    for (const Case& c : {Case{"held for a moment", FILE_SHARE_READ, false, true},
                          Case{"held for the whole run", FILE_SHARE_READ, true, false},
                          Case{"held with delete sharing for a moment",
                               FILE_SHARE_READ | FILE_SHARE_DELETE, false, true},
                          // The rule cannot even read it to examine it, until it lets go.
                          Case{"held sharing nothing for a moment", 0, false, true}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        testing::writeFile(dir / "photo", testing::patternPhoto(1));
        const Bytes old = {'o', 'l', 'd'};
        testing::writeFile(dir / "photo.bmp", old);
        const HANDLE held = CreateFileA((dir / "photo.bmp").c_str(), GENERIC_READ, c.share, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        std::thread letGo([held, &c] {
            if (c.wholeRun) return;
            Sleep(700);
            CloseHandle(held);
        });
        const ToolRun run = runTool({dir.path().string()});
        letGo.join();
        if (c.wholeRun) CloseHandle(held);
        if (c.replaced) {
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(run.status, 0);
            expectPictureOf(dir / "photo.bmp", testing::patternPhoto(1));
        } else {
            EXPECT_TRUE(testing::failsWithAReason(
                run.err, " failed. Could not save file: " + (dir / "photo.bmp")))
                << run.err;
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(testing::readFile(dir / "photo.bmp"), old);
        }
        EXPECT_EQ(namesIn(dir.path().string()), (std::set<std::string>{"photo", "photo.bmp"}));
    }
}

// The names of the tool's temporary files in the folder.
std::vector<std::string> temporariesIn(const std::string& directory) {
    std::vector<std::string> found;
    for (const std::string& name : namesIn(directory)) {
        if (name.rfind(".velmoria-photos-", 0) == 0) found.push_back(name);
    }
    return found;
}

TEST(ConverterWinTest, RunEndedWhileItWaitsForAHeldPictureLeavesNoTemporaryFile) {
    // The old picture is held for the whole run; the run is ended (taskkill /f) while it waits
    // for the holder, its temporary file written: the file is marked for deletion then too.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    const Bytes old = {'o', 'l', 'd'};
    testing::writeFile(dir / "photo.bmp", old);
    const HANDLE held = CreateFileA((dir / "photo.bmp").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ToolOptions options;
    std::atomic<int> pid{0};
    options.onStart = [&pid](int started) { pid = started; };
    std::thread tool([&] { (void)runTool({dir.path().string()}, options); });
    bool waiting = false;
    for (int waited = 0; waited < 1000 && !waiting; ++waited) {
        waiting = pid != 0 && !temporariesIn(dir.path().string()).empty();
        if (!waiting) Sleep(5);
    }
    if (waiting) {
        Sleep(500);  // into the wait, which lasts 1.5 s
        const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
    tool.join();
    CloseHandle(held);
    ASSERT_TRUE(waiting);
    // The Wine server closes an ended program's handles, and a marked file goes with them.
    for (int waited = 0; waited < 100 && !temporariesIn(dir.path().string()).empty(); ++waited) {
        Sleep(50);
    }
    EXPECT_EQ(temporariesIn(dir.path().string()), std::vector<std::string>{});
    EXPECT_EQ(testing::readFile(dir / "photo.bmp"), old);
}

TEST(ConverterWinTest, SavedPhotoWrittenIntoAHeldPictureWhileTheRunWaitsIsNeverReplaced) {
    // A viewer holds the earlier picture (reading, sharing reading and writing, not deletion):
    // the run, its picture written, waits for it to let go. Meanwhile a saved photo is copied
    // into that very file, in place, and then the viewer lets go. What the save replaces is
    // judged when it replaces it, through the handle it replaces it by: the photo is kept.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    testing::writeFile(dir / "photo.bmp", Bytes(218934, 'B'));
    const HANDLE viewer =
        CreateFileA((dir / "photo.bmp").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    ToolRun run;
    std::thread tool([&] { run = runTool({dir.path().string()}); });
    bool written = false;
    for (int waited = 0; waited < 6000 && temporariesIn(dir.path().string()).empty(); ++waited) {
        Sleep(5);
    }
    const Bytes copiedIn = testing::patternPhoto(2);
    const HANDLE copier =
        CreateFileA((dir / "photo.bmp").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (copier != INVALID_HANDLE_VALUE) {
        DWORD done = 0;
        written = WriteFile(copier, copiedIn.data(), static_cast<DWORD>(copiedIn.size()), &done,
                            nullptr) &&
                  done == copiedIn.size() && SetEndOfFile(copier);
        CloseHandle(copier);
    }
    CloseHandle(viewer);
    tool.join();
    ASSERT_TRUE(written);
    EXPECT_EQ(run.err, " failed. Could not save file: " + (dir / "photo.bmp") +
                           "\r\nvelmoria-photos: a saved photo has that name, and is kept\r\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::readFile(dir / "photo.bmp"), copiedIn);
    EXPECT_EQ(namesIn(dir.path().string()), (std::set<std::string>{"photo", "photo.bmp"}));
}

TEST(ConverterWinTest, FolderCannotBeRenamedWhileTheRunHoldsIt) {
    // The run holds its folder without delete sharing: while it waits for a held picture, its
    // temporary file written, the folder cannot be renamed away, so the picture lands where its
    // photo is.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    testing::writeFile(dir / "photo.bmp", {'o', 'l', 'd'});
    const HANDLE held = CreateFileA((dir / "photo.bmp").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ToolRun run;
    std::thread tool([&] { run = runTool({dir.path().string()}); });
    bool waiting = false;
    for (int waited = 0; waited < 1000 && !waiting; ++waited) {
        waiting = !temporariesIn(dir.path().string()).empty();
        if (!waiting) Sleep(5);
    }
    const std::string moved = dir.path().string() + "-moved";
    const bool renamed = waiting && MoveFileA(dir.path().string().c_str(), moved.c_str());
    const DWORD error = GetLastError();
    CloseHandle(held);
    tool.join();
    if (renamed) (void)MoveFileA(moved.c_str(), dir.path().string().c_str());
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(renamed);
    EXPECT_TRUE(error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) << error;
    EXPECT_EQ(run.status, 0) << run.err;
    expectPictureOf(dir / "photo.bmp", testing::patternPhoto(1));
}

TEST(ConverterWinTest, TwoRunsAtOnceOverOneFolderBothSucceed) {
    // A double drop over a folder converted before: each run examines and replaces pictures
    // that the other holds for a moment.
    constexpr int Photos = 120;
    TempDir dir;
    for (int i = 0; i < Photos; ++i) {
        testing::writeFile(dir / std::to_string(i), testing::patternPhoto(i));
    }
    ASSERT_EQ(runTool({dir.path().string()}).status, 0);
    ToolRun first;
    std::thread other([&] { first = runTool({dir.path().string()}); });
    const ToolRun second = runTool({dir.path().string()});
    other.join();
    for (const ToolRun* run : std::vector<const ToolRun*>{&first, &second}) {
        EXPECT_EQ(run->err, "");
        EXPECT_EQ(run->status, 0);
    }
    for (int i = 0; i < Photos; ++i) {
        expectPictureOf(dir / (std::to_string(i) + ".bmp"), testing::patternPhoto(i));
    }
    EXPECT_EQ(temporariesIn(dir.path().string()), std::vector<std::string>{});
}

TEST(ConverterWinTest, WhatNoWaitCanFreeAtAPicturesNameFailsAtOnce) {
    // A folder at a picture's name, or a read-only earlier picture (which Windows' own replacing
    // rename refuses, and so does the save, under Wine too): no holder will let go, so the save
    // fails at once, with the system's reason, instead of after the wait for a holder, and what
    // is there stays.
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder" : "a read-only file");
        TempDir dir;
        TempDir control;
        testing::writeFile(dir / "a", testing::patternPhoto(1));
        testing::writeFile(control / "a", testing::patternPhoto(1));
        const Bytes old = {'o', 'l', 'd'};
        if (folder) {
            fs::create_directory(dir.path() / "a.bmp");
        } else {
            testing::writeFile(dir / "a.bmp", old);
            ASSERT_TRUE(SetFileAttributesA((dir / "a.bmp").c_str(), FILE_ATTRIBUTE_READONLY));
        }
        const auto timed = [](const std::string& at, ToolRun& run) {
            const ULONGLONG start = GetTickCount64();
            run = runTool({at});
            return GetTickCount64() - start;
        };
        ToolRun free;
        ToolRun blocked;
        const ULONGLONG freeTime = timed(control.path().string(), free);
        const ULONGLONG blockedTime = timed(dir.path().string(), blocked);
        EXPECT_EQ(free.status, 0);
        EXPECT_EQ(blocked.status, 1);
        EXPECT_TRUE(testing::failsWithAReason(blocked.err,
                                              " failed. Could not save file: " + (dir / "a.bmp")))
            << blocked.err;
        // A wait for a holder lasts 1.5 s; the bound grows with the machine's load, which the run
        // without it measures.
        EXPECT_LT(blockedTime, 2 * freeTime + 1000) << freeTime << " ms without it";
        if (!folder) {
            EXPECT_EQ(testing::readFile(dir / "a.bmp"), old);
            (void)SetFileAttributesA((dir / "a.bmp").c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}

TEST(ConverterWinTest, PhotoOpenForWritingElsewhereIsPassedOverSilently) {
    TempDir dir;
    testing::writeFile(dir / "held", testing::patternPhoto(1));
    testing::writeFile(dir / "free", testing::patternPhoto(2));
    const HANDLE held =
        CreateFileA((dir / "held").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ToolRun run = runTool({dir.path().string()});
    CloseHandle(held);
    EXPECT_EQ(run.out, Banner + converted("free", dir / "free.bmp"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_FALSE(fs::exists(dir / "held.bmp"));
}

// The 8.3 alias that the system gives the file at path (Wine gives every long name one).
std::string shortNameOf(const std::string& file) {
    const fs::path path(file);
    wchar_t shortPath[MAX_PATH] = {};
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return "";
    return fs::path(shortPath).filename().string();
}

TEST(ConverterWinTest, NameThatFindsAnotherFileByItsShortNameNeverCostsIt) {
    // A file "Sunset at the beach.bmp" has an alias such as SUNS~SY3.BMP; the picture of a photo
    // named SUNS~SY3 finds that file by it: kept, and the save reported failed, whatever the file
    // holds, and however long it is (empty, or too long for a photo: sparse here).
    struct Case {
        const char* what;
        Bytes bytes;
        std::uintmax_t length;
        const char* why;
    };
    for (const Case& c :
         {Case{"a saved photo", testing::patternPhoto(1), 0, "a saved photo has that name, and"},
          Case{"an empty file", {}, 0, "that name is the short name of another file, which"},
          Case{"a file of 5 GiB", Bytes(10, 'B'), std::uintmax_t{5} << 30,
               "that name is the short name of another file, which"}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        testing::writeFile(dir / "Sunset at the beach.bmp", c.bytes);
        if (c.length != 0) fs::resize_file(dir / "Sunset at the beach.bmp", c.length);
        const std::string alias = shortNameOf(dir / "Sunset at the beach.bmp");
        ASSERT_GT(alias.size(), 4u) << "no short name here";
        const std::string photo = alias.substr(0, alias.size() - 4);
        testing::writeFile(dir / photo, testing::patternPhoto(2));
        const ToolRun run = runTool({dir.path().string()});
        EXPECT_EQ(run.err, " failed. Could not save file: " + (dir / (photo + ".bmp")) +
                               "\r\nvelmoria-photos: " + c.why + " is kept\r\n");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(fs::file_size(dir / "Sunset at the beach.bmp"),
                  c.length != 0 ? c.length : c.bytes.size());
        if (c.length == 0) {
            EXPECT_EQ(testing::readFile(dir / "Sunset at the beach.bmp"), c.bytes);
        }
    }
}

TEST(ConverterWinTest, PhotosWhosePicturesMeetThroughAShortNameNeverShareOne) {
    // Photo "Sunset at the beach" and photo SUNS~SY3, the alias its picture gets: whichever
    // comes first, every picture reported saved is its own photo's, and the other save fails.
    TempDir dir;
    testing::writeFile(dir / "Sunset at the beach.bmp", {1});
    const std::string alias = shortNameOf(dir / "Sunset at the beach.bmp");
    fs::remove(dir / "Sunset at the beach.bmp");
    ASSERT_GT(alias.size(), 4u) << "no short name here";
    const std::vector<std::string> photos = {"Sunset at the beach",
                                             alias.substr(0, alias.size() - 4)};
    for (std::size_t i = 0; i < photos.size(); ++i) {
        testing::writeFile(dir / photos[i], testing::patternPhoto(static_cast<int>(i) + 1));
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ToolRun run = runTool({dir.path().string()});
        std::size_t done = 0;
        for (std::size_t i = 0; i < photos.size(); ++i) {
            const std::string picture = dir / (photos[i] + ".bmp");
            if (run.out.find(converted(photos[i], picture)) == std::string::npos) continue;
            ++done;
            expectPictureOf(picture, testing::patternPhoto(static_cast<int>(i) + 1));
        }
        EXPECT_GE(done, 1u) << run.out;
        EXPECT_EQ(run.status, done == photos.size() ? 0 : 1) << run.err;
    }
}

TEST(ConverterWinTest, PhotoAtATemporaryNameIsConvertedAndNeverRemoved) {
    // No one holds it, as no one holds a killed run's leftover; but it reads as a photo, and a
    // photo may have any name. The leftover beside it, a partly written picture, is removed.
    TempDir dir;
    const std::string photoName = ".velmoria-photos-0123456789abcdef.tmp";
    const std::string leftName = ".velmoria-photos-fedcba9876543210.tmp";
    const Bytes photo = testing::patternPhoto(3);
    testing::writeFile(dir / photoName, photo);
    testing::writeFile(dir / leftName, Bytes(1000, 'B'));
    const ToolRun run = runTool({dir.path().string()});
    EXPECT_EQ(run.out, Banner + converted(photoName, dir / (photoName + ".bmp")));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(testing::readFile(dir / photoName), photo);
    expectPictureOf(dir / (photoName + ".bmp"), photo);
    EXPECT_FALSE(fs::exists(fs::path(dir / leftName)));
}

TEST(ConverterWinTest, PictureAlreadyRightIsSavedThoughAViewerHoldsIt) {
    // A second run while a viewer shows the picture, sharing only reading: the picture already
    // holds the photo's, so there is nothing to write and nothing fails.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    ASSERT_EQ(runTool({dir.path().string()}).status, 0);
    const HANDLE held = CreateFileA((dir / "photo.bmp").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const ToolRun run = runTool({dir.path().string()});
    CloseHandle(held);
    EXPECT_EQ(run.out, Banner + converted("photo", dir / "photo.bmp"));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    expectPictureOf(dir / "photo.bmp", testing::patternPhoto(1));
}

TEST(ConverterWinTest, StaleCopyUnderAFoldedNameOutsideAsciiIsReplaced) {
    // Windows finds names whatever their case, Cyrillic letters too: photos А and Б beside a stale
    // б.bmp holding А's picture (Б was б, a copy of А, renamed and changed). Б.bmp finds б.bmp,
    // a file of its own, which is replaced, on every run. Pairs in either order of the listing.
    TempDir dir;
    TempDir checked;
    // The names are UTF-8: made and read through the wide calls.
    const auto at = [&dir](const std::string& name) { return dir.path() / fs::u8path(name); };
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream out(at(name), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good()) << name;
    };
    const auto expectPicture = [&](const std::string& name, const Bytes& photo) {
        std::error_code error;
        fs::remove(checked.path() / "picture.bmp", error);
        fs::copy_file(at(name), checked.path() / "picture.bmp", error);
        ASSERT_FALSE(error) << name << ": " << error.message();
        expectPictureOf(checked / "picture.bmp", photo);
    };
    // {the first photo, the copy as it was, the copy renamed}.
    const std::vector<std::vector<std::string>> pairs = {
        {"\xd0\x90", "\xd0\xb1", "\xd0\x91"},  // А, б, Б
        {"\xd0\x92", "\xd0\xb3", "\xd0\x93"},  // В, г, Г
        {"\xd0\xb4", "\xd0\xb6", "\xd0\x96"},  // д, ж, Ж
        {"\xd0\xb8", "\xd0\xba", "\xd0\x9a"},  // и, к, К
    };
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        write(pairs[i][0], testing::patternPhoto(static_cast<int>(i)));
        write(pairs[i][1], testing::patternPhoto(static_cast<int>(i)));
    }
    ASSERT_EQ(runTool({dir.path().string()}).status, 0);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        // Removed and made again: Wine renames a name to itself in another case as a no-op.
        fs::remove(at(pairs[i][1]));
        write(pairs[i][2], testing::patternPhoto(static_cast<int>(i + 10)));
    }
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ToolRun run = runTool({dir.path().string()});
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            expectPicture(pairs[i][0] + ".bmp", testing::patternPhoto(static_cast<int>(i)));
            expectPicture(pairs[i][2] + ".bmp", testing::patternPhoto(static_cast<int>(i + 10)));
        }
    }
}

}  // namespace
}  // namespace velmoria
