#pragma once

#include <string>

namespace velmoria {

// The run's report, every line of it: the banner and the usage text, each photo's block on
// standard output (its first line, then its second, then an empty line), and on standard error
// what failed, each failure's line followed by a line with the reason in the system's words.
// Names go to each stream as its bytes where it is a file or a pipe, and shown harmlessly where it
// is a terminal (terminal_text.h).
class Report {
  public:
    Report();

    void version(const char* version);
    void banner();
    void usage(const std::string& programName);

    // The first line of a photo's block.
    void converting(const std::string& name);
    // The second line, when the picture was saved.
    void saved(const std::string& picturePath);
    // The second line, when it was not: what (" failed. Could not save file: ", " failed. Could
    // not read file: ") and the path, then why. Returns false, for the caller to pass on.
    bool failed(const char* what, const std::string& path, const std::string& why);

    // A file that could not be opened or read for a failure of the system, before its block.
    void couldNotOpen(const std::string& path, const std::string& why);
    void couldNotRead(const std::string& path, const std::string& why);
    // The listing ended early.
    void listingFailed(const std::string& why);
    // The run failed as a whole (no memory, the library failed).
    void runFailed(const std::string& why);

    // True when the report reached standard output whole; else the user is told on standard
    // error.
    bool written();

  private:
    const std::string& forOutput(const std::string& text);
    const std::string& forErrors(const std::string& text);
    void reason(const std::string& why);
    void checkOutput();

    bool outputIsTerminal_;
    bool errorsAreTerminal_;
    std::string shown_;
    int outputFailure_ = 0;  // the error of the first write to standard output that failed
};

}  // namespace velmoria
