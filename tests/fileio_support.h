#pragma once

#include <map>
#include <string>

#include "fileio/folder.h"
#include "fileio/folder_listing.h"

namespace velmoria::testing {

// Every entry of the folder by name, with its kind, as the tool's listing gives it.
inline std::map<std::string, EntryKind> listAll(const std::string& directory) {
    std::map<std::string, EntryKind> entries;
    const Folder folder(directory);
    for (const DirectoryEntry& entry : listFolder(folder).entries) entries[entry.name] = entry.kind;
    return entries;
}

}  // namespace velmoria::testing
