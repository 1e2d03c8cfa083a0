// MacPlatformTest.cpp - the parts of the macOS platform layer that do not
// need a Mac, built and run on Linux: the font folders and what the GL
// lookups answer when the OpenGL framework cannot be opened (as here).
#include "Files.h"
#include "Platform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Folders = std::vector<std::string>;

// Sets or removes HOME for one test and puts it back afterwards.
class HomeVariable {
public:
    explicit HomeVariable(const char* value) {
        const char* old = std::getenv("HOME");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
        if (value) {
            setenv("HOME", value, 1);
        } else {
            unsetenv("HOME");
        }
    }
    ~HomeVariable() {
        if (hadOld_) {
            setenv("HOME", old_.c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }
    HomeVariable(const HomeVariable&) = delete;
    HomeVariable& operator=(const HomeVariable&) = delete;

private:
    bool hadOld_ = false;
    std::string old_;
};

TEST(MacFontFolders, SystemLibraryAndUserFolders) {
    struct Case {
        const char* home;
        Folders expected;
    };
    const Case cases[] = {
        {"/Users/vj", {"/System/Library/Fonts", "/Library/Fonts", "/Users/vj/Library/Fonts"}},
        {"/Users/vj/", {"/System/Library/Fonts", "/Library/Fonts", "/Users/vj/Library/Fonts"}},
        {"", {"/System/Library/Fonts", "/Library/Fonts"}},
        {nullptr, {"/System/Library/Fonts", "/Library/Fonts"}},
    };
    for (const Case& c : cases) {
        HomeVariable home(c.home);
        EXPECT_EQ(platform::InstalledFontFolders(), c.expected) << "HOME=" << (c.home ? c.home : "(unset)");
    }
}

TEST(MacGLContext, WithoutTheOpenGLFrameworkThereIsNoContextAndNoEntryPoint) {
    EXPECT_EQ(platform::CurrentGLContext(), nullptr);
    EXPECT_EQ(platform::GetGLProcAddress("glClear"), nullptr);
    EXPECT_EQ(platform::GetGLProcAddress("CGLGetCurrentContext"), nullptr);
}

}  // namespace
