#include "app/saved_pictures.h"

#include "fileio/exception.h"

namespace velmoria {

namespace {

constexpr std::uint64_t SampledBytes = 256;

// FNV-1a over SampledBytes bytes spread evenly over the content, and its length: cheap next to
// a picture's 172 KB, which is read whole only when a fingerprint matches.
template <typename Bytes>
std::uint64_t fingerprint(const Bytes& bytes, std::uint64_t size) {
    std::uint64_t hash = 14695981039346656037ull ^ size;
    const std::uint64_t samples = size < SampledBytes ? size : SampledBytes;
    for (std::uint64_t i = 0; i < samples; ++i) {
        hash = (hash ^ bytes[static_cast<std::uint32_t>(i * size / samples)]) * 1099511628211ull;
    }
    return hash;
}

template <typename Left, typename Right>
bool sameBytes(const Left& left, std::uint64_t leftSize, const Right& right,
               std::uint64_t rightSize) {
    if (leftSize != rightSize) return false;
    for (std::uint64_t i = 0; i < leftSize; ++i) {
        if (left[static_cast<std::uint32_t>(i)] != right[static_cast<std::uint32_t>(i)]) {
            return false;
        }
    }
    return true;
}

}  // namespace

void SavedPictures::add(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    byFingerprint_.emplace(fingerprint(bytes, bytes.size()), path);
}

bool SavedPictures::mayBeAnothers(const MappedFile& existing, const std::string& path,
                                  const std::vector<std::uint8_t>& bytes) const {
    const auto matches = byFingerprint_.equal_range(fingerprint(existing, existing.size()));
    bool underAnotherName = false;
    for (auto match = matches.first; match != matches.second; ++match) {
        underAnotherName = underAnotherName || match->second != path;
    }
    if (!underAnotherName || sameBytes(existing, existing.size(), bytes, bytes.size())) {
        return false;
    }
    for (auto match = matches.first; match != matches.second; ++match) {
        if (match->second == path) continue;
        try {
            const MappedFile other(match->second.c_str());
            if (sameBytes(existing, existing.size(), other, other.size())) return true;
        } catch (const Exception&) {
            // That picture is gone: the file at path cannot be it.
        }
    }
    return false;
}

}  // namespace velmoria
