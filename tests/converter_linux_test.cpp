// End-to-end on Linux: what only Linux has (links, FIFOs, file size limits, the terminal).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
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

using testing::Banner;
using testing::Bytes;
using testing::expectPictureOf;
using testing::namesIn;
using testing::runTool;
using testing::TempDir;
using testing::ToolOptions;
using testing::ToolRun;

TEST(ConverterLinuxTest, FifoIsNeverOpenedEvenThroughALink) {
    // Opening a FIFO for reading wakes the program that writes to it, and a device's open may do
    // anything: only regular files are opened. A writer waits at the FIFO's open, which returns
    // only once something opens it for reading.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    ASSERT_EQ(symlink("fifo", (dir / "link to fifo").c_str()), 0);
    std::atomic<bool> opened{false};
    std::thread writer([&] {
        const int fd = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        opened = true;
        if (fd >= 0) close(fd);
    });
    const ToolRun run = runTool({dir.path().string()});
    const bool openedByTheRun = opened;
    // The writer's wait ends here, whatever the run did.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    writer.join();
    if (reader >= 0) close(reader);
    EXPECT_FALSE(openedByTheRun);
    EXPECT_EQ(run.status, 0) << run.err;
    expectPictureOf(dir / "photo.bmp", testing::patternPhoto(1));
}

TEST(ConverterLinuxTest, PictureNameThatCannotBeLookedAtIsKept) {
    // A link that loops (ELOOP) cannot be looked at: what it is cannot be told, so it is kept
    // and the save reported failed.
    TempDir dir;
    testing::writeFile(dir / "shot", testing::patternPhoto(1));
    ASSERT_EQ(symlink("shot.bmp", (dir / "shot.bmp").c_str()), 0);
    const ToolRun run = runTool({dir.path().string()});
    EXPECT_EQ(run.err, " failed. Could not save file: " + (dir / "shot.bmp") +
                           "\nvelmoria-photos: what has that name cannot be read (Too many "
                           "levels of symbolic links), and is kept\n");
    EXPECT_EQ(run.status, 1);
    struct stat status = {};
    ASSERT_EQ(lstat((dir / "shot.bmp").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
}

TEST(ConverterLinuxTest, LinkToNothingAtThePictureNameIsReplacedByThePicture) {
    // A link whose target is missing holds nothing: the picture takes its place, as a file of its
    // own, on every run, and no file appears at the target's name.
    TempDir dir;
    testing::writeFile(dir / "shot", testing::patternPhoto(1));
    ASSERT_EQ(symlink("nowhere", (dir / "shot.bmp").c_str()), 0);
    const ToolRun run = runTool({dir.path().string()});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    struct stat status = {};
    ASSERT_EQ(lstat((dir / "shot.bmp").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode));
    expectPictureOf(dir / "shot.bmp", testing::patternPhoto(1));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir / "nowhere")));
}

