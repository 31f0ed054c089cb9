/*
 * Packs each entry's names into one block and cuts them out again as views. A record holds only an
 * offset, a length and a flag, from which both readers work out where the other names start.
 */
#include "fileio/folder_listing.h"

namespace velmoria {

void FolderListing::add(std::string_view name, EntryKind kind, std::string_view shortName,
                        std::string_view nameToOpen) {
    const bool ofItsOwn = !nameToOpen.empty() && nameToOpen != name;
    // Pushed before the names are appended, while the block's size is still this entry's start.
    records_.push_back({names_.size(), static_cast<std::uint32_t>(name.size()), kind, ofItsOwn});
    names_.append(name).push_back('\0');
    if (ofItsOwn) names_.append(nameToOpen).push_back('\0');
    names_.append(shortName).push_back('\0');
}

DirectoryEntry FolderListing::operator[](std::size_t at) const {
    const Record& record = records_[at];
    const std::string_view name(names_.data() + record.at, record.nameLength);
    // For "a*b" opened as "A_B~~GMW", next is 4 bytes past the start, then 13, where the short
    // name begins.
    const char* next = name.data() + name.size() + 1;
    std::string_view nameToOpen = name;
    if (record.nameToOpenOfItsOwn) {
        nameToOpen = next;
        next += nameToOpen.size() + 1;
    }
    return {name, nameToOpen, record.kind, next};
}

std::string_view FolderListing::nameToOpen(std::size_t at) const {
    const Record& record = records_[at];
    const char* name = names_.data() + record.at;
    if (record.nameToOpenOfItsOwn) return name + record.nameLength + 1;
    return {name, record.nameLength};
}

}  // namespace velmoria
