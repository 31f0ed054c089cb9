#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "fileio/mapped_file.h"

// What the converter needs of the file system besides MappedFile: the folder listing, the path
// separator and saving a file whole. One implementation file per platform.
namespace velmoria {

// Joins a folder and an entry's name.
extern const char PathSeparator[];

// The folder that the command line's argument names, in the form that entries' names are joined
// to with PathSeparator. On Windows a bare drive ("Y:") means that drive's current folder, which
// joining would turn into its root; everything else is the argument itself.
std::string resolveFolder(const std::string& argument);

enum class EntryKind { File, Folder, Other };

struct DirectoryEntry {
    std::string name;  // without the folder
    // The name to open the entry by and to name its picture after: the name itself, but on
    // Windows the short name where the name holds a character Windows refuses (a Linux name seen
    // through Wine: "a*b"), since no picture can have that name.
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

// What stands at a path, judged without opening it.
enum class PathContent {
    Nothing,     // no such name: nothing to keep
    NoPhoto,     // something that cannot be a saved photo: an empty file, a folder, no regular
                 // file, a file of 4 GiB or more
    MaybePhoto,  // a file that may hold a saved photo
    Unknown,     // the name exists, or may, but could not be looked at
};
PathContent inspectPath(const std::string& path);

// Writes files whole or not at all: the bytes go to a temporary file in the folder, which replaces
// the target only once all of it is written and closed. The temporary file has a name no other
// run can hold (or, where the file system allows, none until just before the rename); a signal
// that ends the run removes it first, and one that a run killed outright left behind is removed
// by the next run (removeIfAbandoned), never one that a live run holds.
class WholeFileWriter {
  public:
    explicit WholeFileWriter(const std::string& directory);

    // Returns false, leaving any earlier file at path as it was and no temporary file behind,
    // when the file could not be written. The file takes modified as its modification time (on
    // Windows its creation time too) before it takes path's place, where the time is known and
    // the file system lets it be set; otherwise it keeps the time it was written.
    bool write(const std::string& path, const std::uint8_t* data, std::size_t size,
               const FileTime& modified);

  private:
    std::string directory_;
    std::string tempPath_;  // reused for each file's temporary name
    // POSIX: whether an unnamed file (O_TMPFILE) can be given a name here, found out once, before
    // anything is written (without /proc it cannot, and the file is named from the start).
    enum class Unnamed { Untried, Namable, NotHere } unnamed_ = Unnamed::Untried;
};

// True for the names WholeFileWriter gives its temporary files.
bool isTemporaryName(const std::string& name);

// Removes the temporary file at path where no live run holds it: one a run that was killed
// outright (SIGKILL, taskkill /f) left behind.
void removeIfAbandoned(const std::string& path);

}  // namespace velmoria
