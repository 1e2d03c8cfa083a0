// FontFoldersLinux.cpp - where Linux keeps installed typefaces (Files.h).
#include "Files.h"
#include "Platform.h"

namespace platform {

// Folders come in a fixed order, system folders first, and none is checked for existence.
std::vector<std::string> InstalledFontFolders() {
    std::vector<std::string> folders;
    std::string home;
    const bool haveHome = GetEnv("HOME", &home) && !home.empty();
    folders.push_back("/usr/share/fonts");
    folders.push_back("/usr/local/share/fonts");
    std::string dataHome;
    // A non-empty XDG_DATA_HOME replaces ~/.local/share; without it or HOME, no user data folder
    // is added.
    if (GetEnv("XDG_DATA_HOME", &dataHome) && !dataHome.empty()) {
        folders.push_back(JoinPath(dataHome, "fonts"));
    } else if (haveHome) {
        folders.push_back(JoinPath(home, ".local/share/fonts"));
    }
    // Without HOME, only the system folders and an XDG data folder remain.
    if (haveHome) folders.push_back(JoinPath(home, ".fonts"));
    return folders;
}

}  // namespace platform
