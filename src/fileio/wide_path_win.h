#pragma once

#include <string>

// The Windows file layer works on the exact names the listing gives, at any length: the narrow
// UTF-8 strings that the rest of the program uses become, at the layer's edge, wide extended
// paths (\\?\...), which Windows takes as they are: no 260-character limit, no device names
// (nul, com1), no trailing dot or space dropped.
namespace velmoria::wide {

// The extended wide form of a UTF-8 path. Its folder is made absolute (with the current folder
// and drive, as Windows resolves it); its last name is kept exactly as given.
std::wstring extendedPath(const std::string& path);

// The absolute form of a path, as Windows resolves it (the current folder, a drive's current
// folder); the path itself when it cannot be resolved.
std::wstring fullPath(const std::wstring& path);

// UTF-16 for UTF-8, with the three-byte forms of lone surrogates that toUtf8 writes; a byte that
// is no UTF-8 stands for the code point of its value (as in Latin-1).
std::wstring fromUtf8(const std::string& text);

// UTF-8 for a wide name as the system gives it; a lone surrogate (no valid UTF-16, but a name
// on some file systems) is kept as its three-byte form, so that extendedPath gives it back.
std::string toUtf8(const wchar_t* name);

}  // namespace velmoria::wide
