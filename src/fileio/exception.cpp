#include "fileio/exception.h"

namespace velmoria {

Exception::Exception(const std::string& message, const std::string& systemFailure)
    : message_(message), systemFailure_(systemFailure) {}

Exception::~Exception() = default;

std::string systemFailureText(unsigned long error) {
    for (std::size_t i = 0; i < FileOwnErrorCount; ++i) {
        if (FileOwnErrors[i].error == error) return {};
    }
    return systemWords(error);
}

}  // namespace velmoria
