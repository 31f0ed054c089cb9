/*
 * Checks on a real temporary folder how MappedFile's share mode treats other handles, and that
 * names outside ASCII survive listing and opening. The sharing tests open competing handles
 * through openFor, one while a mapping is alive and one before the mapping is tried. The refusal
 * itself is judged by expectMappedFileRefuses, defined beside the portable tests. The name test
 * creates its file in UTF-16 and then finds and maps it by UTF-8 bytes.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "fileio/exception.h"
#include "fileio/folder.h"
#include "fileio/folder_listing.h"
#include "fileio/mapped_file.h"
#include "fileio_support.h"
#include "test_support.h"

namespace velmoria {

void expectMappedFileRefuses(const std::string& directory, const std::string& name);

namespace {

using testing::Bytes;
using testing::TempDir;

// Sharing both reading and writing means a failed open comes from the other holder's share mode,
// not from this one. Deletion is not shared, so a handle from here must be closed before
// DeleteFileA can succeed.
HANDLE openFor(const std::string& path, DWORD access) {
    return CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(MappedFileWinTest, KeepsWritersOutWhileAliveOnly) {
    TempDir dir;
    const std::string path = dir / "photo";
    testing::writeFile(path, {1, 2, 3});
    {
        const auto mapped = testing::mapEntry(dir.path().string(), "photo");
        const MappedFile& file = *mapped;
        const HANDLE reader = openFor(path, GENERIC_READ);
        EXPECT_NE(reader, INVALID_HANDLE_VALUE);
        if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
        const HANDLE writer = openFor(path, GENERIC_WRITE);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        // Deleting needs a share right that MappedFile does not grant either: it opens with
        // FILE_SHARE_READ alone.
        EXPECT_FALSE(DeleteFileA(path.c_str()));
        EXPECT_EQ(file[2], 3);
    }
    // Destroyed, it holds neither the file nor its mapping.
    const HANDLE writer = openFor(path, GENERIC_WRITE);
    EXPECT_NE(writer, INVALID_HANDLE_VALUE);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_TRUE(DeleteFileA(path.c_str()));
}

TEST(MappedFileWinTest, FileOpenElsewhereForWritingIsRefused) {
    TempDir dir;
    const std::string path = dir / "photo";
    testing::writeFile(path, {1, 2, 3});
    const HANDLE writer = openFor(path, GENERIC_WRITE);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // The writer stays open throughout, so each retry after ERROR_SHARING_VIOLATION fails too,
    // until HolderWait gives up and the constructor throws.
    expectMappedFileRefuses(dir.path().string(), "photo");
    CloseHandle(writer);
}

TEST(MappedFileWinTest, NonAsciiNameIsListedAndMapped) {
    ASSERT_EQ(GetACP(), static_cast<UINT>(CP_UTF8)) << "the manifest's code page is not in force";
    TempDir dir;
    // Made through the wide call, so the name is what the user would see.
    // A character outside the Basic Multilingual Plane too, a surrogate pair in UTF-16.
    const std::wstring wide = dir.path().wstring() + L"\\caf\u00e9 \u5199\u771f \U0001F4F7";
    const HANDLE created = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(created, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(created, "\xE4\x00\x03\x00", 4, &written, nullptr));
    CloseHandle(created);

    // The same name in UTF-8: U+00E9 becomes C3 A9, and U+1F4F7, the pair D83D DCF7 in UTF-16,
    // becomes F0 9F 93 B7.
    const std::string utf8 = "caf\xC3\xA9 \xE5\x86\x99\xE7\x9C\x9F \xF0\x9F\x93\xB7";
    const std::unique_ptr<Folder> held = testing::openFolder(dir.path().string());
    ASSERT_TRUE(held);
    const Folder& folder = *held;
    bool listed = false;
    for (const DirectoryEntry entry : listFolder(folder)) {
        listed = listed || entry.name == utf8;
    }
    EXPECT_TRUE(listed);
    const MappedFile inFolder(folder, utf8);
    EXPECT_EQ(inFolder.size(), 4u);
    EXPECT_EQ(inFolder[0], 0xE4);
}

}  // namespace
}  // namespace velmoria