TEST(ConverterLinuxTest, SecondRunWritesOnlyThePicturesThatChanged) {
    // A picture that already holds the photo's picture is not written again (its file, and so
    // its inode, stays), only given the photo's time where that changed (its modification time:
    // the access time moves as the run itself reads the picture); a changed photo's
    // picture, and one where a link stood, are written anew. Reported as saved either way.
    TempDir dir;
    for (const char* name : {"same", "touched", "changed", "linked"}) {
        testing::writeFile(dir / name, testing::patternPhoto(name[0]));
    }
    const ToolRun first = runTool({dir.path().string()});
    ASSERT_EQ(first.status, 0) << first.err;
    const auto inode = [&dir](const char* name) {
        struct stat status = {};
        EXPECT_EQ(lstat((dir / name).c_str(), &status), 0) << name;
        return status.st_ino;
    };
    const auto before = [&] {
        return std::vector<ino_t>{inode("same.bmp"), inode("touched.bmp"), inode("changed.bmp")};
    }();
    testing::writeFile(dir / "elsewhere.bmp", testing::readFile(dir / "linked.bmp"));
    std::filesystem::remove(dir / "linked.bmp");
    ASSERT_EQ(symlink("elsewhere.bmp", (dir / "linked.bmp").c_str()), 0);
    const timespec then[2] = {{1000000000, 5}, {1000000000, 5}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "touched").c_str(), then, 0), 0);
    testing::writeFile(dir / "changed", testing::patternPhoto(7));
    // As a read on a relatime mount moves it.
    const timespec readNow[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "same.bmp").c_str(), readNow, 0), 0);

    // The bytes written to anything but the report, counted by strace: the two new pictures,
    // and no more (none written ahead and then dropped, which no inode would show).
    // One file a thread (-ff), so that no call is split across lines by another thread's.
    const TempDir traces;
    const ToolRun second = testing::runProgram(
        "strace",
        {"-ff", "-qq", "-y", "-o", traces / "trace", "-E", "ASAN_OPTIONS=detect_leaks=0", "-e",
         "trace=write,pwrite64,writev,utimensat", testing::toolPath(), dir.path().string()});
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(testing::reportBlocks(second.out.substr(Banner.size()), "\n"),
              testing::reportBlocks(first.out.substr(Banner.size()), "\n"));
    std::uint64_t written = 0;
    const std::string folderPath = dir.path().string() + "/";
    for (const auto& file : std::filesystem::directory_iterator(traces.path())) {
        std::ifstream lines(file.path());
        std::string line;
        while (std::getline(lines, line)) {
            EXPECT_EQ(line.find("\"same.bmp\""), std::string::npos) << "times set again: " << line;
            if (line.rfind("utimensat(", 0) == 0) continue;
            // "write(FD<PATH>, ..., COUNT) = DONE": what went to a file of the folder (a
            // sanitizer writes elsewhere of its own).
            const std::size_t open = line.find('<');
            const std::size_t result = line.rfind(") = ");
            if (open == std::string::npos || result == std::string::npos) continue;
            if (line.compare(open + 1, folderPath.size(), folderPath) != 0) continue;
            written += std::stoull(line.substr(result + 4));
        }
    }
    EXPECT_EQ(written, 2 * testing::readFile(dir / "same.bmp").size());
    EXPECT_EQ(inode("same.bmp"), before[0]);
    EXPECT_EQ(inode("touched.bmp"), before[1]);
    EXPECT_NE(inode("changed.bmp"), before[2]);
    struct stat status = {};
    ASSERT_EQ(lstat((dir / "touched.bmp").c_str(), &status), 0);
    EXPECT_EQ(status.st_mtim.tv_sec, then[1].tv_sec);
    EXPECT_EQ(status.st_mtim.tv_nsec, then[1].tv_nsec);
    ASSERT_EQ(lstat((dir / "linked.bmp").c_str(), &status), 0);
    EXPECT_TRUE(S_ISREG(status.st_mode)) << "the link was left in place";
    for (const char* name : {"same", "touched", "changed", "linked"}) {
        expectPictureOf(dir / (std::string(name) + ".bmp"), testing::readFile(dir / name));
    }
}

