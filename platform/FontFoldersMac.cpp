// FontFoldersMac.cpp - where macOS keeps installed typefaces (Files.h).
// Much of the system's own set comes as collections (.ttc), which the font
// catalogue reads face by face.
#include "Files.h"
#include "Platform.h"

namespace platform {

std::vector<std::string> InstalledFontFolders() {
    std::vector<std::string> folders = {"/System/Library/Fonts", "/Library/Fonts"};
    std::string home;
    if (GetEnv("HOME", &home) && !home.empty()) folders.push_back(JoinPath(home, "Library/Fonts"));
    return folders;
}

}  // namespace platform
