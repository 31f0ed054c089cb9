#pragma once

#include <cstdint>
#include <string>

namespace velmoria {

// The program's one error type: a complete, human-readable message and a numeric code, and,
// where the system failed rather than the file (too many open files, no memory, an I/O error),
// the system's words for it. Thrown by value, caught by reference.
class Exception {
  public:
    explicit Exception(const std::string& message, const std::string& systemFailure = "");
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception();

    const std::string& message() const { return message_; }
    std::int32_t code() const { return code_; }
    // Empty where the file itself is missing, unreadable or unsuitable.
    const std::string& systemFailure() const { return systemFailure_; }

  private:
    std::string message_;
    std::string systemFailure_;
    std::int32_t code_ = 0;
};

// The system's words for error (errno, GetLastError()) where it is a failure of the system, not
// of the file: too many open files, no memory, an I/O error, a share that dropped. Empty for a
// missing, unreadable or unsuitable file. One implementation per platform.
std::string systemFailureText(unsigned long error);

// The system's words for any error (strerror, FormatMessageW), without a closing full stop.
std::string systemWords(unsigned long error);

}  // namespace velmoria
