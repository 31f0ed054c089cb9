#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmoria {

// The program's one error type: a complete, human-readable message, the system's error number
// where the system gave one, and, where the system failed rather than the file (too many open
// files, no memory, an I/O error), the system's words for it. Thrown by value, caught by
// reference.
class Exception {
  public:
    explicit Exception(const std::string& message, unsigned long error = 0);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception();

    const std::string& message() const { return message_; }
    // errno or GetLastError(); 0 where the file was unsuitable (empty, no regular file, too long).
    unsigned long error() const { return error_; }
    // The system's words for error(), whatever it says (a link that loops, no permission).
    std::string words() const;
    // Empty where the file itself is missing, unreadable or unsuitable (FileOwnErrors).
    const std::string& systemFailure() const { return systemFailure_; }

  private:
    std::string message_;
    unsigned long error_;
    std::string systemFailure_;
};

// An error that says something about the file itself, not about the system: the entry is then
// passed over in silence, as a file that is not there or not to be read.
struct FileOwnError {
    unsigned long error;  // errno, GetLastError()
    const char* why;      // what it says of the file
};

// Every such error of this platform, one table per platform. Any error not in it (a device gone,
// a card pulled out, a share that dropped, too many open files, no memory, an I/O error) is a
// failure of the system, which the run reports with the system's words and fails for.
extern const FileOwnError FileOwnErrors[];
extern const std::size_t FileOwnErrorCount;

// The system's words for error (errno, GetLastError()) where it is a failure of the system;
// empty where it is one of FileOwnErrors.
std::string systemFailureText(unsigned long error);

// The system's words for any error (strerror, FormatMessageW), without a closing full stop.
std::string systemWords(unsigned long error);

}  // namespace velmoria
