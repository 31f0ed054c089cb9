/*
 * Writes what the run tells its user: progress to standard output, failures and their reasons to
 * standard error. Names pass through forOutput or forErrors, which adapt them only where that
 * stream is a terminal. Methods that write to standard output end in checkOutput, which keeps the
 * first failure in outputFailure_, and written, called when all else is reported, flushes and
 * gives the verdict on the whole output.
 */
#include "app/report.h"

#include <cerrno>
#include <cstring>
#include <iostream>
#include <new>
#include <opencv2/core.hpp>

#include "app/terminal_text.h"
#include "platform/console.h"

namespace velmoria {

// Rethrows the exception to learn its type, so error must hold one. The order of the handlers
// matters: std::bad_alloc and cv::Exception both derive from std::exception and would be caught by
// its handler if it came first.
std::string reasonOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const cv::Exception& failure) {
        // err is OpenCV's bare description, where what() would add the source file and line.
        return failure.code == cv::Error::StsNoMem ? "out of memory" : failure.err;
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "an unknown error";
    }
}

Report::Report()
    : outputIsTerminal_(isTerminal(Stream::Output)),
      errorsAreTerminal_(isTerminal(Stream::Errors)) {}

// Text for anything but a terminal comes back as the very string passed in, so a temporary lasts
// only for the statement it is used in. shown_ is shared with forErrors: use one result before
// asking for the next.
const std::string& Report::forOutput(const std::string& text) {
    return outputIsTerminal_ ? shownOnTerminal(text, shown_) : text;
}

const std::string& Report::forErrors(const std::string& text) {
    return errorsAreTerminal_ ? shownOnTerminal(text, shown_) : text;
}

// The reason is taken at the first write that fails: later ones do not write at all.
void Report::checkOutput() {
    // Called right after a write, before something else changes errno. EIO stands in where errno
    // tells nothing, since 0 in outputFailure_ means that no write has failed.
    if (!std::cout && outputFailure_ == 0) outputFailure_ = errno != 0 ? errno : EIO;
}

void Report::reason(const std::string& why) {
    // An empty reason prints nothing, so callers can pass on whatever they were given.
    if (!why.empty()) std::cerr << "velmoria-photos: " << forErrors(why) << std::endl;
}

void Report::version(const char* version) {
    std::cout << "velmoria-photos " << version << std::endl;
    checkOutput();
}

void Report::banner() {
    std::cout << "Velmoria saved photos converter." << std::endl << std::endl;
    checkOutput();
}

void Report::usage(const std::string& programName) {
    std::cout << "It converts the photos only visible in game in bmp. Copy images in a folder and "
                 "run the program."
              << std::endl;
    std::cout << "Usage: " << programName << " directory path without last \"\\\". " << std::endl;
    std::cout << "For current directory, use \".\"." << std::endl;
    checkOutput();
}

void Report::converting(const std::string& name) {
    std::cout << "Converting filename: " << forOutput(name) << std::endl;
    checkOutput();
}

void Report::saved(const std::string& picturePath) {
    // Both lines in one write.
    std::cout << " done. Saved to file: " << forOutput(picturePath) << '\n' << std::endl;
    checkOutput();
}

bool Report::failed(const char* what, const std::string& path, const std::string& why) {
    std::cerr << what << forErrors(path) << std::endl;
    reason(why);
    // The empty line ends this photo's part of the output, as it does after a saved one.
    std::cout << std::endl;
    checkOutput();
    // False in every case, so that a caller can report a failure and return it in one statement.
    return false;
}

bool Report::notRead(const std::string& path, const std::string& why) {
    return failed(" failed. Could not read file: ", path, why);
}

bool Report::notSaved(const std::string& picturePath, const std::string& why) {
    return failed(" failed. Could not save file: ", picturePath, why);
}

bool Report::kept(const std::string& picturePath, const ReplaceRule::Occupant& occupant) {
    std::string why;
    switch (occupant.kind) {
        case ReplaceRule::Kind::SavedPhoto:
            why = "a saved photo has that name, and is kept";
            break;
        case ReplaceRule::Kind::AnotherPicture:
            why = "that name finds the picture of another photo, which is kept";
            break;
        case ReplaceRule::Kind::AnotherEntry:
            why = "that name is the short name of another file, which is kept";
            break;
        case ReplaceRule::Kind::BeingMade:
            why = "a file is being made at that name, and is kept";
            break;
        // Meant for Unexaminable. With the failure "Input/output error" it reads "what has that
        // name cannot be read (Input/output error), and is kept". Kinds without a case of their
        // own would get this wording too, so only an occupant that is kept belongs here.
        default:
            why = occupant.failure.empty()
                      ? "what has that name cannot be read, and is kept"
                      : "what has that name cannot be read (" + occupant.failure + "), and is kept";
    }
    return notSaved(picturePath, why);
}

void Report::couldNotOpen(const std::string& path, const std::string& why) {
    std::cerr << "velmoria-photos: could not open " << forErrors(path) << ": " << why << std::endl;
}

void Report::couldNotRead(const std::string& path, const std::string& why) {
    std::cerr << "velmoria-photos: could not read " << forErrors(path) << ": " << why << std::endl;
}

void Report::listingFailed(const std::string& why) {
    std::cerr << "velmoria-photos: could not list the whole folder" << std::endl;
    reason(why);
}

void Report::runFailed(const std::string& why) { reason(why); }

bool Report::written() {
    // Cleared so that a failing flush is not explained by an error left over from an earlier call.
    errno = 0;
    std::cout.flush();
    checkOutput();
    // Also catches a write that failed long before: the flush does nothing on a stream already
    // failed, but outputFailure_ still holds the reason.
    if (outputFailure_ == 0) return true;
    std::cerr << "velmoria-photos: could not write the report to standard output" << std::endl;
    reason(std::strerror(outputFailure_));  // NOLINT(concurrency-mt-unsafe)
    return false;
}

}  // namespace velmoria
