// velmoria-photos: converts the photos that Velmoria saves in a folder into 320 x 228 BMP
// pictures beside them.
//
// A run reads its argument, holds the folder, lists it once, and for each photo in the listing
// makes its picture, asks the replace rule whether the picture's name may take it, saves it whole
// and reports it; then it pauses where someone is there to read the report.

#include <algorithm>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/bicubic.h"
#include "app/ordered_work.h"
#include "app/picture.h"
#include "app/prepared_photo.h"
#include "app/replace_rule.h"
#include "app/report.h"
#include "fileio/entry_status.h"
#include "fileio/exception.h"
#include "fileio/folder.h"
#include "fileio/folder_listing.h"
#include "fileio/mapped_file.h"
#include "fileio/temporary_file.h"
#include "fileio/whole_file_writer.h"
#include "photo/saved_photo.h"
#include "platform/capacity.h"
#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/run_signals.h"

namespace {

using namespace velmoria;

// What one run needs for every photo of its folder.
struct Run;

int run(int argc, char** argv);
bool convertFolder(const std::string& directory, unsigned jobs, Report& report);
bool convertEntry(Run& run, std::size_t at, PreparedPhoto& prepared);

}  // namespace

int main(int argc, char** argv) {
    signals::install();
    try {
        return run(argc, argv);
    } catch (...) {
        Report().runFailed(reasonOf(std::current_exception()));
    }
    return 1;
}

