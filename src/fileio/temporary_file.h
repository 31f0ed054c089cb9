#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "fileio/entry_status.h"
#include "fileio/folder.h"

// A temporary file's whole life, one implementation file per platform: made at a name no other
// run can hold, written, given its target's name, or removed; and what a killed run left, removed
// or given back its name where the one rule, fateOf(), says so. The names are in
// temporary_file.cpp.
namespace velmoria {

// Whether a file's first bytes (fewer where it is shorter) may be a saved photo's.
using MayBePhoto = bool (*)(const std::uint8_t* bytes, std::size_t size);

// What a file's first bytes, read through the handle that judges it, say of it: whether they
// may be a saved photo's (by MayBePhoto), or nothing, where they could not be read.
enum class FirstBytes { CannotTell, NoPhoto, MayBePhoto };

// One temporary file in a folder, holding a file's bytes whole until it takes the file's name.
// From the moment it has a name until it has the target's, another run's clean-up can tell that
// it is live (settleLeftover), and a signal that ends the run removes it (Linux: a
// registration with a token; Windows: the file is marked for deletion from just after its
// creation on, but for the moment of each try to rename it, so that even a run killed outright
// leaves nothing). Whatever happens, it ends with the target's name or gone: the destructor
// removes it where it is still at its temporary name.
class TemporaryFile {
  public:
    // What the folder's file system allows, found out by the first temporary file made there,
    // before a byte is written, and kept for the rest. Linux: whether a file made without a name
    // (O_TMPFILE) can be given one, which needs /proc.
    struct FolderWays {
        enum class Unnamed { Untried, Namable, NotHere } unnamed = Unnamed::Untried;
    };

    // A temporary file in folder that holds size bytes of data: nullptr, with the system's words
    // in failure and nothing of it left, where it could not be made or written. Mode: 0666 less
    // the umask, as for any plainly created file.
    static std::unique_ptr<TemporaryFile> write(const Folder& folder, FolderWays& ways,
                                                const std::uint8_t* data, std::size_t size,
                                                std::string& failure);

    // Whether files can be written ahead in folder, by writeAhead: Linux, where a file made
    // without a name can be given one (found out here, where ways has not told yet).
    static bool canWriteAhead(const Folder& folder, FolderWays& ways);

    // A temporary file that holds size bytes of data, and modified as its time already, but
    // has no name yet, so that nothing but this process sees it and even SIGKILL leaves nothing;
    // commit() names it first (where nothing may be replaced, with the target's name at once).
    // Any thread may make one. nullptr on any failure, or where canWriteAhead said no: the
    // caller then writes as write() does, which reports what fails.
    static std::unique_ptr<TemporaryFile> writeAhead(const Folder& folder, FolderWays ways,
                                                     const std::uint8_t* data, std::size_t size,
                                                     const FileTime& modified);

    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    virtual ~TemporaryFile() = default;

    enum class Committed { Yes, No, NameTaken };

    // Gives the file the target's name, and then modified as its modification time (on Windows
    // its creation time too) where the time is known and the file system lets it be set. Where
    // replace is set, it replaces what is there, but for a file that mayBePhoto says may be a
    // saved photo by then, judged at the act: on Windows the file at the name is opened sharing
    // reading alone, judged through that handle and moved out through it before this file takes
    // the free name; on Linux it is judged through a descriptor, moved out by an exchange of the
    // two names (else a move to a temporary name), and given its name back at once where what
    // came out is not the file judged.
    // No, with the system's words in failure, where it cannot (on Windows after a wait for a
    // program that holds the old file); NameTaken where a photo has the name by then, or where
    // replace is not set and something has the name by the time the file would take it.
    virtual Committed commit(const std::string& target, bool replace, MayBePhoto mayBePhoto,
                             const FileTime& modified, std::string& failure) = 0;

