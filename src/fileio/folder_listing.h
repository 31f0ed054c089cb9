#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/folder.h"

// The entries of a folder, one implementation file per platform.
namespace velmoria {

enum class EntryKind : std::uint8_t { File, Folder, Other };

// One entry of a listing, as views into the listing's names: valid as long as the listing.
struct DirectoryEntry {
    std::string_view name;  // without the folder
    // The name to open the entry by and to name its picture after: the name itself, but on
    // Windows, where the name holds a character Windows refuses (a Linux name seen through Wine:
    // "a*b") and cannot be opened, the short name that names this very entry; an entry that
    // neither reaches is Other.
    std::string_view nameToOpen;
    EntryKind kind = EntryKind::Other;  // on Linux links are judged by their target; on
                                        // Windows by the listing's attributes, and a name with a
                                        // separator in it (a Linux name seen through Wine) is
                                        // Other, so no path leaves the folder
    // Windows: the 8.3 alias the system gave a long name (FAT, NTFS with short names, Wine),
    // by which a name finds this entry too; empty where there is none, and on Linux.
    std::string_view shortName;
};

// A folder's entries, "." and ".." among them, in the order the system gives them, read once.
// Their names are held in one block, so that a listing of 50,000 entries takes about a megabyte
// and the heap that the pictures come from is not cut into pieces by a node for each.
class FolderListing {
  public:
    // Adds an entry; nameToOpen empty: the name itself.
    void add(std::string_view name, EntryKind kind, std::string_view shortName = {},
             std::string_view nameToOpen = {});

    std::size_t size() const { return records_.size(); }
    DirectoryEntry operator[](std::size_t at) const;
    // The same as (*this)[at].nameToOpen, found with less work.
    std::string_view nameToOpen(std::size_t at) const;

    // Gives back the room kept for more entries: a listing is read whole, then only looked at.
    void shrinkToFit() {
        names_.shrink_to_fit();
        records_.shrink_to_fit();
    }

    class Iterator {
      public:
        Iterator(const FolderListing& listing, std::size_t at) : listing_(&listing), at_(at) {}
        DirectoryEntry operator*() const { return (*listing_)[at_]; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at_ != other.at_; }

      private:
        const FolderListing* listing_;
        std::size_t at_;
    };
    Iterator begin() const { return {*this, 0}; }
    Iterator end() const { return {*this, size()}; }

    // The system's words for why the listing ended early or could not start (a failing disk, a
    // share that dropped, too many open files): entries may be missing. Empty when it is whole.
    std::string failure;

  private:
    // An entry's names, each ended by a NUL (which no name holds), start at `at` in names_: the
    // name, the name to open where it differs, and the short name, empty or not.
    struct Record {
        std::size_t at;
        std::uint32_t nameLength;
        EntryKind kind;
        bool nameToOpenOfItsOwn;
    };
    std::string names_;
    std::vector<Record> records_;
};

FolderListing listFolder(const Folder& folder);

}  // namespace velmoria
