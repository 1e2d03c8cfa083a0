// WinText.h - text conversions of the Windows platform layer (Windows only,
// included by the *Win.cpp files and nothing else).
//
// The plug-in keeps every path and text as UTF-8; Windows file calls take
// UTF-16. A path that is not valid UTF-8 is read in the system's ANSI code
// page instead, so a path some host handed over in ANSI still opens.
#pragma once

#include <string>

namespace platform {

// UTF-8 (rejecting invalid sequences) to UTF-16; when that fails, the ANSI
// code page to UTF-16. Empty for an empty text or when both fail.
std::wstring WidePath(const std::string& text);

// UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string Utf8FromWide(const wchar_t* text, size_t length);
inline std::string Utf8FromWide(const std::wstring& text) { return Utf8FromWide(text.data(), text.size()); }

}  // namespace platform
