// End-to-end on Windows: the built velmoria-photos.exe over real folders, as a player runs it.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "picture_check.h"
#include "test_support.h"

namespace velmoria {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::expectPictureOf;
using testing::TempDir;

const std::string Banner = "Velmoria saved photos converter.\r\n\r\n";

std::string converted(const std::string& name, const std::string& outputPath) {
    return "Converting filename: " + name + "\r\n done. Saved to file: " + outputPath + "\r\n\r\n";
}

// One argument quoted as the C runtime splits a command line: backslashes are literal except
// before a double quote.
std::string quoted(const std::string& argument) {
    std::string result = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        result.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        result += c;
    }
    result.append(backslashes * 2, '\\');
    return result + "\"";
}

struct ToolRun {
    std::string all;    // all that standard output received
    std::string out;    // the report: all of it up to its last empty line
    std::string pause;  // whatever the command interpreter's pause printed
    std::string err;
    int status = -1;  // -1: did not end within a minute
};

struct ToolOptions {
    std::string workingDirectory;    // empty: the test's own
    bool unwritableOutput = false;   // standard output a handle that cannot be written
    bool inputPipeLeftOpen = false;  // standard input a pipe that nobody writes or closes
};

// Reads a pipe to its end on a thread of its own, so that neither pipe can fill up.
class PipeReader {
  public:
    explicit PipeReader(HANDLE pipe)
        : pipe_(pipe), thread_([this] {
              char chunk[4096];
              DWORD got = 0;
              while (ReadFile(pipe_, chunk, sizeof chunk, &got, nullptr) && got > 0) {
                  text_.append(chunk, got);
              }
          }) {}
    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;
    ~PipeReader() {
        if (thread_.joinable()) thread_.join();
        CloseHandle(pipe_);
    }
    std::string text() {
        if (thread_.joinable()) thread_.join();
        return text_;
    }

  private:
    HANDLE pipe_;
    std::string text_;
    std::thread thread_;
};

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options = {}) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
        !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
        ADD_FAILURE() << "CreatePipe failed";
        return {};
    }
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    // No input: the pause must end by itself.
    HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    HANDLE inputWrite = nullptr;  // held open until the run has ended
    if (options.inputPipeLeftOpen) {
        CloseHandle(input);
        CreatePipe(&input, &inputWrite, &inherit, 0);
        SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);
    }
    HANDLE output = outWrite;
    if (options.unwritableOutput) {
        output = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    }

    std::string commandLine = quoted(VELMORIA_PHOTOS_EXE);
    for (const std::string& arg : args) commandLine += " " + quoted(arg);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process = {};
    const BOOL started = CreateProcessA(
        nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
        options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str(), &startup,
        &process);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(input);
    if (output != outWrite) CloseHandle(output);
    PipeReader out(outRead);
    PipeReader err(errRead);
    ToolRun run;
    if (!started) {
        ADD_FAILURE() << "CreateProcess failed: " << GetLastError();
        return run;
    }
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.status = static_cast<int>(code & 0xFF);
    } else {
        TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (inputWrite) CloseHandle(inputWrite);
    run.all = out.text();
    run.out = run.all;
    run.err = err.text();
    // The report ends with an empty line; the pause prints what it prints after it.
    const std::size_t end = run.out.rfind("\r\n\r\n");
    if (end != std::string::npos) {
        run.pause = run.out.substr(end + 4);
        run.out.resize(end + 4);
    }
    return run;
}

// The report's blocks, the banner taken off.
std::multiset<std::string> blocks(const std::string& report) {
    return testing::reportBlocks(report.substr(report.rfind(Banner, 0) == 0 ? Banner.size() : 0),
                                 "\r\n");
}

std::set<std::string> namesIn(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::u8path(directory))) {
        names.insert(entry.path().filename().u8string());
    }
    return names;
}

TEST(ConverterWinTest, WrongCommandLineShowsUsage) {
    TempDir dir;
    const std::string usage =
        "It converts the photos only visible in game in bmp. Copy images in a folder and run the "
        "program.\r\nUsage: " +
        std::string(VELMORIA_PHOTOS_EXE) +
        " directory path without last \"\\\". \r\nFor current directory, use \".\".\r\n";
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{dir.path().string(), "extra"}}) {
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.all.substr(0, Banner.size() + usage.size()), Banner + usage);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 255);
    }
}