TEST(ConverterLinuxTest, WriteCutShortKeepsTheEarlierPictureWhole) {
    // A file size limit below a picture's size makes the write fail part way, as a full disk does.
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    const Bytes earlier = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    testing::writeFile(dir / "photo.bmp", earlier);

    ToolOptions limited;
    limited.fileSizeLimit = 100000;
    const std::string directory = dir.path().string();
    const ToolRun run = runTool({directory}, limited);
    EXPECT_EQ(run.out, Banner + "Converting filename: photo\n\n");
    EXPECT_EQ(run.err, " failed. Could not save file: " + directory +
                           "/photo.bmp\nvelmoria-photos: File too large\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::readFile(dir / "photo.bmp"), earlier);
    EXPECT_EQ(namesIn(directory), (std::set<std::string>{"photo", "photo.bmp"}));
}

TEST(ConverterLinuxTest, ReportOnAFullDiskFailsTheRun) {
    TempDir dir;
    testing::writeFile(dir / "photo", testing::patternPhoto(1));
    ToolOptions full;
    full.stdoutPath = "/dev/full";
    const ToolRun run = runTool({dir.path().string()}, full);
    EXPECT_EQ(run.err,
              "velmoria-photos: could not write the report to standard output\n"
              "velmoria-photos: No space left on device\n");
    EXPECT_EQ(run.status, 1);
    expectPictureOf(dir / "photo.bmp", testing::patternPhoto(1));
}

// How a TerminalRun starts the tool.
struct TerminalOptions {
    bool background = false;         // in a process group other than the terminal's foreground one
    const char* argument = nullptr;  // without one, the tool ends in its pause
    bool outputToPipe = false;       // standard output a pipe, as in `velmoria-photos DIR | head`
    bool errorsToPipe = false;       // standard error a pipe, as in `velmoria-photos DIR 2>log`
    std::vector<int> ignored;        // signals the launcher leaves ignored (nohup, a service)
    bool nonBlocking = false;        // the terminal left non-blocking by the launcher
};

// The tool on a pseudo-terminal of its own, its standard input, output and error, reading what
// it prints (line ends as the tool writes them).
class TerminalRun {
  public:
    explicit TerminalRun(const TerminalOptions& options = {}) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        termios mode = {};
        if (tcgetattr(slave_, &mode) != 0) return;
        mode.c_oflag &= static_cast<tcflag_t>(~OPOST);
        if (tcsetattr(slave_, TCSANOW, &mode) != 0) return;
        if (options.outputToPipe && pipe(out_) != 0) return;
        if (options.errorsToPipe && pipe(err_) != 0) return;
        reader_ = options.outputToPipe ? out_[0] : master_;
        child_ = fork();
        if (child_ != 0) {
            if (out_[1] >= 0) close(out_[1]);
            if (err_[1] >= 0) close(err_[1]);
            return;
        }
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        dup2(options.outputToPipe ? out_[1] : slave_, STDOUT_FILENO);
        dup2(options.errorsToPipe ? err_[1] : slave_, STDERR_FILENO);
        if (options.nonBlocking) fcntl(STDIN_FILENO, F_SETFL, O_NONBLOCK | O_RDWR);
        for (const int signal : options.ignored) (void)::signal(signal, SIG_IGN);
        close(master_);
        const std::string tool = testing::toolPath();
        if (options.background) {
            // A session leader whose child runs in a process group of its own.
            const pid_t inBackground = fork();
            if (inBackground == 0) {
                setpgid(0, 0);
                execl(tool.c_str(), tool.c_str(), options.argument, nullptr);
                _exit(127);
            }
            for (int waited = 0; waited < 100; ++waited) {
                int status = 0;
                const pid_t done = waitpid(inBackground, &status, WNOHANG | WUNTRACED);
                if (done == inBackground && WIFSTOPPED(status)) {
                    kill(inBackground, SIGKILL);
                    _exit(2);
                }
                if (done == inBackground) _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 3);
                usleep(100000);
            }
            kill(inBackground, SIGKILL);
            _exit(4);
        }
        execl(tool.c_str(), tool.c_str(), options.argument, nullptr);
        _exit(127);
    }
    TerminalRun(const TerminalRun&) = delete;
    TerminalRun& operator=(const TerminalRun&) = delete;
    ~TerminalRun() {
        if (child_ > 0 && waitpid(child_, nullptr, WNOHANG) == 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        for (const int fd : {master_, slave_, out_[0], err_[0]}) {
            if (fd >= 0) close(fd);
        }
    }

    bool started() const { return child_ > 0; }
    pid_t pid() const { return child_; }
    int master() const { return master_; }
    int slave() const { return slave_; }

    // Reads the output until it holds text, for at most ten seconds.
    bool waitFor(const std::string& text) {
        while (out.find(text) == std::string::npos && readSome(10000)) {
        }
        return out.find(text) != std::string::npos;
    }

    // Reads what has come, once the tool has ended.
    void readRest() {
        while (readSome(200)) {
        }
    }

    // The tool's wait status once it has ended, or -1 when it has not within five seconds.
    int statusWhenEnded() const {
        for (int waited = 0; waited < 100; ++waited) {
            int status = 0;
            if (waitpid(child_, &status, WNOHANG) == child_) return status;
            usleep(50000);
        }
        return -1;
    }

    // True when the tool has not ended within milliseconds.
    bool stillRunningAfter(int milliseconds) const {
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        int status = 0;
        return waitpid(child_, &status, WNOHANG) == 0;
    }

    // Everything that reached the terminal, or the pipe given for standard error, by now.
    std::string terminalText() const { return drain(master_); }
    std::string errorsText() const { return drain(err_[0]); }

    std::string out;

  private:
    static std::string drain(int fd) {
        std::string text;
        char chunk[4096];
        for (pollfd ready = {fd, POLLIN, 0}; fd >= 0 && poll(&ready, 1, 200) > 0;) {
            const ssize_t got = read(fd, chunk, sizeof chunk);
            if (got <= 0) break;
            text.append(chunk, static_cast<std::size_t>(got));
        }
        return text;
    }

    bool readSome(int timeoutMs) {
        pollfd fd = {reader_, POLLIN, 0};
        if (poll(&fd, 1, timeoutMs) <= 0) return false;
        char chunk[4096];
        const ssize_t got = read(reader_, chunk, sizeof chunk);
        if (got <= 0) return false;
        out.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    int master_ = -1;
    int slave_ = -1;
    int out_[2] = {-1, -1};
    int err_[2] = {-1, -1};
    int reader_ = -1;
    pid_t child_ = -1;
};

const std::string Prompt = "Press any key to continue . . .";

#ifdef VELMORIA_SANITIZED
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif

TEST(ConverterLinuxTest, PausesForOneKeyOnATerminalOnly) {
    // One key, unechoed, without Enter, on a terminal as it comes and on one its launcher left
    // non-blocking. An arrow key is three bytes: the rest of it must not reach the shell.
    for (const bool nonBlocking : {false, true}) {
        SCOPED_TRACE(nonBlocking ? "non-blocking" : "blocking");
        TerminalOptions options;
        options.nonBlocking = nonBlocking;
        TerminalRun run(options);
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor(Prompt)) << run.out;
        EXPECT_TRUE(run.stillRunningAfter(200)) << "did not wait for a key";

        ASSERT_EQ(write(run.master(), "\x1b[A", 3), 3);
        int status = 0;
        ASSERT_EQ(waitpid(run.pid(), &status, 0), run.pid());
        EXPECT_EQ(WEXITSTATUS(status), 255);
        run.readRest();
        // Nothing echoed to the terminal, and nothing left for the shell to read.
        EXPECT_EQ(run.out.substr(run.out.size() - Prompt.size() - 1), Prompt + "\n");
        pollfd input = {run.slave(), POLLIN, 0};
        EXPECT_EQ(poll(&input, 1, 100), 0) << "the rest of the key is left on the terminal";
    }
}