namespace {

// The console dialogue: --version and --help, the banner, the usage text or the folder's
// conversion, and the pause. Returns the exit status.
int run(int argc, char** argv) {
    const ConsoleSession console;
    // Our report is the only message: the library's own diagnostics stay quiet.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    cv::setNumThreads(0);
    // The library sets up its codecs at their first use, allocating as it goes (Debian's
    // registers GDAL, which aborts where memory runs out): before the report starts, not in the
    // middle of a photo.
    (void)cv::haveImageWriter(".bmp");
    // Likewise the choice of the scaling code, which scales test pictures both ways.
    (void)Bicubic::chosen();
    Report report;

    // Asked for by name, these answer and end at once: nobody waits at a window for them. A
    // folder of either name is reached as ./--help.
    const std::vector<std::string> arguments = commandLine(argc, argv);
    const std::string programName = arguments.empty() ? "velmoria-photos" : arguments[0];
    const Invocation invocation = parseArguments(arguments);
    if (invocation.asks == Invocation::Asks::Version) {
        report.version(VELMORIA_VERSION);
        return report.written() ? 0 : 1;
    }
    report.banner();
    if (invocation.asks == Invocation::Asks::Help) {
        report.usage(programName);
        return report.written() ? 0 : 1;
    }
    if (invocation.asks != Invocation::Asks::Convert) {
        report.usage(programName);
        (void)report.written();
        pauseBeforeExit();
        return -1;
    }
    const unsigned jobs = invocation.jobs != 0 ? invocation.jobs : usableCores();
    const bool converted = convertFolder(resolveFolder(invocation.folder), jobs, report);
    const bool written = report.written();
    signals::runOver();
    if (signals::stopRequested()) return signals::stoppedStatus();  // nobody waits at the window
    pauseBeforeExit();
    return converted && written ? 0 : 1;
}

// What one run needs for every photo of its folder: the folder, and the run's one rule, writer
// and report.
struct Run {
    const Folder& folder;
    ReplaceRule& rule;
    WholeFileWriter& writer;
    Report& report;
};

// Only regular files are opened: anything else could block or is not a photo. A run killed
// outright leaves its temporary file, which a later run settles first: it is opened only in
// order, after that.
bool madeAhead(const DirectoryEntry& entry) {
    return entry.kind == EntryKind::File && !isTemporaryName(entry.name);
}

// Lists the folder and converts every photo in it; false when any photo was not converted. The
// pictures are made on `jobs` threads, a few photos ahead of the one in hand; everything else
// (the rule, the saves, the report) happens here, in the listing's order, as on one thread.
bool convertFolder(const std::string& directory, unsigned jobs, Report& report) {
    // A folder that is missing, no folder or not to be read has no photos; one the system fails
    // to give is reported.
    std::string failure;
    const std::unique_ptr<Folder> held = Folder::open(directory, failure);
    if (!held) {
        if (failure.empty()) return true;
        report.listingFailed(failure);
        return false;
    }
    const Folder& folder = *held;
    ReplaceRule rule(folder, listFolder(folder));
    const FolderListing& listing = rule.listing();
    WholeFileWriter writer(folder, startsAsSavedPhoto);
    Run run{folder, rule, writer, report};

    // One pass over the listing before any photo is read. What killed runs left is settled:
    // removed, but never a photo (a photo may have any name), which is given back the picture
    // name it was taken out of where the listing shows whose it was, and else converted where it
    // is, as any other; a link or a FIFO there (what a replacing exchange took out of a
    // picture's name) by its status alone. And the workers go through the listing as this
    // thread does, making what it will take of each entry: nothing for an entry not made ahead.
    // Where the listing shows an entry's picture name free, its picture is worth writing ahead.
    std::size_t madeByWorkers = 0;
    std::vector<bool> pictureNameFree(listing.size());
    for (std::size_t at = 0; at < listing.size(); ++at) {
        const DirectoryEntry entry = listing[at];
        const bool leftover = isTemporaryName(entry.name) && entry.kind != EntryKind::Folder;
        if (leftover && !signals::stopRequested()) {
            settleLeftover(folder, std::string(entry.nameToOpen), startsAsSavedPhoto,
                           [&] { return rule.pictureNameOutAt(entry.nameToOpen); });
        }
        if (!madeAhead(entry)) continue;
        ++madeByWorkers;
        pictureNameFree[at] = rule.listingShowsFree(ReplaceRule::pictureNameOf(entry));
    }
    // A worker holds one photo at a time, and each result one file written ahead; the saves
    // here need a few of their own. On one job, or where there is nothing to share, this thread
    // makes each picture as it comes to it.
    constexpr std::size_t AheadPerWorker = 2;  // enough to keep every worker busy
    constexpr unsigned FilesKeptForTheSaves = 8;
    const unsigned spare = spareFiles();
    unsigned workers = std::min<std::size_t>({jobs, madeByWorkers, MaxJobs});
    workers = std::min<unsigned>(
        workers, spare > FilesKeptForTheSaves ? (spare - FilesKeptForTheSaves) / 3 : 0);
    if (workers < 2) workers = 0;
    // Each picture is written with the photo's work, where the folder lets a file be written
    // without a name, so that this thread only names it, by one link that replaces nothing; not
    // where a picture is there already, which a second run most likely finds the same and
    // writes not at all.
    const WriteAhead writeAhead{writer.canWriteAhead() ? &writer : nullptr, writer.ways()};
    if (workers > 0) keepFreedMemoryForReuse();
    PictureBuffers buffers;
    std::vector<Picture> pictures(std::max(workers, 1u),
                                  Picture(Bicubic(Bicubic::chosen()), &buffers));
    OrderedWork<PreparedPhoto> work(
        listing.size(), workers, AheadPerWorker * workers, [&](std::size_t at, unsigned worker) {
            if (!madeAhead(listing[at])) return PreparedPhoto{};
            return preparePhoto(folder, std::string(listing.nameToOpen(at)), pictures[worker],
                                pictureNameFree[at] ? writeAhead : WriteAhead{});
        });
    Picture here(Bicubic(Bicubic::chosen()), &buffers);  // for what is made in order, here
    bool allConverted = true;
    for (std::size_t at = 0; at < listing.size(); ++at) {
        if (signals::stopRequested()) break;
        const DirectoryEntry entry = listing[at];
        const std::string nameToOpen(entry.nameToOpen);
        PreparedPhoto prepared = work.take();
        if (entry.kind != EntryKind::File) continue;
        if (!madeAhead(entry)) prepared = preparePhoto(folder, nameToOpen, here);
        allConverted = convertEntry(run, at, prepared) && allConverted;
        buffers.giveBack(std::move(prepared.picture));
    }
    if (!listing.failure.empty()) {
        report.listingFailed(listing.failure);
        allConverted = false;
    }
    return allConverted;
}

// Converts the photo of the listing's entry `at`, if it is one, from what was prepared of it.
// False when a photo was not converted, or the system failed to give the file.
bool convertEntry(Run& run, std::size_t at, PreparedPhoto& prepared) {
    const DirectoryEntry entry = run.rule.listing()[at];
    const std::string path = run.folder.pathOf(std::string(entry.nameToOpen));
    const std::string pictureName = ReplaceRule::pictureNameOf(entry);
    const std::string picturePath = path + ".bmp";
    bool announced = false;
    try {
        if (prepared.openFailure) std::rethrow_exception(prepared.openFailure);
        if (!prepared.photo) {
            // No photo, without a word; a header that could not be read tells nothing, and is a
            // failure of the system.
            if (prepared.readFailure.empty()) return true;
            run.report.couldNotRead(path, prepared.readFailure);
            return false;
        }
        run.report.converting(std::string(entry.name));
        announced = true;
        if (prepared.pictureFailure) std::rethrow_exception(prepared.pictureFailure);
        const std::vector<std::uint8_t>& bytes = prepared.picture;
        if (!prepared.readFailure.empty()) return run.report.notRead(path, prepared.readFailure);
        // The rule decides what the picture may take the place of; where it found the name
        // free, the save replaces nothing, and where the name was taken since, it asks again, a
        // few times: a name that another program keeps making and removing cannot hold the run.
        constexpr int Looks = 3;
        for (int look = 0;; ++look) {
            // What the rule read at the name stays open from the look to the act, so that the
            // very picture's times are set on the file judged, whatever has its name by then.
            std::optional<MappedFile> judged;
            const ReplaceRule::Occupant occupant =
                run.rule.occupantOf(pictureName, bytes, look > 0, &judged);
            if (occupant.kind == ReplaceRule::Kind::SamePicture) {
                if (judged) judged->setTimes(prepared.modificationTime);
                break;
            }
            judged.reset();  // held, it would stand in the way of its own replacement (Windows)
            if (!ReplaceRule::mayReplace(occupant.kind)) {
                return run.report.kept(picturePath, occupant);
            }
            const WholeFileWriter::Replacing replacing = occupant.kind == ReplaceRule::Kind::Nothing
                                                             ? WholeFileWriter::Replacing::Nothing
                                                             : WholeFileWriter::Replacing::Anything;
            std::string failure;
            // What was written ahead serves the first try alone: it is gone with it.
            const WholeFileWriter::Saved saved =
                run.writer.write(pictureName, bytes.data(), bytes.size(), prepared.modificationTime,
                                 replacing, failure, std::move(prepared.written));
            if (saved == WholeFileWriter::Saved::Yes) break;
            if (saved == WholeFileWriter::Saved::No || look + 1 == Looks) {
                return run.report.notSaved(picturePath, failure);
            }
        }
        run.rule.saved(at, bytes);
        run.report.saved(picturePath);
        return true;
    } catch (const Exception& error) {
        // Missing, unreadable or no photo: passed over without a word. A failure of the system
        // (too many open files, no memory, a share that dropped) is no property of the file, and
        // fails the run.
        if (error.systemFailure().empty()) return true;
        run.report.couldNotOpen(path, error.systemFailure());
        return false;
    } catch (...) {
        // This photo failed, the others may not. Before the file is known to be a photo, the
        // failure is the file's: no block for it.
        const std::string why = reasonOf(std::current_exception());
        if (announced) return run.report.notSaved(picturePath, why);
        run.report.couldNotOpen(path, why);
        return false;
    }
}

}  // namespace
