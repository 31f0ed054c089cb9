#pragma once

#include <windows.h>

#include <string>

// Files reached through a held folder's handle on Windows: the NT open takes a root directory
// handle and a name relative to it, so no path is resolved again, and a junction or a link at
// the folder's name, re-pointed during a run, changes nothing.
// https://learn.microsoft.com/en-us/windows/win32/api/winternl/nf-winternl-ntcreatefile
// https://learn.microsoft.com/en-us/windows/win32/api/ntdef/nf-ntdef-initializeobjectattributes
namespace velmoria::relative {

// As CreateFileW on the entry name of folder (no separator in it): access and share as there;
// disposition FILE_OPEN or FILE_CREATE; options FILE_NON_DIRECTORY_FILE where only a file will
// do. Names compare without regard to case, as CreateFileW's do. Synchronous, as CreateFileW's
// handles are. INVALID_HANDLE_VALUE with GetLastError() set on failure.
HANDLE open(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share,
            ULONG disposition, ULONG options);

// NT's create dispositions and options, which the SDK's winternl.h may leave out.
constexpr ULONG Open = 1;               // FILE_OPEN
constexpr ULONG Create = 2;             // FILE_CREATE
constexpr ULONG FileOnly = 0x40;        // FILE_NON_DIRECTORY_FILE
constexpr ULONG NoReparse = 0x200000;   // FILE_OPEN_REPARSE_POINT
constexpr ULONG BackupIntent = 0x4000;  // FILE_OPEN_FOR_BACKUP_INTENT: folders open too

// Renames the open file to name in folder, replacing what is there where replace is set (else
// a taken name fails with ERROR_ALREADY_EXISTS): with POSIX semantics where posix is set (the
// replaced file may be held open with delete sharing), else as Windows always has. The NT call,
// since Win32's SetFileInformationByHandle resolves a relative name against the current folder on
// some systems (Wine) instead of RootDirectory. False with GetLastError() set where it cannot.
// https://learn.microsoft.com/en-us/windows-hardware/drivers/ddi/ntifs/ns-ntifs-_file_rename_information
bool rename(HANDLE file, HANDLE folder, const std::wstring& name, bool posix, bool replace);

// The entry's identity (volume and file number) and attributes, through the open handle.
bool identify(HANDLE file, BY_HANDLE_FILE_INFORMATION& information);

}  // namespace velmoria::relative
