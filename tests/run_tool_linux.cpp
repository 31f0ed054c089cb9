/*
 * Runs a program in a forked child and collects what it writes, its exit status and its peak
 * memory. The child sets up its streams, folder, limits and user in that order and then becomes
 * the program, while the parent reads the pipes in a poll loop. The loop ends when the pipes have
 * reached their end or a minute has passed, and only then is the child reaped. A failed pipe or
 * fork throws, but a setup step that is checked in the child shows only as an exit status.
 */
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "run_tool.h"

namespace velmoria::testing {

const char LineEnd[] = "\n";
const char Separator[] = "/";

ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const ToolOptions& options) {
    int outPipe[2];
    int errPipe[2];
    // Close-on-exec drops the original ends when the program starts; the copies made by dup2 lack
    // the flag and stay open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    std::vector<std::string> argvStrings = {program};
    argvStrings.insert(argvStrings.end(), args.begin(), args.end());
    // These point into argvStrings, which must not change from here until execvp.
    std::vector<char*> argv;
    argv.reserve(argvStrings.size() + 1);
    for (std::string& arg : argvStrings) argv.push_back(arg.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        if (options.closeStdin) {
            close(STDIN_FILENO);
        } else {
            const int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
        }
        int gone[2];
        if (options.unwritableStdout) {
            close(STDOUT_FILENO);
        } else if (options.stdoutReaderGone) {
            if (pipe(gone) != 0) _exit(127);
            close(gone[0]);
            dup2(gone[1], STDOUT_FILENO);
        } else if (!options.stdoutPath.empty()) {
            // Opened before chdir, so a relative path starts from the test's folder. The file must
            // exist and is not truncated.
            const int out = open(options.stdoutPath.c_str(), O_WRONLY);
            if (out < 0) _exit(127);
            dup2(out, STDOUT_FILENO);
        } else {
            dup2(outPipe[1], STDOUT_FILENO);
        }
        dup2(errPipe[1], STDERR_FILENO);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        // Sets the soft and hard limits alike; 0 keeps the inherited one.
        const auto limit = [](int resource, std::uint64_t value) {
            const rlimit set = {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
            if (value != 0) setrlimit(resource, &set);
        };
        limit(RLIMIT_FSIZE, options.fileSizeLimit);
        limit(RLIMIT_NOFILE, options.openFileLimit);
        limit(RLIMIT_AS, options.addressSpaceLimit);
        // Runs ended by a fault signal leave no core file among the photos they work in.
        const rlimit noCore = {0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        if (options.ownPidNamespace) {
            // The next child is process 1 of the new namespace; this one passes on its end.
            if (unshare(CLONE_NEWPID) != 0) _exit(125);
            // The inner child falls through to execvp. If a signal ends it, this process exits
            // with 124, so the run shows status 124 and signal 0.
            const pid_t inner = fork();
            if (inner < 0) _exit(125);
            if (inner > 0) {
                int innerStatus = 0;
                waitpid(inner, &innerStatus, 0);
                _exit(WIFEXITED(innerStatus) ? WEXITSTATUS(innerStatus) : 124);
            }
        }
        if (options.asNobody && geteuid() == 0) {
            const gid_t nogroup = 65534;
            // Groups go first, since after setuid the process may no longer change them.
            if (setgroups(0, nullptr) != 0 || setgid(nogroup) != 0 || setuid(65534) != 0)
                _exit(126);
        }
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held a write end, read would never report the end of the output.
    close(outPipe[1]);
    close(errPipe[1]);

    if (options.onStart) options.onStart(child);
    if (options.unwritableStdout || options.stdoutReaderGone || !options.stdoutPath.empty()) {
        close(outPipe[0]);
        // poll skips a negative descriptor, so only standard error is awaited and run.out stays
        // empty.
        outPipe[0] = -1;
    }
    ToolRun run;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open = outPipe[0] < 0 ? 1 : 2;
    bool timedOut = false;
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::minutes(1);
    const auto signalAt = start + std::chrono::milliseconds(options.signalAfterMs);
    bool signalPending = options.signalAfterMs != 0;
    while (open > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (signalPending && now >= signalAt) {
            kill(child, options.signalSent);
            signalPending = false;
        }
        if (now >= deadline) {
            timedOut = true;
            break;
        }
        const auto until = signalPending ? std::min(deadline, signalAt) : deadline;
        // Rounded up: 0.4 ms left waits 1 ms, where 0 would make the loop spin.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(until - now);
        // Nothing to read yet: the loop sends the signal or ends at the deadline.
        if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP alone; read still returns what is left before it
            // returns 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char chunk[65536];
            const ssize_t got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    if (timedOut) kill(child, SIGKILL);
    for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
    }
    int status = 0;
    rusage usage = {};
    wait4(child, &status, 0, &usage);
    run.peakMemoryKiB = usage.ru_maxrss;
    // Exit code 3 gives status 3 and signal 0; an end by SIGSEGV gives -1 and 11. A timeout gives
    // -1 however the child ended.
    run.status = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // Standard input is never a terminal here, so nothing follows the report.
    run.all = run.out;
    return run;
}

}  // namespace velmoria::testing
