#pragma once

#include <string>
#include <vector>

#include "fileio/folder.h"

// The entries of a folder, one implementation file per platform.
namespace velmoria {

enum class EntryKind { File, Folder, Other };

struct DirectoryEntry {
    std::string name;  // without the folder
    // The name to open the entry by and to name its picture after: the name itself, but on
    // Windows, where the name holds a character Windows refuses (a Linux name seen through Wine:
    // "a*b") and cannot be opened, the short name that names this very entry; an entry that
    // neither reaches is Other.
    std::string nameToOpen;
    EntryKind kind = EntryKind::Other;  // on Linux links are judged by their target; on
                                        // Windows by the listing's attributes, and a name with a
                                        // separator in it (a Linux name seen through Wine) is
                                        // Other, so no path leaves the folder
    // Windows: the 8.3 alias the system gave a long name (FAT, NTFS with short names, Wine),
    // by which a name finds this entry too; empty where there is none, and on Linux.
    std::string shortName;
};

// A folder's entries, "." and ".." among them, in the order the system gives them, read once.
struct FolderListing {
    std::vector<DirectoryEntry> entries;
    // The system's words for why the listing ended early or could not start (a failing disk, a
    // share that dropped, too many open files): entries may be missing. Empty when it is whole.
    std::string failure;
};

FolderListing listFolder(const Folder& folder);

}  // namespace velmoria
