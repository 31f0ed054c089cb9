#include "app/replace_rule.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "fileio/entry_status.h"
#include "fileio/exception.h"
#include "fileio/mapped_file.h"
#include "fileio/name_hash.h"
#include "fileio/temporary_file.h"
#include "photo/saved_photo.h"

namespace velmoria {

namespace {

constexpr std::uint64_t SampledBytes = 256;

// Unicode's simple case folding, which the up-case tables of exFAT and NTFS follow for the
// letters they fold, so that "Б.bmp" meets "б.bmp" and not "а.bmp". Two folds go from a letter
// outside ASCII to an ASCII one (U+017F long s, U+212A the Kelvin sign): whether a file system
// folds those too cannot be told, and folding them leans towards keeping.
struct Fold {
    char32_t from;
    char32_t to;
};
constexpr Fold Folds[] = {
#include "app/case_folding_table.inc"
};

char32_t simpleFold(char32_t point) {
    const Fold* end = Folds + sizeof Folds / sizeof Folds[0];
    const Fold* found = std::lower_bound(
        Folds, end, point, [](const Fold& fold, char32_t p) { return fold.from < p; });
    return found != end && found->from == point ? found->to : point;
}

// The code point of the UTF-8 sequence at name[at], and its length; length 0 where the bytes
// there are no UTF-8 (an overlong form, a surrogate, a sequence cut short).
char32_t decodeUtf8(std::string_view name, std::size_t at, std::size_t& length) {
    const auto lead = static_cast<unsigned char>(name[at]);
    const std::size_t count = lead >= 0xF0 && lead < 0xF5   ? 4
                              : lead >= 0xE0                ? 3
                              : lead >= 0xC2 && lead < 0xE0 ? 2
                                                            : 0;
    length = 0;
    if (count == 0 || lead >= 0xF5 || at + count > name.size()) return 0;
    char32_t point = lead & (0x7F >> count);
    for (std::size_t i = 1; i < count; ++i) {
        const auto next = static_cast<unsigned char>(name[at + i]);
        if ((next & 0xC0) != 0x80) return 0;
        point = point << 6 | (next & 0x3F);
    }
    constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < Least[count] || point > 0x10FFFF || (point >= 0xD800 && point < 0xE000)) return 0;
    length = count;
    return point;
}

void appendUtf8(std::string& out, char32_t point) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | point >> 6);
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | point >> 12);
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | point >> 18);
        out += static_cast<char>(0x80 | (point >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (point >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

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

FolderListing shrunk(FolderListing listing) {
    listing.shrinkToFit();
    return listing;
}

std::size_t filesIn(const FolderListing& listing) {
    std::size_t files = 0;
    for (const DirectoryEntry entry : listing) files += entry.kind == EntryKind::File ? 1 : 0;
    return files;
}

}  // namespace

// Every table is sized for the whole run here, before any picture is made: nothing the rule
// keeps grows during the run.
ReplaceRule::ReplaceRule(const Folder& folder, FolderListing listing)
    : folder_(folder),
      listing_(shrunk(std::move(listing))),
      listed_(listing_.size()),
      keys_(listing_.size()),
      keyUse_(listing_.size()),
      savedByFingerprint_(filesIn(listing_)) {
    for (std::size_t at = 0; at < listing_.size(); ++at) {
        const DirectoryEntry entry = listing_[at];
        // A name listed again (a listing that resumes by position) is no twin of itself.
        if (isListed(entry.nameToOpen)) continue;
        listed_.insert(nameHash(entry.nameToOpen), static_cast<std::uint32_t>(at));
        const std::string nameKey = key(entry.nameToOpen);
        const std::uint32_t first = firstWithKey(nameKey);
        if (first == None) {
            keys_.insert(nameHash(nameKey), static_cast<std::uint32_t>(at));
            keyUse_[at].listed = 1;
        } else {
            keyUse_[first].listed = 2;
        }
        if (entry.shortName.empty()) continue;
        std::string shortKey = key(entry.shortName);
        if (shortKey != nameKey) shortNames_.emplace(std::move(shortKey), nameKey);
    }
}

std::string ReplaceRule::pictureNameOf(const DirectoryEntry& entry) {
    std::string name(entry.nameToOpen);
    return name.append(".bmp");
}

std::string ReplaceRule::pictureNameOutAt(std::string_view temporary) const {
    for (const DirectoryEntry entry : listing_) {
        if (isTemporaryName(entry.name)) continue;
        for (std::string name : {std::string(entry.nameToOpen), pictureNameOf(entry)}) {
            if (outOfTheWayName(name) == temporary) return name;
        }
    }
    return {};
}

bool ReplaceRule::isListed(std::string_view name) const {
    return listed_.any(nameHash(name),
                       [&](std::uint32_t at) { return listing_.nameToOpen(at) == name; });
}

std::uint32_t ReplaceRule::firstWithKey(const std::string& nameKey) const {
    std::uint32_t found = None;
    keys_.any(nameHash(nameKey), [&](std::uint32_t at) {
        // A key is its own key: a name the same as nameKey needs no folding.
        const std::string_view name = listing_.nameToOpen(at);
        if (name != nameKey && key(name) != nameKey) return false;
        found = at;
        return true;
    });
    return found;
}

bool ReplaceRule::savedWithKey(const std::string& nameKey) const {
    constexpr std::size_t Suffix = sizeof ".bmp" - 1;
    if (!anySaved_ || nameKey.size() <= Suffix ||
        nameKey.compare(nameKey.size() - Suffix, Suffix, ".bmp") != 0) {
        return false;
    }
    const std::uint32_t first = firstWithKey(nameKey.substr(0, nameKey.size() - Suffix));
    return first != None && keyUse_[first].saved;
}

bool ReplaceRule::listingShowsFree(const std::string& name) const {
    const std::string nameKey = key(name);
    return !isListed(name) && firstWithKey(nameKey) == None && !savedWithKey(nameKey) &&
           shortNames_.count(nameKey) == 0 && !mayBeShortName(name);
}

bool ReplaceRule::mayBeShortName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    const std::size_t base = dot == std::string::npos ? name.size() : dot;
    const std::size_t tilde = name.find('~');
    return base >= 3 && base <= 8 && name.size() - base <= 4 && tilde != std::string::npos &&
           tilde < base;
}

std::string ReplaceRule::key(std::string_view name) {
    std::string key;
    key.reserve(name.size());
    for (std::size_t at = 0; at < name.size();) {
        const auto byte = static_cast<unsigned char>(name[at]);
        if (byte < 0x80) {
            key += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : name[at];
            ++at;
            continue;
        }
        std::size_t length = 0;
        const char32_t point = decodeUtf8(name, at, length);
        if (length == 0) {
            key += name[at++];  // no UTF-8: such a name is matched byte for byte
            continue;
        }
        appendUtf8(key, simpleFold(point));
        at += length;
    }
    return key;
}

namespace {

using Answer = ReplaceRule::Answer;
using Kind = ReplaceRule::Kind;
using Stands = ReplaceRule::Evidence::Stands;

// The rule, in its order, over facts that answer each question as it is asked: Given here, the
// prober for the folder. The order is the rule's alone, so that no piece of evidence is asked
// for where an earlier one decides.
template <class Facts>
ReplaceRule::Occupant decideOver(Facts& facts) {
    switch (facts.stands()) {
        case Stands::Nothing:
            return {Kind::Nothing, {}};
        case Stands::Unknown:
            return {Kind::Unexaminable, facts.failure()};
        case Stands::Other:
            return {Kind::Free, {}};  // no photo; a folder refuses the save itself
        case Stands::File:
            break;
    }
    // A copy begun since the listing: what it becomes cannot be told yet.
    if (facts.appearedSince() && facts.tooShortToTell()) return {Kind::BeingMade, {}};
    // A read that failed tells nothing: what is there may be a saved photo.
    const Answer photo = facts.savedPhoto();
    if (photo == Answer::CannotTell) return {Kind::Unexaminable, facts.failure()};
    // Whatever its length: a photo with a trailer of 4 GiB is still the player's photo.
    if (photo == Answer::Yes) return {Kind::SavedPhoto, {}};
    // The short name of another entry: what it finds is that entry's, whatever it holds.
    if (facts.shortNameOfAnother()) return {Kind::AnotherEntry, {}};
    if (!facts.holdable()) return {Kind::Free, {}};  // empty, or huge: neither photo nor picture
    // The very picture where the name found another entry, as "shot.bmp" finds "Shot.bmp"
    // where case is ignored, or "SUNS~SY3.bmp" the "Sunset at the beach.bmp" this run made:
    // that photo's, even where the two photos are one's duplicate, since one file cannot be the
    // picture of both names. A name the listing gave exactly is an entry of its own, the one it
    // finds.
    if (!facts.listed()) {
        const Answer copy = facts.copyOfAnother();
        if (copy == Answer::CannotTell) return {Kind::Unexaminable, facts.failure()};
        if (copy == Answer::Yes && facts.foundThatPicture()) return {Kind::AnotherPicture, {}};
    }
    const Answer same = facts.samePicture();
    if (same == Answer::CannotTell) return {Kind::Unexaminable, facts.failure()};
    // The picture of a case twin, whichever run saved it, so that which twin has the one file
    // stays so from run to run, whatever order the folder gives; but for this photo's very
    // picture, which where case counts is a file of this name (another run's, just made).
    if (facts.twinsPicture() && same == Answer::No) return {Kind::AnotherPicture, {}};
    // A file that already holds the new picture needs no write: a second run over the same
    // photos, or a photo and its duplicate sharing one. Through a link it is written anew, so
    // that the picture is a file of its own.
    if (same == Answer::Yes) return {facts.link() ? Kind::Free : Kind::SamePicture, {}};
    // A copy of another photo's picture, stale since its own photo changed.
    const Answer copy = facts.copyOfAnother();
    if (copy == Answer::CannotTell) return {Kind::Unexaminable, facts.failure()};
    if (copy == Answer::Yes) return {Kind::StaleCopy, {}};
    return {Kind::Free, {}};
}

// Evidence with every piece given at once.
class Given {
  public:
    Given() = default;
    explicit Given(ReplaceRule::Evidence evidence) : evidence_(std::move(evidence)) {}
    Stands stands() const { return evidence_.stands; }
    bool link() const { return evidence_.link; }
    bool listed() const { return evidence_.listed; }
    bool holdable() const { return evidence_.holdable; }
    bool tooShortToTell() const { return evidence_.tooShortToTell; }
    bool appearedSince() const { return evidence_.appearedSince; }
    const std::string& failure() const { return evidence_.failure; }
    bool shortNameOfAnother() const { return evidence_.shortNameOfAnother; }
    bool twinsPicture() const { return evidence_.twinsPicture; }
    bool foundThatPicture() const { return evidence_.foundThatPicture; }
    Answer savedPhoto() { return evidence_.savedPhoto; }
    Answer samePicture() { return evidence_.samePicture; }
    Answer copyOfAnother() { return evidence_.copyOfAnother; }

  protected:
    ReplaceRule::Evidence evidence_;
};

}  // namespace

ReplaceRule::Occupant ReplaceRule::decide(const Evidence& evidence) {
    Given given(evidence);
    return decideOver(given);
}

// The evidence at one name, from the listing, this run's pictures and the folder: what a name's
// status tells at once, and each of the rest (the file's first bytes, the comparison with the
// picture, the search of this run's other pictures) when decide first asks for it, kept for
// any later question. It decides nothing.
class ReplaceRule::Prober : public Given {
  public:
    Prober(const ReplaceRule& rule, const std::string& name,
           const std::vector<std::uint8_t>& picture, bool looked, std::optional<MappedFile>* held)
        : rule_(rule), name_(name), picture_(picture), existing_(held ? *held : own_) {
        // On a first run no picture exists yet, and the lookup of a name that is not there is
        // what costs (Wine scans the folder for it): the listing tells, and the save checks it,
        // since it then replaces nothing.
        if (!looked && rule.listingShowsFree(name)) return;
        nameKey_ = key(name);
        evidence_.listed = rule.isListed(name);
        const PathStatus status = statusOf(rule.folder_, name);
        length_ = status.length;
        evidence_.link = status.link;
        switch (status.kind) {
            case PathStatus::Kind::Nothing:
                return;
            case PathStatus::Kind::Unknown:
                evidence_.stands = Stands::Unknown;
                evidence_.failure = status.error != 0 ? systemWords(status.error) : "";
                return;
            case PathStatus::Kind::Other:
                evidence_.stands = Stands::Other;
                return;
            case PathStatus::Kind::File:
                evidence_.stands = Stands::File;
                evidence_.holdable = MappedFile::canHold(status.length);
                evidence_.tooShortToTell = status.length < sizeof PhotoHeaderWord;
                evidence_.appearedSince = looked && rule.listingShowsFree(name);
                break;
        }
        const auto alias = rule.shortNames_.find(nameKey_);
        evidence_.shortNameOfAnother =
            alias != rule.shortNames_.end() && !evidence_.listed && alias->second != nameKey_;
        constexpr std::size_t Suffix = sizeof ".bmp" - 1;
        // Only where the listing holds the name but for case: else what is there came since,
        // where case may count (another run's picture of this very photo), and its bytes tell.
        evidence_.twinsPicture =
            !evidence_.listed && rule.listedWithKey(nameKey_) > 0 && nameKey_.size() > Suffix &&
            nameKey_.compare(nameKey_.size() - Suffix, Suffix, ".bmp") == 0 &&
            rule.listedWithKey(nameKey_.substr(0, nameKey_.size() - Suffix)) > 1;
    }

    Answer savedPhoto() {
        if (!photo_) photo_ = readFirstBytes();
        return *photo_;
    }
    Answer samePicture() {
        if (!same_) same_ = compareWithPicture();
        return *same_;
    }
    Answer copyOfAnother() {
        if (!copy_) copy_ = searchOtherPictures();
        return *copy_;
    }

  private:
    Answer cannotTell(std::string failure) {
        evidence_.failure = std::move(failure);
        return Answer::CannotTell;
    }

    // Whether the file starts as a saved photo: mapped where it may be a picture, for the
    // questions after this one.
    Answer readFirstBytes() {
        if (!evidence_.holdable) {
            // Too long to map, or empty: only its first bytes can say more.
            std::uint8_t first[sizeof PhotoHeaderWord] = {};
            unsigned long error = 0;
            const long got =
                length_ == 0 ? 0 : firstBytesAt(rule_.folder_, name_, first, sizeof first, error);
            if (got < 0 && error != 0) return cannotTell(systemWords(error));
            const bool photo = got > 0 && startsAsSavedPhoto(first, static_cast<std::size_t>(got));
            return photo ? Answer::Yes : Answer::No;
        }
        try {
            // A file longer than a picture is none of this run's: no more of it is needed.
            existing_.emplace(rule_.folder_, name_,
                              static_cast<std::uint32_t>(picture_.size() + 1));
        } catch (const Exception& error) {
            return cannotTell(error.words());  // there, but it cannot be opened
        }
        std::uint32_t pixelOffset = 0;
        const bool photo = isSavedPhoto({existing_->data(), existing_->size()}, pixelOffset);
        if (existing_->readFailed()) return cannotTell(existing_->readFailure());
        return photo ? Answer::Yes : Answer::No;
    }

    Answer compareWithPicture() {
        if (savedPhoto() == Answer::CannotTell) return Answer::CannotTell;
        if (!existing_) return Answer::No;  // empty or huge: not mapped, and no picture
        const MappedFile* file = &*existing_;
        const bool same = sameBytes(*file, picture_.data(), picture_.size());
        if (file->readFailed()) return cannotTell(file->readFailure());
        return same ? Answer::Yes : Answer::No;
    }

    Answer searchOtherPictures() {
        if (savedPhoto() == Answer::CannotTell) return Answer::CannotTell;
        if (!existing_) return Answer::No;  // empty or huge: not mapped, and no picture
        const MappedFile* file = &*existing_;
        for (const std::uint32_t match :
             rule_.savedByFingerprint_.all(fingerprint(*file, file->size()))) {
            const std::string matchName = pictureNameOf(rule_.listing_[match]);
            if (matchName == name_) continue;
            std::unique_ptr<MappedFile> other;
            try {
                other = std::make_unique<MappedFile>(rule_.folder_, matchName);
            } catch (const Exception&) {
                continue;  // that picture is gone: the file at name cannot be it
            }
            const bool copy = sameBytes(*file, *other);
            if (file->readFailed()) return cannotTell(file->readFailure());
            if (other->readFailed()) return cannotTell(other->readFailure());
            if (!copy) continue;
            // By case, or by an alias's form where no listed entry has the name but for case
            // (which is what it finds then: exFAT keeps no aliases).
            evidence_.foundThatPicture =
                !evidence_.listed &&
                (nameKey_ == key(matchName) ||
                 (mayBeShortName(name_) && rule_.listedWithKey(nameKey_) == 0));
            return Answer::Yes;
        }
        return Answer::No;
    }

    const ReplaceRule& rule_;
    const std::string& name_;
    const std::vector<std::uint8_t>& picture_;
    std::string nameKey_;
    std::uint64_t length_ = 0;
    std::optional<MappedFile> own_;        // where the caller holds none
    std::optional<MappedFile>& existing_;  // the file's bytes, once mapped
    std::optional<Answer> photo_, same_, copy_;
};

ReplaceRule::Occupant ReplaceRule::occupantOf(const std::string& name,
                                              const std::vector<std::uint8_t>& picture, bool looked,
                                              std::optional<MappedFile>* held) const {
    Prober prober(*this, name, picture, looked, held);
    return decideOver(prober);
}

int ReplaceRule::listedWithKey(const std::string& nameKey) const {
    const std::uint32_t first = firstWithKey(nameKey);
    return first == None ? 0 : keyUse_[first].listed;
}

void ReplaceRule::saved(std::size_t entry, const std::vector<std::uint8_t>& picture) {
    savedByFingerprint_.insert(fingerprint(picture, picture.size()),
                               static_cast<std::uint32_t>(entry));
    anySaved_ = true;
    // Its photo is listed, so the first name of its key is.
    keyUse_[firstWithKey(key(listing_.nameToOpen(entry)))].saved = true;
}

}  // namespace velmoria
