#include "fileio/wide_path_win.h"

#include <windows.h>

#include <vector>

namespace velmoria::wide {

std::wstring fromUtf8(const std::string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto continuation = [&text](std::size_t at) {
            return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
        };
        const auto bits = [&text](std::size_t at) {
            return static_cast<unsigned>(static_cast<unsigned char>(text[at]) & 0x3F);
        };
        unsigned code = byte;
        std::size_t length = 1;
        if (byte >= 0xC2 && byte < 0xE0 && continuation(i + 1)) {
            code = (byte & 0x1Fu) << 6 | bits(i + 1);
            length = 2;
        } else if (byte >= 0xE0 && byte < 0xF0 && continuation(i + 1) && continuation(i + 2)) {
            code = (byte & 0x0Fu) << 12 | bits(i + 1) << 6 | bits(i + 2);
            length = code >= 0x800 ? 3 : 1;
            if (length == 1) code = byte;
        } else if (byte >= 0xF0 && byte < 0xF5 && continuation(i + 1) && continuation(i + 2) &&
                   continuation(i + 3)) {
            code = (byte & 0x07u) << 18 | bits(i + 1) << 12 | bits(i + 2) << 6 | bits(i + 3);
            length = code >= 0x10000 && code <= 0x10FFFF ? 4 : 1;
            if (length == 1) code = byte;
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (code >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code);
        }
        i += length;
    }
    return wide;
}

std::wstring fullPath(const std::wstring& path) {
    std::vector<wchar_t> full(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        if (length < full.size()) return std::wstring(full.data(), length);
        full.resize(length + 1);
    }
}

std::wstring extendedPath(const std::string& path) {
    std::wstring wide = fromUtf8(path);
    if (wide.rfind(L"\\\\?\\", 0) == 0) {
        // Already extended: taken as it is, but for the empty names that joining a folder given
        // with its trailing separator makes, which no extended path may hold.
        for (std::size_t at = wide.find(L"\\\\", 4); at != std::wstring::npos;
             at = wide.find(L"\\\\", at)) {
            wide.erase(at, 1);
        }
        return wide;
    }
    // The folder is resolved as Windows resolves any path; the name, which the listing gave,
    // must not be (it would lose a trailing dot, or become a device).
    std::size_t cut = wide.find_last_of(L"\\/");
    std::wstring folder;
    if (cut != std::wstring::npos) {
        folder = wide.substr(0, cut + 1);
    } else if (wide.size() >= 2 && wide[1] == L':') {
        folder = wide.substr(0, 2) + L".";  // "Y:name": in drive Y's current folder
        cut = 1;
    } else {
        folder = L".";
    }
    const std::wstring name = cut == std::wstring::npos ? wide : wide.substr(cut + 1);
    std::wstring full = fullPath(folder);
    if (!full.empty() && full.back() != L'\\') full += L'\\';
    full += name;
    // A device path (\\.\Z:\, or //?/Z:/, which resolving gives as \\?\Z:\) names a drive or
    // a volume, not a server: it is extended in place.
    // https://learn.microsoft.com/en-us/dotnet/standard/io/file-path-formats#dos-device-paths
    if (full.rfind(L"\\\\?\\", 0) == 0) return full;
    if (full.rfind(L"\\\\.\\", 0) == 0) return L"\\\\?\\" + full.substr(4);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share
    return L"\\\\?\\" + full;
}

std::string toUtf8(const wchar_t* name) {
    std::string text;
    for (const wchar_t* at = name; *at; ++at) {
        unsigned code = static_cast<unsigned>(*at);
        if (code >= 0xD800 && code < 0xDC00 && at[1] >= 0xDC00 && at[1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<unsigned>(at[1]) - 0xDC00);
            ++at;
        }
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xC0 | code >> 6);
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xE0 | code >> 12);
            text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            text += static_cast<char>(0xF0 | code >> 18);
            text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return text;
}

}  // namespace velmoria::wide