TEST(ConverterLinuxTest, PauseWaitsOnlyWhereItsPromptCanBeSeen) {
    // `velmoria-photos DIR | head -1` at a terminal: no prompt to see, so no wait for a key.
    TerminalOptions piped;
    piped.outputToPipe = true;
    TerminalRun run(piped);
    ASSERT_TRUE(run.started());
    const int status = run.statusWhenEnded();
    ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "waits for a key with no prompt shown";
    EXPECT_EQ(WEXITSTATUS(status), 255);
    run.readRest();
    EXPECT_EQ(run.out.find(Prompt), std::string::npos);
}

TEST(ConverterLinuxTest, PauseTakesItsModeAgainAfterAStop) {
    // Stopped during the pause, the shell takes the terminal back in its own mode; continued in
    // the foreground, the pause must again take one key unechoed, without Enter.
    TerminalRun run;
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor(Prompt)) << run.out;
    usleep(100000);
    ASSERT_EQ(kill(run.pid(), SIGSTOP), 0);
    int status = 0;
    ASSERT_EQ(waitpid(run.pid(), &status, WUNTRACED), run.pid());
    ASSERT_TRUE(WIFSTOPPED(status));
    termios cooked = {};
    ASSERT_EQ(tcgetattr(run.slave(), &cooked), 0);
    cooked.c_lflag |= ECHO | ICANON | ISIG;
    ASSERT_EQ(tcsetattr(run.slave(), TCSANOW, &cooked), 0);
    ASSERT_EQ(kill(run.pid(), SIGCONT), 0);

    termios mode = {};
    for (int waited = 0; waited < 100; ++waited) {
        ASSERT_EQ(tcgetattr(run.slave(), &mode), 0);
        if ((mode.c_lflag & (ECHO | ICANON)) == 0) break;
        usleep(20000);
    }
    EXPECT_EQ(mode.c_lflag & (ECHO | ICANON | ISIG), 0u);
    ASSERT_EQ(write(run.master(), "x", 1), 1);
    ASSERT_FALSE(run.stillRunningAfter(1000)) << "one key did not end the pause";
    termios after = {};
    ASSERT_EQ(tcgetattr(run.slave(), &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO);
}

