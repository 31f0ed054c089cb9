#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/entry_status.h"
#include "fileio/folder.h"

// Saving a file whole, under a temporary name until it is complete: the names in
// whole_file_writer.cpp, a temporary file's whole life in one implementation file per platform.
namespace velmoria {

// Writes files of one folder whole or not at all. The bytes go to a temporary file in the
// folder, which takes the target's name only once all of it is written. The temporary file has
// a name no other run can hold (or, on Linux where the file system allows, none until just
// before the rename). From the moment it has a name until it has the target's, another run's
// clean-up can tell that it is live (removeIfAbandoned), and a signal that ends the run removes
// it. On Windows it is marked for deletion from just after its creation on, but for the moment
// of each try to rename it, so that even a run killed outright leaves nothing; where a file
// system refuses the mark, the folder's files go unmarked, and what a killed run left there, the
// next run removes.
class WholeFileWriter {
  public:
    explicit WholeFileWriter(const Folder& folder);

    // What the file at name may take the place of.
    enum class Replacing {
        Anything,  // whatever is there (what the caller found there may be replaced)
        Nothing,   // nothing: the caller found the name free, and the system checks it still is
    };
    enum class Saved { Yes, No, NameTaken };

    // Writes the file at name in the folder. Returns No, leaving any earlier file there as it
    // was and no temporary file behind, with the system's words for why in failure, when the file
    // could not be written; NameTaken, leaving the same and the words too, where replacing is
    // Nothing and something has the name by the time the file would take it. The file takes
    // modified as its modification time (on Windows its creation time too), where the time is known
    // and the file system lets it be set; otherwise it keeps the time it was written.
    Saved write(const std::string& name, const std::uint8_t* data, std::size_t size,
                const FileTime& modified, Replacing replacing, std::string& failure);

  private:
    const Folder& folder_;
    std::string tempName_;  // reused for each file's temporary name
    // Linux: whether an unnamed file (O_TMPFILE) can be given a name here, found out once, before
    // anything is written (without /proc it cannot, and the file is named from the start).
    enum class Unnamed { Untried, Namable, NotHere } unnamed_ = Unnamed::Untried;
    // Windows: whether a file marked for deletion here failed where an unmarked one did not.
    [[maybe_unused]] bool markRefused_ = false;
};

// True for the names WholeFileWriter gives its temporary files.
bool isTemporaryName(const std::string& name);

// Whether a file's first bytes (fewer where it is shorter) may be a saved photo's.
using MayBePhoto = bool (*)(const std::uint8_t* bytes, std::size_t size);

// What a later run finds of a file at one of the temporary names, gathered through the very
// handle that would remove it.
struct LeftoverEvidence {
    bool regularFile = false;      // a regular file, not a link
    bool noLiveHolder = false;     // no live run holds it: Linux took its lock; Windows opened it
                                   // sharing no writing, which no live run's handle allows
    bool quietLongEnough = false;  // Linux: its status unchanged for ten seconds, since two
                                   // mounts share no locks; Windows: the open tells alone, since
                                   // share modes reach every client of a share
    bool firstBytesRead = false;   // its first bytes could be read
    bool mayBePhoto = true;        // and they may be a saved photo's
};

// The one rule for removing what looks like a killed run's temporary file: never a live run's,
// never anything that cannot be read, never a photo (a photo may have any name).
constexpr bool abandoned(const LeftoverEvidence& evidence) {
    return evidence.regularFile && evidence.noLiveHolder && evidence.quietLongEnough &&
           evidence.firstBytesRead && !evidence.mayBePhoto;
}

// Removes the temporary file at name in the folder where abandoned() says so (one that a run
// killed outright, SIGKILL or taskkill /f, left behind), through the handle the evidence came
// from, which keeps what it saw until the removal.
void removeIfAbandoned(const Folder& folder, const std::string& name, MayBePhoto mayBePhoto);

// How many fresh names a writer tries before it gives up: a clash is all but impossible, so
// running out means something else is wrong.
constexpr int TemporaryAttempts = 100;

// Sets name to a fresh temporary name, one that no other run picks: process ids alone repeat
// across PID namespaces and reboots.
void temporaryName(std::string& name);

// 64 bits from the system's random source, for temporaryName.
std::uint64_t randomBits();

}  // namespace velmoria
