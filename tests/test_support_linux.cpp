/*
 * Supplies the Linux side of the test support: file times through utimensat and stat, the
 * descriptor count from /proc, and folder entries such as FIFOs and symbolic links. Calls that
 * make or change something throw on failure.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "test_support.h"

namespace velmoria::testing {

void setModificationTime(const std::string& path, const FileClock& time) {
    // The first entry is the access time, left as it is; the second is the modification time.
    const timespec times[2] = {
        {0, UTIME_OMIT}, {static_cast<time_t>(time.seconds), static_cast<long>(time.nanoseconds)}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        throw std::runtime_error("cannot set the time of " + path);
    }
}

std::vector<FileClock> datingTimes(const std::string& path) {
    struct stat status = {};
    // stat follows links, so a link gives its target's time. A path that cannot be read gives an
    // empty list.
    if (stat(path.c_str(), &status) != 0) return {};
    return {{static_cast<std::int64_t>(status.st_mtim.tv_sec),
             static_cast<std::uint32_t>(status.st_mtim.tv_nsec)}};
}

// The count includes the descriptor that the iteration itself holds, which cancels out when two
// counts are compared.
int openHandleCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

// Expects the caller to supply the photo "a", made with seed 1, and the folder "sub", which the
// links name. The photos already in the list are written to dir along with the new ones.
void addPlatformEntries(const TempDir& dir, std::vector<std::pair<std::string, Bytes>>& photos,
                        std::set<std::string>& others) {
    Bytes longPhoto = patternPhoto(4);
    // The picture is followed by 3000 extra bytes: 196836 bytes become 199836.
    longPhoto.resize(longPhoto.size() + 3000, 0x77);
    photos.push_back({"long", longPhoto});
    photos.push_back({"-leading dash", patternPhoto(5)});
    for (const auto& [name, bytes] : photos) writeFile(dir / name, bytes);
    const auto made = [](int result, const std::string& what) {
        if (result != 0) throw std::runtime_error("cannot make " + what);
    };
    made(mkfifo((dir / "fifo").c_str(), 0644), "fifo");
    made(symlink("a", (dir / "link").c_str()), "link");
    made(symlink("sub", (dir / "link to folder").c_str()), "link to folder");
    made(symlink("fifo", (dir / "link to fifo").c_str()), "link to fifo");
    made(symlink("nowhere", (dir / "dangling").c_str()), "dangling");
    // Links by their target: "link" is the photo "a".
    photos.push_back({"link", patternPhoto(1)});
    others.insert({"fifo", "link to folder", "link to fifo", "dangling"});
}

}  // namespace velmoria::testing
