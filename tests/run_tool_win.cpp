#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "fileio/wide_path_win.h"
#include "run_tool.h"

namespace velmoria::testing {

namespace {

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

}  // namespace

const char LineEnd[] = "\r\n";
const char Separator[] = "\\";

ToolRun runProgram(const std::string& program, const std::vector<std::string>& args,
                   const ToolOptions& options) {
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
    if (options.unwritableStdout) {
        output = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                             OPEN_EXISTING, 0, nullptr);
    } else if (options.stdoutReaderGone) {
        HANDLE goneRead = nullptr;
        CreatePipe(&goneRead, &output, &inherit, 0);
        CloseHandle(goneRead);
    }

    std::string commandLine = quoted(program);
    for (const std::string& arg : args) commandLine += " " + quoted(arg);
    if (!options.commandLine.empty()) commandLine = options.commandLine;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errWrite;
    PROCESS_INFORMATION process = {};
    // Converted as the tool converts names, so that an argument may hold what UTF-8 cannot (a
    // lone surrogate, in its three-byte form).
    const std::wstring workingDirectory = wide::fromUtf8(options.workingDirectory);
    // Wine now and then fails to start a program at all, with no error set: the harness could
    // not start what it tests, which says nothing of the tool, so it asks again a few times.
    BOOL started = FALSE;
    DWORD startError = 0;
    constexpr int Starts = 5;
    for (int attempt = 0; attempt < Starts && !started; ++attempt) {
        std::wstring wideCommandLine = wide::fromUtf8(commandLine);  // CreateProcessW may edit it
        started = CreateProcessW(
            nullptr, wideCommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
            workingDirectory.empty() ? nullptr : workingDirectory.c_str(), &startup, &process);
        startError = started ? 0 : GetLastError();
        if (!started && startError != 0) break;  // a real refusal: no point asking again
    }
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    CloseHandle(input);
    if (output != outWrite) CloseHandle(output);
    PipeReader out(outRead);
    PipeReader err(errRead);
    ToolRun run;
    if (!started) {
        ADD_FAILURE() << "CreateProcess failed " << Starts << " times, the last with "
                      << startError;
        return run;
    }
    if (options.onStart) options.onStart(static_cast<int>(process.dwProcessId));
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

}  // namespace velmoria::testing
