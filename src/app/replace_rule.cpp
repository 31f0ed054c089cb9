#include "app/replace_rule.h"

#include <cstring>
#include <memory>

#include "fileio/exception.h"
#include "fileio/mapped_file.h"
#include "fileio/path_status.h"
#include "photo/saved_photo.h"

namespace velmoria {

namespace {

constexpr std::uint64_t SampledBytes = 256;

// FNV-1a over SampledBytes bytes spread evenly over the content, and its length: cheap next to
// a picture's 218,934 bytes, which are compared whole only when a fingerprint matches.
template <typename Bytes>
std::uint64_t fingerprint(const Bytes& bytes, std::uint64_t size) {
    std::uint64_t hash = 14695981039346656037ull ^ size;
    const std::uint64_t samples = size < SampledBytes ? size : SampledBytes;
    for (std::uint64_t i = 0; i < samples; ++i) {
        hash = (hash ^ bytes[static_cast<std::uint32_t>(i * size / samples)]) * 1099511628211ull;
    }
    return hash;
}

bool sameBytes(const MappedFile& file, const std::uint8_t* bytes, std::size_t size) {
    if (file.size() != size) return false;
    const std::uint8_t* mine = file.bytesAt(0, file.size());
    return mine && std::memcmp(mine, bytes, size) == 0;
}

bool sameBytes(const MappedFile& left, const MappedFile& right) {
    return sameBytes(left, right.bytesAt(0, right.size()), right.size());
}

}  // namespace

ReplaceRule::ReplaceRule(const Folder& folder, const FolderListing& listing) : folder_(folder) {
    for (const DirectoryEntry& entry : listing.entries) {
        listed_.insert(entry.fileName);
        mayBeThere_.insert(key(entry.fileName));
    }
}

std::string ReplaceRule::key(const std::string& name) {
    std::string key;
    key.reserve(name.size());
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            if (key.empty() || key.back() != '\x80') key += '\x80';
        } else {
            key += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return key;
}

ReplaceRule::Occupant ReplaceRule::occupantOf(const std::string& name,
                                              const std::vector<std::uint8_t>& picture) const {
    // On a first run no picture exists yet, and the lookup of a name that is not there is what
    // costs (Wine scans the folder for it): the listing tells.
    if (listed_.count(name) == 0 && mayBeThere_.count(key(name)) == 0) return Occupant::Nothing;
    const PathStatus status = statusOf(folder_, name);
    switch (status.kind) {
        case PathStatus::Kind::Nothing:
            return Occupant::Nothing;
        case PathStatus::Kind::Unknown:
            return Occupant::Unexaminable;
        case PathStatus::Kind::Other:
            return Occupant::Free;  // no photo; a folder refuses the save itself
        case PathStatus::Kind::File:
            if (!MappedFile::canHold(status.length)) return Occupant::Free;  // empty, or huge
            break;
    }
    try {
        // A file longer than a picture is none of this run's: no more of it is needed.
        const MappedFile existing(folder_, name, static_cast<std::uint32_t>(picture.size() + 1));
        std::uint32_t pixelOffset = 0;
        const bool photo = isSavedPhoto(existing, pixelOffset);
        // A read that failed, in the header or in the comparison, tells nothing: what is there
        // may be a saved photo.
        if (existing.readFailed()) return Occupant::Unexaminable;
        if (photo) return Occupant::SavedPhoto;
        const auto matches =
            savedByFingerprint_.equal_range(fingerprint(existing, existing.size()));
        bool underAnotherName = false;
        for (auto match = matches.first; match != matches.second; ++match) {
            underAnotherName = underAnotherName || match->second != name;
        }
        // Replacing a file that already holds the new picture changes nothing: a photo and its
        // duplicate may share one.
        if (!underAnotherName || sameBytes(existing, picture.data(), picture.size())) {
            return existing.readFailed() ? Occupant::Unexaminable : Occupant::Free;
        }
        for (auto match = matches.first; match != matches.second; ++match) {
            if (match->second == name) continue;
            std::unique_ptr<MappedFile> other;
            try {
                other = std::make_unique<MappedFile>(folder_, match->second);
            } catch (const Exception&) {
                continue;  // that picture is gone: the file at name cannot be it
            }
            const bool same = sameBytes(existing, *other);
            if (existing.readFailed() || other->readFailed()) return Occupant::Unexaminable;
            if (!same) continue;
            // The very picture where the name found another entry, as "shot.bmp" finds
            // "Shot.bmp" where case is ignored; else a copy of it, stale since its own photo
            // changed. A name the listing gave exactly is an entry of its own.
            return listed_.count(name) == 0 && key(name) == key(match->second)
                       ? Occupant::AnotherPicture
                       : Occupant::StaleCopy;
        }
        return Occupant::Free;
    } catch (const Exception&) {
        return Occupant::Unexaminable;  // there, but it cannot be opened
    }
}

void ReplaceRule::saved(const std::string& name, const std::vector<std::uint8_t>& picture) {
    savedByFingerprint_.emplace(fingerprint(picture, picture.size()), name);
    mayBeThere_.insert(key(name));
}

}  // namespace velmoria
