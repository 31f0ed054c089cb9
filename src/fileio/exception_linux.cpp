#include <cerrno>
#include <cstring>

#include "fileio/exception.h"

namespace velmoria {

std::string systemFailureText(unsigned long error) {
    switch (error) {
        case EMFILE:
        case ENFILE:
        case ENOMEM:
        case ENOBUFS:
        case EIO:
        case EREMOTEIO:
        case ESTALE:
        case ENOTCONN:
        case ETIMEDOUT:
        case ECONNABORTED:
        case ECONNRESET:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETDOWN:
        case ENETUNREACH:
        case ENETRESET:
        case EWOULDBLOCK:  // a lease that was never let go
            return systemWords(error);
        default:
            return {};
    }
}

std::string systemWords(unsigned long error) {
    return std::strerror(static_cast<int>(error));  // NOLINT(concurrency-mt-unsafe)
}

}  // namespace velmoria
