// rand_s, which draws from the system's random source.
#define _CRT_RAND_S
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fileio/exception.h"
#include "fileio/file_time_win.h"
#include "fileio/holder_wait_win.h"
#include "fileio/relative_file_win.h"
#include "fileio/temporary_file.h"
#include "fileio/wide_path_win.h"

namespace velmoria {

std::uint64_t randomBits() {
    unsigned int high = 0;
    unsigned int low = 0;
    if (rand_s(&high) == 0 && rand_s(&low) == 0) return std::uint64_t{high} << 32 | low;
    return std::uint64_t{GetCurrentProcessId()} << 32 | GetTickCount();
}

namespace {

bool writeAll(HANDLE file, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
        data += written;
        size -= written;
    }
    return true;
}

// Gives the file its photo's time, as its creation and last write time, so that Explorer's Date
// shows when the photo was taken. A file system that refuses is no failure of the picture.
void setModificationTime(HANDLE file, const FileTime& modified) {
    FILETIME time = {};
    if (!filetime::toWindows(modified, time)) return;
    (void)SetFileTime(file, &time, nullptr, &time);
}

// Whether the system deletes the file when its last handle closes, which also happens when the
// process is ended in any way (Ctrl-C, the console closed, taskkill /f).
bool deleteOnClose(HANDLE file, bool yes) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = yes ? TRUE : FALSE;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// A rename that may not replace found the name taken.
// What the first bytes of the open file say; the last error is the read's where they could not be
// read. Read at its start whatever the handle's position; a read there at the end of the file
// fails with ERROR_HANDLE_EOF, and then there are none.
FirstBytes firstBytesOf(HANDLE file, MayBePhoto mayBePhoto) {
    std::uint8_t first[4] = {};
    DWORD got = 0;
    OVERLAPPED atStart = {};
    if (!ReadFile(file, first, sizeof first, &got, &atStart) &&
        GetLastError() != ERROR_HANDLE_EOF) {
        return FirstBytes::CannotTell;
    }
    return mayBePhoto(first, got) ? FirstBytes::MayBePhoto : FirstBytes::NoPhoto;
}

bool nameTaken(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// Renames the open file to name in folder, replacing nothing (ERROR_ALREADY_EXISTS where it is
// taken): with POSIX semantics where the system has them (Windows 10 1709 and later, on NTFS),
// which rename a file that others hold open with delete sharing, as Explorer's thumbnailer and
// Defender do; else as Windows always has.
bool renameOpenFile(HANDLE file, HANDLE folder, const std::wstring& name) {
    if (relative::rename(file, folder, name, true, false)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED || nameTaken(error)) {
        return false;
    }
    // Not offered here (before Windows 10 1709, on FAT, on some shares): the classic rename.
    return relative::rename(file, folder, name, false, false);
}

// True where a refusal to replace the file at name is for good, which waiting would not change:
// a folder or a read-only file is there. Anything else that refuses (ERROR_ACCESS_DENIED) may be
// a holder: one that shares the deletion still blocks a rename without POSIX semantics. Looked
// at through a handle of attributes alone, which no share mode refuses and which holds up no
// other program: an open that would meet a holder would be a holder itself.
bool refusedForGood(HANDLE folder, const std::wstring& name) {
    const HANDLE look = relative::open(
        folder, name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        relative::Open, relative::NoReparse | relative::BackupIntent);
    if (look == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information = {};
    const bool known = GetFileInformationByHandle(look, &information) != 0;
    CloseHandle(look);
    return known && (information.dwFileAttributes &
                     (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
}

// Removes the file at name in folder, which no one else may hold; a virus scanner may hold a
// fresh file for a moment.
void removeSoon(HANDLE folder, const std::wstring& name) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        const HANDLE file = relative::open(
            folder, name, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            relative::Open, relative::FileOnly | relative::NoReparse);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) return;
        if (file != INVALID_HANDLE_VALUE) {
            const bool marked = deleteOnClose(file, true);
            CloseHandle(file);
            if (marked) return;
        }
        Sleep(50);
    }
}

// A temporary file of this run, open sharing nothing, so that no clean-up of another run removes
// it, and marked for deletion but for the moment of each try to rename it.
class WindowsTemporaryFile final : public TemporaryFile {
  public:
    explicit WindowsTemporaryFile(HANDLE folder) : folder_(folder) {}
    ~WindowsTemporaryFile() override { discard(); }

    // Once a file is marked for deletion, closing it is the only operation the documentation
    // allows. NTFS and Wine allow more; a share's server, another file system or a filter driver
    // need not. Where a marked file cannot be written or unmarked, this one file is written
    // again unmarked: what a killed run leaves of it, the next run removes.
    // https://learn.microsoft.com/en-us/windows-hardware/drivers/ddi/ntddk/ns-ntddk-_file_disposition_information
    bool write(const std::uint8_t* data, std::size_t size) {
        for (const bool mark : {true, false}) {
            if (!create()) return false;
            // Marked at once after the creation, not in it: a mark given there
            // (FILE_FLAG_DELETE_ON_CLOSE) cannot be taken back for the rename. A run killed in
            // between leaves the file, which the next run removes.
            // https://learn.microsoft.com/en-us/windows/win32/api/winbase/ns-winbase-file_disposition_info
            marked_ = mark && deleteOnClose(file_, true);
            if (writeAll(file_, data, size) &&
                (!marked_ || (deleteOnClose(file_, false) && deleteOnClose(file_, true)))) {
                return true;
            }
            const DWORD error = GetLastError();
            const bool wasMarked = marked_;
            discard();
            SetLastError(error);
            if (!wasMarked) return false;
        }
        return false;
    }

    // Where replace is set, the file at the target's name is judged and moved out of it in one
    // act (replaceTheOneJudged); either way the picture then takes the free name, replacing
    // nothing. A holder of the old file is waited for; anything else is reported at once.
    Committed commit(const std::string& target, bool replace, MayBePhoto mayBePhoto,
                     const FileTime& modified, std::string& failure) override {
        const std::wstring wideTarget = wide::fromUtf8(target);
        setModificationTime(file_, modified);
        HolderWait wait;  // for a holder of the old picture (holder_wait_win.h)
        for (;;) {
            if (marked_ && !deleteOnClose(file_, false)) {
                failure = systemWords(GetLastError());
                return Committed::No;
            }
            const Step step =
                replace ? replaceTheOneJudged(wideTarget, mayBePhoto) : putAt(wideTarget);
            if (step == Step::Done) break;
            const DWORD error = GetLastError();
            if (marked_) (void)deleteOnClose(file_, true);
            if (step == Step::NameTaken) {
                failure = systemWords(error);
                return Committed::NameTaken;
            }
            const bool mayBeHeld =
                error == ERROR_SHARING_VIOLATION ||
                (error == ERROR_ACCESS_DENIED && !refusedForGood(folder_, wideTarget));
            if (!mayBeHeld || !wait.again()) {
                failure = systemWords(error);
                return Committed::No;
            }
        }
        // A finished picture is no secret: the handle that shares nothing goes at once, so that
        // another run may look at the picture even where the share is slow. NTFS and FAT give a
        // name that was deleted or renamed away and made again shortly after the creation time
        // it had (tunnelling, Microsoft KB 172190): the photo's time again, now that the picture
        // has the name, through a handle of attributes alone, which no holder's share mode
        // refuses, opened from this one before it goes, so that no name is looked up again and
        // a file put at the name since keeps its times. Wine keeps no such cache.
        // https://learn.microsoft.com/en-us/windows/win32/sysinfo/file-times
        const HANDLE picture =
            ReOpenFile(file_, FILE_WRITE_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        if (picture != INVALID_HANDLE_VALUE) {
            setModificationTime(picture, modified);
            CloseHandle(picture);
        }
        return Committed::Yes;
    }

  private:
    enum class Step { Done, NameTaken, Failed };  // Failed and NameTaken: GetLastError() set

    // Gives this file the free name, replacing nothing.
    Step putAt(const std::wstring& target) {
        if (renameOpenFile(file_, folder_, target)) return Step::Done;
        return nameTaken(GetLastError()) ? Step::NameTaken : Step::Failed;
    }

    // The file at the target's name, held from the look to the act: opened sharing reading
    // alone, so that no one writes, renames or removes it meanwhile (a holder that shares less
    // refuses the open, and is waited for); judged by its first bytes through that handle; moved
    // through it to a fresh temporary name and marked for deletion; and only then this file put
    // at the name, replacing nothing. A photo, whatever came since the caller looked, makes the
    // name taken, for the caller to look again; a read-only file is refused, as Windows' own
    // replacing rename refuses it. Where this file cannot take the name, the old one is given it
    // back; a run killed in between leaves it marked, or at a temporary name, as a leftover that
    // the next run removes, since it is no photo.
    Step replaceTheOneJudged(const std::wstring& target, MayBePhoto mayBePhoto) {
        const HANDLE judged = relative::open(
            folder_, target, DELETE | FILE_READ_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
            relative::Open, relative::FileOnly | relative::NoReparse);
        if (judged == INVALID_HANDLE_VALUE) {
            return GetLastError() == ERROR_FILE_NOT_FOUND ? putAt(target) : Step::Failed;
        }
        const Step step = replaceHeld(judged, target, mayBePhoto);
        const DWORD error = GetLastError();
        CloseHandle(judged);  // removes it where it is marked
        SetLastError(error);
        return step;
    }

    Step replaceHeld(HANDLE judged, const std::wstring& target, MayBePhoto mayBePhoto) {
        BY_HANDLE_FILE_INFORMATION information = {};
        if (!relative::identify(judged, information)) return Step::Failed;
        if ((information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return Step::Failed;
        }
        switch (firstBytesOf(judged, mayBePhoto)) {
            case FirstBytes::CannotTell:
                return Step::Failed;
            case FirstBytes::MayBePhoto:
                SetLastError(ERROR_FILE_EXISTS);
                return Step::NameTaken;
            case FirstBytes::NoPhoto:
                break;
        }
        if (!moveOut(judged)) return Step::Failed;
        (void)deleteOnClose(judged, true);
        const Step put = putAt(target);
        if (put == Step::Done) return put;
        const DWORD error = GetLastError();
        if (deleteOnClose(judged, false)) (void)renameOpenFile(judged, folder_, target);
        SetLastError(error);
        return put;
    }

    // Renames the held file to a fresh temporary name.
    bool moveOut(HANDLE judged) {
        std::string name;
        for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
            temporaryName(name);
            if (renameOpenFile(judged, folder_, wide::fromUtf8(name))) return true;
            if (!nameTaken(GetLastError())) return false;
        }
        return false;
    }

    // A file at a fresh name. FILE_CREATE: never write through a file someone else put at the
    // temporary name, and never remove one.
    bool create() {
        for (int attempt = 0; attempt < TemporaryAttempts; ++attempt) {
            temporaryName(name_);
            wideName_ = wide::fromUtf8(name_);
            file_ = relative::open(folder_, wideName_, GENERIC_WRITE | DELETE, 0, relative::Create,
                                   relative::FileOnly);
            if (file_ != INVALID_HANDLE_VALUE) return true;
            if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
                return false;
            }
        }
        return false;
    }

    // Closes the file, which deletes it where it is marked; an unmarked one is removed by name.
    void discard() {
        if (file_ == INVALID_HANDLE_VALUE) return;
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        if (!marked_) removeSoon(folder_, wideName_);
    }

    HANDLE folder_;
    HANDLE file_ = INVALID_HANDLE_VALUE;  // open until the file has the target's name
    bool marked_ = false;
    std::string name_;
    std::wstring wideName_;
};

}  // namespace

std::unique_ptr<TemporaryFile> TemporaryFile::write(const Folder& folder, FolderWays& /*ways*/,
                                                    const std::uint8_t* data, std::size_t size,
                                                    std::string& failure) {
    auto file = std::make_unique<WindowsTemporaryFile>(reinterpret_cast<HANDLE>(folder.handle()));
    if (file->write(data, size)) return file;
    failure = systemWords(GetLastError());
    return nullptr;
}

// Every temporary file here has a name from its creation on, marked for deletion: made in order,
// as the save comes to it.
bool TemporaryFile::canWriteAhead(const Folder& /*folder*/, FolderWays& /*ways*/) { return false; }

std::unique_ptr<TemporaryFile> TemporaryFile::writeAhead(const Folder& /*folder*/,
                                                         FolderWays /*ways*/,
                                                         const std::uint8_t* /*data*/,
                                                         std::size_t /*size*/,
                                                         const FileTime& /*modified*/) {
    return nullptr;
}

void settleLeftover(const Folder& folder, const std::string& name, MayBePhoto mayBePhoto,
                    const std::function<std::string()>& /*nameItHad*/) {
    // A live run holds its temporary file open without sharing from its creation on, so only one
    // that no one holds can be opened for deletion. Opened without write sharing, so that its
    // first bytes stay what they were read as until it is gone.
    const HANDLE file =
        relative::open(reinterpret_cast<HANDLE>(folder.handle()), wide::fromUtf8(name),
                       DELETE | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, relative::Open,
                       relative::FileOnly | relative::NoReparse);
    if (file == INVALID_HANDLE_VALUE) return;
    LeftoverEvidence evidence;
    evidence.regularFile = true;  // a file (FileOnly), not a reparse point (NoReparse)
    evidence.noLiveHolder = true;
    evidence.quietLongEnough = true;
    evidence.firstBytes = firstBytesOf(file, mayBePhoto);
    if (fateOf(evidence) == LeftoverFate::Remove) (void)deleteOnClose(file, true);
    CloseHandle(file);
}

}  // namespace velmoria
