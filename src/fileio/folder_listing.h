#pragma once

#include <memory>
#include <string>

// The entries of a folder, one implementation file per platform.
namespace velmoria {

enum class EntryKind { File, Folder, Other };

struct DirectoryEntry {
    std::string name;  // without the folder
    // The name to open the entry by and to name its picture after: the name itself, but on
    // Windows, where the name holds a character Windows refuses (a Linux name seen through Wine:
    // "a*b") and cannot be opened, the short name that names this very entry; an entry that
    // neither reaches is Other.
    std::string fileName;
    EntryKind kind = EntryKind::Other;  // links are judged by their target; on Windows a name
                                        // with a separator in it (a Linux name seen through
                                        // Wine) is Other, so no path leaves the folder
};

// The entries of one folder, in the order the system gives them. A folder that does not exist or
// cannot be opened has no entries.
class DirectoryListing {
  public:
    explicit DirectoryListing(const std::string& directory);
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;
    ~DirectoryListing();

    // Fills entry with the next entry and returns true, or returns false at the end.
    bool next(DirectoryEntry& entry);

    // True when the listing ended early because the system failed to give the next entry (a
    // failing disk, a share that dropped): entries may be missing.
    bool failed() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace velmoria