TEST(ConverterWinTest, HelpAndVersionAnswerAndEndWithoutThePause) {
    // The pause would print its prompt after them: all that is printed is the answer.
    const std::string usage =
        "It converts the photos only visible in game in bmp. Copy images in a folder and run the "
        "program.\r\nUsage: " +
        std::string(VELMORIA_PHOTOS_EXE) +
        " directory path without last \"\\\". \r\nFor current directory, use \".\".\r\n";
    for (const auto& [argument, expected] :
         {std::pair<std::string, std::string>{"--version",
                                              "velmoria-photos " VELMORIA_VERSION "\r\n"},
          std::pair<std::string, std::string>{"--help", Banner + usage}}) {
        SCOPED_TRACE(argument);
        const ToolRun run = runTool({argument});
        EXPECT_EQ(run.all, expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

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
    if (GetConsoleWindow() == nullptr && !AllocConsole()) GTEST_SKIP() << "no console here";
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

TEST(ConverterWinTest, MissingFolderGivesTheBannerAlone) {
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    for (const std::string& argument : {dir / "missing", dir / "photo"}) {
        const ToolRun run = runTool({argument});
        EXPECT_EQ(run.out, Banner);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
}

class MixedFolderWinTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Bytes shortPhoto = testing::patternPhoto(3);
        shortPhoto.resize(5000);
        photos_ = {
            {"a", testing::patternPhoto(1)},
            {"b.dat", testing::patternPhoto(2)},
            {"three bytes", {0xE4, 0x00, 0x03}},
            {"short", shortPhoto},
            {"\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE \xC3\xBC", testing::patternPhoto(4)},  // "фото ü"
        };
        for (const auto& [name, bytes] : photos_) testing::writeFile(path(name), bytes);
        testing::writeFile(path("empty"), {});
        testing::writeFile(path("not a photo"), {'h', 'e', 'l', 'l', 'o'});
        testing::writeFile(path("a.bmp"), {'s', 't', 'a', 'l', 'e'});
        fs::create_directory(fs::u8path(path("sub")));
        testing::writeFile(path("sub\\inner"), testing::patternPhoto(6));
    }

    std::string path(const std::string& name) const { return dir_.path().string() + "\\" + name; }

    void expectConverted(const ToolRun& run, const std::string& prefix) {
        std::multiset<std::string> expected;
        std::set<std::string> names = {"empty", "not a photo", "a.bmp", "sub"};
        for (const auto& [name, bytes] : photos_) {
            expected.insert(converted(name, prefix + name + ".bmp"));
            names.insert(name);
            names.insert(name + ".bmp");
        }
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
        ASSERT_EQ(run.out.substr(0, Banner.size()), Banner);
        EXPECT_EQ(blocks(run.out), expected);
        EXPECT_EQ(namesIn(dir_.path().string()), names);
        EXPECT_EQ(namesIn(path("sub")), std::set<std::string>{"inner"});
        for (const auto& [name, bytes] : photos_) expectPictureOf(path(name + ".bmp"), bytes);
    }

    TempDir dir_;
    std::vector<std::pair<std::string, Bytes>> photos_;
};

TEST_F(MixedFolderWinTest, ConvertsEveryPhotoAndPassesOverEverythingElse) {
    const std::string directory = dir_.path().string();
    expectConverted(runTool({directory}), directory + "\\");
    const Bytes first = testing::readFile(path("a.bmp"));
    expectConverted(runTool({directory}), directory + "\\");  // and again
    EXPECT_EQ(testing::readFile(path("a.bmp")), first);
}

TEST_F(MixedFolderWinTest, CurrentFolderAndTrailingBackslashAreUsedAsGiven) {
    ToolOptions inFolder;
    inFolder.workingDirectory = dir_.path().string();
    expectConverted(runTool({"."}, inFolder), ".\\");
    expectConverted(runTool({dir_.path().string() + "\\"}), dir_.path().string() + "\\\\");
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

TEST(ConverterWinTest, FailedSavesAreReportedAndPhotosAreNeverReplaced) {
    // A folder in one picture's place; a photo in the other's (any name can hold a photo).
    TempDir dir;
    testing::writeFile(dir / "blocked", testing::patternPhoto(1));
    fs::create_directory(dir / "blocked.bmp");
    testing::writeFile(dir / "shot", testing::patternPhoto(2));
    const Bytes named = testing::patternPhoto(3);
    testing::writeFile(dir / "shot.bmp", named);

    const ToolRun run = runTool({dir.path().string()});
    EXPECT_EQ(blocks(run.out),
              (std::multiset<std::string>{"Converting filename: blocked\r\n\r\n",
                                          "Converting filename: shot\r\n\r\n",
                                          converted("shot.bmp", dir / "shot.bmp.bmp")}));
    const std::string blocked = " failed. Could not save file: " + (dir / "blocked.bmp") + "\r\n";
    const std::string shot = " failed. Could not save file: " + (dir / "shot.bmp") + "\r\n";
    EXPECT_TRUE(run.err == blocked + shot || run.err == shot + blocked) << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::readFile(dir / "shot.bmp"), named);
    expectPictureOf(dir / "shot.bmp.bmp", named);
    EXPECT_EQ(namesIn(dir.path().string()), (std::set<std::string>{"blocked", "blocked.bmp", "shot",
                                                                   "shot.bmp", "shot.bmp.bmp"}));
}

TEST(ConverterWinTest, ReportThatCannotBeWrittenFailsTheRun) {
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    ToolOptions options;
    options.unwritableOutput = true;
    const ToolRun run = runTool({dir.path().string()}, options);
    EXPECT_EQ(run.err, "velmoria-photos: could not write the report to standard output\r\n");
    EXPECT_EQ(run.status, 1);
    expectPictureOf(dir / "photo.bmp", testing::patternPhoto(1));
}

TEST(ConverterWinTest, SolidPhotosAndTheGoldenPicture) {
    TempDir dir;
    testing::writeSolidPhotos(dir);
    fs::copy_file(fs::path(VELMORIA_SOURCE_DIR) / "examples" / "colour-bars", dir / "colour-bars");
    ASSERT_EQ(runTool({dir.path().string()}).status, 0);
    testing::expectSolidPictures(dir);
    EXPECT_EQ(testing::readFile(dir / "colour-bars.bmp"),
              testing::readFile(std::string(VELMORIA_SOURCE_DIR) + "/tests/data/colour-bars.bmp"));
}

}  // namespace
}  // namespace velmoria
