#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "fileio/path_status.h"

// Saving a file whole, under a temporary name until it is complete: the names in
// whole_file_writer.cpp, the writing in one implementation file per platform.
namespace velmoria {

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
    // Linux: whether an unnamed file (O_TMPFILE) can be given a name here, found out once, before
    // anything is written (without /proc it cannot, and the file is named from the start).
    enum class Unnamed { Untried, Namable, NotHere } unnamed_ = Unnamed::Untried;
    // Windows: whether a file marked for deletion here failed where an unmarked one did not.
    [[maybe_unused]] bool markRefused_ = false;
};

// True for the names WholeFileWriter gives its temporary files.
bool isTemporaryName(const std::string& name);

// Removes the temporary file at path where no live run holds it: one a run that was killed
// outright (SIGKILL, taskkill /f) left behind.
void removeIfAbandoned(const std::string& path);

// How many fresh names a writer tries before it gives up: a clash is all but impossible, so
// running out means something else is wrong.
constexpr int TemporaryAttempts = 100;

// Sets name to a fresh temporary name in the folder, one that no other run picks: process ids
// alone repeat across PID namespaces and reboots.
void temporaryName(const std::string& directory, std::string& name);

// 64 bits from the system's random source, for temporaryName.
std::uint64_t randomBits();

}  // namespace velmoria
