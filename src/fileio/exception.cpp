#include "fileio/exception.h"

namespace velmoria {

Exception::Exception(const std::string& message, const std::string& systemFailure)
    : message_(message), systemFailure_(systemFailure) {}

Exception::~Exception() = default;

}  // namespace velmoria