TEST(ConverterLinuxTest, NamesShowNoControlCharactersOnATerminal) {
    // A name that forges a " done." line, moves the cursor up over the real " failed." line and
    // sets the window's title: on a terminal its controls show as "?"; files and pipes get the
    // exact bytes (the fault tests' names hold every byte). Each stream is judged by itself.
    TempDir dir;
    const std::string forged = "evil\n done. Saved to file: x\x1B[1A\x1B]0;title\x07";
    testing::writeFile(dir / forged, testing::patternPhoto(1));
    std::filesystem::create_directory(dir / (forged + ".bmp"));
    const std::string folder = dir.path().string();
    const std::string shown = "evil? done. Saved to file: x?[1A?]0;title?";
    const std::string converting = "Converting filename: ";
    const std::string failed = " failed. Could not save file: " + folder + "/";
    struct Case {
        const char* what;
        bool outputToPipe;
        bool errorsToPipe;
    };
    for (const Case& c :
         {Case{"both on the terminal", false, false}, Case{"the report to a pipe", true, false},
          Case{"the errors to a pipe", false, true}}) {
        SCOPED_TRACE(c.what);
        TerminalOptions options;
        options.argument = folder.c_str();
        options.outputToPipe = c.outputToPipe;
        options.errorsToPipe = c.errorsToPipe;
        TerminalRun run(options);
        ASSERT_TRUE(run.started());
        // With the report in a pipe there is no pause: the run's end is waited for, then all of
        // it read.
        int status = c.outputToPipe ? run.statusWhenEnded() : 0;
        if (c.outputToPipe) {
            ASSERT_NE(status, -1) << "the run did not end";
            run.readRest();
        } else {
            ASSERT_TRUE(run.waitFor(Prompt)) << run.out;
        }
        const std::string output = run.out;
        const std::string errors = c.errorsToPipe ? run.errorsText() : run.terminalText() + output;
        const std::string onTerminal = c.outputToPipe ? run.terminalText() : output;
        EXPECT_NE(output.find(converting + (c.outputToPipe ? forged : shown) + "\n"),
                  std::string::npos)
            << output;
        EXPECT_NE(errors.find(failed + (c.errorsToPipe ? forged : shown) + ".bmp\n"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(onTerminal.find_first_of("\x1B\x07\r"), std::string::npos) << onTerminal;
        if (!c.outputToPipe) {
            ASSERT_EQ(write(run.master(), "x", 1), 1);
            ASSERT_EQ(waitpid(run.pid(), &status, 0), run.pid());
        }
        EXPECT_EQ(WEXITSTATUS(status), 1);
    }
}

TEST(ConverterLinuxTest, SignalTheLauncherIgnoresStaysIgnoredDuringThePause) {
    // Under nohup or a service manager that ignores them, these end no run, the pause included.
    TerminalOptions options;
    options.ignored = {SIGHUP, SIGUSR1, SIGRTMIN + 2};
    TerminalRun run(options);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.waitFor(Prompt)) << run.out;
    for (const int signal : options.ignored) ASSERT_EQ(kill(run.pid(), signal), 0);
    EXPECT_TRUE(run.stillRunningAfter(300)) << "an ignored signal ended the pause";
    ASSERT_EQ(write(run.master(), "x", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(run.pid(), &status, 0), run.pid());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 255) << status;
}

TEST(ConverterLinuxTest, SignalDuringThePauseGivesTheTerminalBack) {
    // Those sent by other programs, and the faults a crash raises.
    for (const int signal :
         {SIGTERM, SIGHUP, SIGALRM, SIGUSR1, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        SCOPED_TRACE(strsignal(signal));
        TerminalRun run;
        ASSERT_TRUE(run.started());
        ASSERT_TRUE(run.waitFor(Prompt)) << run.out;
        usleep(100000);
        ASSERT_EQ(kill(run.pid(), signal), 0);
        int status = 0;
        ASSERT_EQ(waitpid(run.pid(), &status, 0), run.pid());
        // AddressSanitizer takes these faults, reports them and exits; the terminal is given
        // back before it all the same.
        const bool sanitizers = Sanitized && (signal == SIGSEGV || signal == SIGBUS ||
                                              signal == SIGFPE || signal == SIGILL);
        EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == signal) ||
                    (sanitizers && WIFEXITED(status) && WEXITSTATUS(status) != 0))
            << status;
        termios mode = {};
        ASSERT_EQ(tcgetattr(run.slave(), &mode), 0);
        EXPECT_TRUE(mode.c_lflag & ECHO);
        EXPECT_TRUE(mode.c_lflag & ICANON);
        EXPECT_TRUE(mode.c_lflag & ISIG);
    }
}