  protected:
    TemporaryFile() = default;
};

// True for the names temporary files are given.
bool isTemporaryName(std::string_view name);

// How many fresh names are tried before giving up: a clash is all but impossible, so running
// out means something else is wrong.
constexpr int TemporaryAttempts = 100;

// Sets name to a fresh temporary name, one that no other run picks: process ids alone repeat
// across PID namespaces and reboots.
void temporaryName(std::string& name);

// The temporary name where what a replacing rename takes out of target's name stands until it is
// removed or given its name back (Linux): the same for target on every run, so that a file a run
// killed meanwhile left there tells the next run which name it had.
std::string outOfTheWayName(std::string_view target);

// 64 bits from the system's random source, for temporaryName.
std::uint64_t randomBits();

// What a later run finds of a file at one of the temporary names, gathered through the very
// handle that would remove it.
struct LeftoverEvidence {
    bool regularFile = false;      // a regular file, not a link
    bool special = false;          // Linux: a link, FIFO, socket or device, which a replacing
                                   // exchange took out of a picture's name and a killed run left:
                                   // no photo, and never opened
    bool noLiveHolder = false;     // no live run holds it: Linux took its lock; Windows opened it
                                   // sharing no writing, which no live run's handle allows
    bool quietLongEnough = false;  // Linux: its status unchanged for ten seconds, since two
                                   // mounts share no locks; Windows: the open tells alone, since
                                   // share modes reach every client of a share
    FirstBytes firstBytes = FirstBytes::CannotTell;
    bool nameItHadKnown = false;  // the name is the out-of-the-way name of the picture name of
                                  // an entry of the listing (Linux)
};

// What becomes of what looks like a killed run's temporary file.
enum class LeftoverFate {
    Keep,      // left as it is: a photo there is converted as any other
    Remove,    // what a run left, or a replacing rename took out of a picture's name
    GiveBack,  // a photo that a replacing rename took out of a picture's name and a run killed
               // before it gave the photo that name back: it gets it now
};

// The one rule for what looks like a killed run's temporary file: never a live run's removed or
// moved, never anything that cannot be read, never a photo removed (a photo may have any name).
constexpr LeftoverFate fateOf(const LeftoverEvidence& evidence) {
    if (!evidence.quietLongEnough) return LeftoverFate::Keep;
    if (evidence.special) return LeftoverFate::Remove;
    if (!evidence.regularFile || !evidence.noLiveHolder ||
        evidence.firstBytes == FirstBytes::CannotTell) {
        return LeftoverFate::Keep;
    }
    if (evidence.firstBytes == FirstBytes::NoPhoto) return LeftoverFate::Remove;
    return evidence.nameItHadKnown ? LeftoverFate::GiveBack : LeftoverFate::Keep;
}

// What is at the target's name as a replacing rename is about to move it out, judged through
// the descriptor that then moves it or is compared with what moved (Linux).
struct ReplacedEvidence {
    bool looked = false;                             // what it is could be told
    bool folder = false;                             // a folder
    bool regularFile = false;                        // a regular file, not a link
    FirstBytes firstBytes = FirstBytes::CannotTell;  // a regular file's
};

// The one rule for what a replacing rename may take the place of at the moment it does, whatever
// the caller found there earlier: never a folder, never what cannot be read, never a photo (one
// may have come since); a link goes as itself, as a plain rename replaces it.
constexpr bool mayBeReplaced(const ReplacedEvidence& evidence) {
    return evidence.looked && !evidence.folder &&
           (!evidence.regularFile || evidence.firstBytes == FirstBytes::NoPhoto);
}

// Does with the file at the temporary name in the folder what fateOf() says (with what a run
// killed outright, SIGKILL or taskkill /f, left behind), through the handle the evidence came
// from, which keeps what it saw until the act. nameItHad gives the picture name whose
// out-of-the-way name it is, or an empty one; it is asked only of a photo that may go back.
// Windows: only what was judged through its handle ever leaves a picture's name, which is no
// photo, so a photo there is always kept.
void settleLeftover(const Folder& folder, const std::string& name, MayBePhoto mayBePhoto,
                    const std::function<std::string()>& nameItHad);

}  // namespace velmoria
