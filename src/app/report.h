#pragma once

#include <exception>
#include <string>

#include "app/replace_rule.h"

namespace velmoria {

// The reason an exception gives, in the report's words: "out of memory" for every kind of
// allocation failure (the library's too), else its message.
std::string reasonOf(const std::exception_ptr& error);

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
    // The second line, when it was not: the photo's pixels could not be read, or its picture
    // not saved (why: the system's words), or not saved because the rule kept what has the
    // picture's name. Each returns false, for the caller to pass on.
    bool notRead(const std::string& path, const std::string& why);
    bool notSaved(const std::string& picturePath, const std::string& why);
    bool kept(const std::string& picturePath, const ReplaceRule::Occupant& occupant);

    // A file that could not be opened or read for a failure of the system, before it is known
    // to be a photo: no block for it.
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
    bool failed(const char* what, const std::string& path, const std::string& why);
    void checkOutput();

    bool outputIsTerminal_;
    bool errorsAreTerminal_;
    std::string shown_;
    int outputFailure_ = 0;  // the error of the first write to standard output that failed
};

}  // namespace velmoria
