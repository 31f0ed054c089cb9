#include "fileio/exception.h"

namespace velmoria {

Exception::Exception(const std::string& message) : message_(message) {}

Exception::~Exception() = default;

}  // namespace velmoria
