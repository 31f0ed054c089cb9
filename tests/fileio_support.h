#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "fileio/exception.h"
#include "fileio/folder.h"
#include "fileio/folder_listing.h"
#include "fileio/mapped_file.h"

namespace velmoria::testing {

// For the writer's tests, where no file is a saved photo.
inline bool noPhoto(const std::uint8_t* /*bytes*/, std::size_t /*size*/) { return false; }

// The folder, held as the tool holds it; the test fails where it cannot be.
inline std::unique_ptr<Folder> openFolder(const std::string& directory) {
    std::string failure;
    std::unique_ptr<Folder> folder = Folder::open(directory, failure);
    if (!folder) ADD_FAILURE() << "cannot open " << directory << ": " << failure;
    return folder;
}

// The entry name of directory, mapped as the tool maps a listed entry: through the held folder.
// Throws Exception as MappedFile does.
inline std::unique_ptr<MappedFile> mapEntry(const std::string& directory, const std::string& name) {
    std::string failure;
    const std::unique_ptr<Folder> folder = Folder::open(directory, failure);
    if (!folder) throw Exception("cannot open " + directory, 0);
    return std::make_unique<MappedFile>(*folder, name);
}

// Every entry of the folder by name, with its kind, as the tool's listing gives it.
inline std::map<std::string, EntryKind> listAll(const std::string& directory) {
    std::map<std::string, EntryKind> entries;
    const std::unique_ptr<Folder> folder = openFolder(directory);
    if (!folder) return entries;
    for (const DirectoryEntry entry : listFolder(*folder))
        entries[std::string(entry.name)] = entry.kind;
    return entries;
}

}  // namespace velmoria::testing
