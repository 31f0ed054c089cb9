#pragma once

#include <cstdint>
#include <string>

namespace velmoria {

// The program's one error type: a complete, human-readable message and a numeric code.
// Thrown by value, caught by reference.
class Exception {
  public:
    explicit Exception(const std::string& message);
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception();

    const std::string& message() const { return message_; }
    std::int32_t code() const { return code_; }

  private:
    std::string message_;
    std::int32_t code_ = 0;
};

}  // namespace velmoria
