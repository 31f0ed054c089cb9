/*
 * Sorts system error numbers into the file's own, which give empty text, and system failures,
 * whose words are stored at construction.
 */
#include "fileio/exception.h"

namespace velmoria {

// Zero is kept from the lookup, since it would get words although no call failed.
Exception::Exception(const std::string& message, unsigned long error)
    : message_(message),
      error_(error),
      systemFailure_(error != 0 ? systemFailureText(error) : std::string()) {}

std::string Exception::words() const { return error_ != 0 ? systemWords(error_) : std::string(); }

Exception::~Exception() = default;

std::string systemFailureText(unsigned long error) {
    for (std::size_t i = 0; i < FileOwnErrorCount; ++i) {
        if (FileOwnErrors[i].error == error) return {};
    }
    return systemWords(error);
}

}  // namespace velmoria