TEST(ConverterLinuxTest, HelpAndVersionDoNotPauseOnATerminal) {
    const std::string usage = testing::usage(testing::toolPath());
    for (const auto& [argument, expected] :
         {std::pair<const char*, std::string>{"--version",
                                              "velmoria-photos " VELMORIA_VERSION "\n"},
          std::pair<const char*, std::string>{"--help", Banner + usage}}) {
        SCOPED_TRACE(argument);
        TerminalOptions options;
        options.argument = argument;
        TerminalRun run(options);
        ASSERT_TRUE(run.started());
        const int status = run.statusWhenEnded();
        ASSERT_TRUE(status != -1 && WIFEXITED(status)) << "still waiting: " << run.out;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        run.waitFor(expected);
        EXPECT_EQ(run.out, expected);
    }
}

TEST(ConverterLinuxTest, RunInTheBackgroundDoesNotPause) {
    TerminalOptions background;
    background.background = true;
    TerminalRun run(background);
    ASSERT_TRUE(run.started());
    int status = 0;
    ASSERT_EQ(waitpid(run.pid(), &status, 0), run.pid());
    // The helper exits with the tool's status, 2 if the tool stopped, 4 if it never ended.
    EXPECT_EQ(WEXITSTATUS(status), 255);
    run.readRest();
    EXPECT_EQ(run.out.find(Prompt), std::string::npos);
}

}  // namespace
}  // namespace velmoria
