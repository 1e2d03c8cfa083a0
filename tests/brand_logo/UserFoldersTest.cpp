// UserFoldersTest.cpp - the user folder list, file signatures, whole-file
// reads, the Logo parameter's path clean-up and the choice of logo file.
#include "Logo.h"
#include "UserFolders.h"

#include "LogoTestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <thread>

namespace {

using Folders = std::vector<std::string>;

// Each test gets its own temporary folder to act as home; WriteUserDirs creates the given config
// folder and writes user-dirs.dirs into it.
class UserFoldersFrom : public ::testing::Test {
protected:
    // An empty path means the temporary folder could not be made; every path built from it would
    // then be relative.
    void SetUp() override { ASSERT_FALSE(dir.path().empty()); }
    void WriteUserDirs(const std::string& configDir, const std::string& contents) {
        ASSERT_TRUE(logotest::MakeDirs(configDir));
        // The file is written again on each call, so in a loop of cases no case sees the previous
        // case's contents.
        ASSERT_TRUE(logotest::WriteBytes(configDir + "/user-dirs.dirs", std::vector<uint8_t>(contents.begin(), contents.end())));
    }
    logotest::TempDir dir;
};

// Without a user-dirs.dirs the only folder is Documents/ZubFX/ under home, always ending in a
// slash; a home that already ends in "/" gives no doubled slash. A null or empty home gives no
// folders.
TEST_F(UserFoldersFrom, DocumentsWithoutConfiguration) {
    const std::string home = dir.path();
    EXPECT_EQ(platform::UserFoldersFrom(home.c_str(), nullptr), Folders{home + "/Documents/ZubFX/"});
    EXPECT_EQ(platform::UserFoldersFrom((home + "/").c_str(), nullptr), Folders{home + "/Documents/ZubFX/"});
    EXPECT_EQ(platform::UserFoldersFrom(nullptr, nullptr), Folders{});
    EXPECT_EQ(platform::UserFoldersFrom("", nullptr), Folders{});
}

// When the file names a usable documents folder, that folder plus ZubFX/ comes first and the
// default Documents folder second; when both are the same folder it appears once. The cases show
// that $HOME and ${HOME} are expanded, quotes are optional, a backslash escapes a quote, spaces
// around the key are allowed, the last matching line wins, and commented, relative, home-only,
// $HOMEWORK or differently named entries are ignored.
TEST_F(UserFoldersFrom, XdgDocumentsFolderComesFirst) {
    const std::string home = dir.path();
    const std::string docs = home + "/Documents/ZubFX/";
    struct Case {
        const char* file;
        Folders folders;
    };
    const Case cases[] = {
        {"# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         {home + "/Dokumente/ZubFX/", docs}},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", {docs}},  // the same folder once
        {"XDG_DOCUMENTS_DIR=\"$HOME/Documents/\"\n", {docs}},
        {"XDG_DOCUMENTS_DIR=\"${HOME}/My Docs\"\n", {home + "/My Docs/ZubFX/", docs}},
        {"XDG_DOCUMENTS_DIR=\"/srv/shared docs\"\n", {"/srv/shared docs/ZubFX/", docs}},
        {"  XDG_DOCUMENTS_DIR = \"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", {home + "/B/ZubFX/", docs}},  // last wins
        {"XDG_DOCUMENTS_DIR=$HOME/Bare\n", {home + "/Bare/ZubFX/", docs}},
        {"XDG_DOCUMENTS_DIR=\"$HOME/Q\\\"uote\"\n", {home + "/Q\"uote/ZubFX/", docs}},
        {"# XDG_DOCUMENTS_DIR=\"$HOME/Commented\"\n", {docs}},
        {"XDG_DOCUMENTS_DIR=\"$HOME\"\n", {docs}},              // pointing at home disables it
        {"XDG_DOCUMENTS_DIR=\"relative/docs\"\n", {docs}},      // not allowed by the format
        {"XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", {docs}},        // not $HOME
        {"XDG_DOCUMENTS_DIRECTORY=\"$HOME/Other\"\n", {docs}},  // another key
        {"XDG_DOCUMENTS_DIR=\"$HOME/NoNewline\"", {home + "/NoNewline/ZubFX/", docs}},
    };
    // XDG_CONFIG_HOME is passed as null, so the file under home/.config is the one read.
    for (const Case& c : cases) {
        WriteUserDirs(home + "/.config", c.file);
        EXPECT_EQ(platform::UserFoldersFrom(home.c_str(), nullptr), c.folders) << c.file;
    }
}

// An absolute XDG_CONFIG_HOME selects its own user-dirs.dirs over the one in home/.config.
TEST_F(UserFoldersFrom, XdgConfigHomeChoosesTheFile) {
    const std::string home = dir.path();
    const std::string docs = home + "/Documents/ZubFX/";
    WriteUserDirs(home + "/.config", "XDG_DOCUMENTS_DIR=\"$HOME/FromDotConfig\"\n");
    WriteUserDirs(home + "/xdg", "XDG_DOCUMENTS_DIR=\"$HOME/FromXdg\"\n");
    const std::string xdg = home + "/xdg";
    EXPECT_EQ(platform::UserFoldersFrom(home.c_str(), xdg.c_str()), (Folders{home + "/FromXdg/ZubFX/", docs}));
    // Relative or empty XDG_CONFIG_HOME is ignored, as the XDG rules say.
    EXPECT_EQ(platform::UserFoldersFrom(home.c_str(), "xdg"), (Folders{home + "/FromDotConfig/ZubFX/", docs}));
    EXPECT_EQ(platform::UserFoldersFrom(home.c_str(), ""), (Folders{home + "/FromDotConfig/ZubFX/", docs}));
    // Without HOME only an absolute documents folder is usable.
    WriteUserDirs(home + "/abs", "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
    const std::string abs = home + "/abs";
    // Without a home, "/srv/docs" still gives a folder, but the default Documents folder is
    // missing; an entry starting with $HOME cannot be expanded and gives nothing.
    EXPECT_EQ(platform::UserFoldersFrom(nullptr, abs.c_str()), Folders{"/srv/docs/ZubFX/"});
    EXPECT_EQ(platform::UserFoldersFrom(nullptr, xdg.c_str()), Folders{});
}

// The process-wide list follows the environment until it holds a folder,
// then stays. (No other test in this program calls UserFolders().)
TEST(UserFolders, BuiltFromEnvironmentOnceNotEmpty) {
    logotest::TempDir dir;
    std::string oldHome, oldXdg;
    const bool hadHome = platform::GetEnv("HOME", &oldHome);
    const bool hadXdg = platform::GetEnv("XDG_CONFIG_HOME", &oldXdg);
    // Both variables are removed so the first call finds no home at all and must return an empty
    // list.
    unsetenv("HOME");
    unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(platform::UserFolders(), Folders{});
    setenv("HOME", dir.path().c_str(), 1);
    // Once HOME is set, the next call builds the list from the environment again, since an empty
    // list is not kept.
    EXPECT_EQ(platform::UserFolders(), Folders{dir.path() + "/Documents/ZubFX/"});
    setenv("HOME", "/elsewhere", 1);
    // The list now holds a folder, so it is kept and the changed HOME is not read again.
    EXPECT_EQ(platform::UserFolders(), Folders{dir.path() + "/Documents/ZubFX/"});
    // The caller's HOME is put back so later tests see the environment as it was.
    if (hadHome) setenv("HOME", oldHome.c_str(), 1); else unsetenv("HOME");
    if (hadXdg) setenv("XDG_CONFIG_HOME", oldXdg.c_str(), 1);
}

// The expected signatures follow mtime seconds * 1000003 + size + 1; for 1000 s and 5 bytes that
// is 1000003000 + 5 + 1 = 1000003006. An empty path or a missing file gives 0.
TEST(FileSignature, ModificationTimeAndSize) {
    logotest::TempDir dir;
    const std::string path = dir.File("f.bin");
    EXPECT_EQ(platform::FileSignature(""), 0);
    EXPECT_EQ(platform::FileSignature(path), 0);
    ASSERT_TRUE(logotest::WriteBytes(path, {1, 2, 3, 4, 5}));
    // The time is set after each write so that the two signatures differ only by the size.
    ASSERT_TRUE(logotest::SetModificationTime(path, 1000));
    EXPECT_EQ(platform::FileSignature(path), int64_t(1000) * 1000003 + 5 + 1);
    ASSERT_TRUE(logotest::WriteBytes(path, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(logotest::SetModificationTime(path, 1000));
    EXPECT_EQ(platform::FileSignature(path), int64_t(1000) * 1000003 + 6 + 1);
    ASSERT_TRUE(logotest::SetModificationTime(path, 1001));
    EXPECT_EQ(platform::FileSignature(path), int64_t(1001) * 1000003 + 6 + 1);
    ASSERT_TRUE(logotest::WriteBytes(path, {}));
    ASSERT_TRUE(logotest::SetModificationTime(path, 0));
    // 0 * 1000003 + 0 + 1 = 1: the + 1 keeps an existing empty file at time 0 apart from a missing
    // file, which gives 0.
    EXPECT_EQ(platform::FileSignature(path), 1);  // an empty file still exists
}

TEST(ReadWholeRegularFile, SizeLimitsAndSpecialFiles) {
    logotest::TempDir dir;
    // The buffer starts non-empty so the test can show that a rejected read leaves it empty.
    std::vector<unsigned char> bytes = {42};
    const std::string ten = dir.File("ten"), eleven = dir.File("eleven"), empty = dir.File("empty");
    ASSERT_TRUE(logotest::WriteBytes(ten, std::vector<uint8_t>(10, 7)));
    ASSERT_TRUE(logotest::WriteBytes(eleven, std::vector<uint8_t>(11, 7)));
    ASSERT_TRUE(logotest::WriteBytes(empty, {}));
    // The limit is inclusive: exactly 10 bytes are accepted, 11 are rejected. An empty file, a
    // missing file, a folder and an empty path are all rejected too.
    EXPECT_TRUE(platform::ReadWholeRegularFile(ten, 10, &bytes));
    EXPECT_EQ(bytes, std::vector<unsigned char>(10, 7));
    EXPECT_FALSE(platform::ReadWholeRegularFile(eleven, 10, &bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(platform::ReadWholeRegularFile(empty, 10, &bytes));
    EXPECT_FALSE(platform::ReadWholeRegularFile(dir.File("missing"), 10, &bytes));
    EXPECT_FALSE(platform::ReadWholeRegularFile(dir.path(), 10, &bytes));
    EXPECT_FALSE(platform::ReadWholeRegularFile("", 10, &bytes));
    // A named pipe without a writer must not block the render thread.
    const std::string fifo = dir.File("fifo");
    // A FIFO with no writer would hold a blocking open; the test only finishes if the read rejects
    // it without waiting for a writer.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(platform::ReadWholeRegularFile(fifo, 10, &bytes));
}

TEST(FileUrlToPath, TrimsQuotesBreaksAndScheme) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"file://C:/pics/mark.png", "C:/pics/mark.png"},
        {"file:///home/u/logo.png", "/home/u/logo.png"},
        {"\"/a b/logo.png\"", "/a b/logo.png"},
        {"/x/logo.png\r\n", "/x/logo.png"},
        {"  'file:///home/u/l.png' \n", "/home/u/l.png"},
        {"\"file://x.png\"", "x.png"},
        {"FILE://x.png", "FILE://x.png"},   // case-sensitive
        {"\n/x/logo.png", "\n/x/logo.png"},  // leading breaks stay
        {"a\"b'c", "a\"b'c"},                // inner quotes stay
        {"file://", ""},
        {"\"\"", ""},
        {"  ", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(brand::FileUrlToPath(c.in), c.out) << "in: " << c.in;
}

TEST(ChooseLogoFile, FolderOrderThenNameOrder) {
    logotest::TempDir dir;
    const std::string a = dir.File("a/"), b = dir.File("b/");
    ASSERT_TRUE(logotest::MakeDirs(a));
    ASSERT_TRUE(logotest::MakeDirs(b));
    const Folders folders = {a, b};
    const std::vector<uint8_t> some = {1, 2, 3};

    // With no parameter and no logo file in any folder the choice is an empty path with signature
    // 0.
    brand::LogoChoice none = brand::ChooseLogoFile("", folders);
    EXPECT_EQ(none.path, "");
    EXPECT_EQ(none.signature, 0);

    // Each write adds a better-ranked name to folder b and the choice moves to it: Logo.jpg, then
    // LOGO.png, then logo.png.
    ASSERT_TRUE(logotest::WriteBytes(b + "Logo.jpg", some));
    EXPECT_EQ(brand::ChooseLogoFile("", folders).path, b + "Logo.jpg");
    ASSERT_TRUE(logotest::WriteBytes(b + "LOGO.png", some));
    EXPECT_EQ(brand::ChooseLogoFile("", folders).path, b + "LOGO.png");
    ASSERT_TRUE(logotest::WriteBytes(b + "logo.png", some));
    const brand::LogoChoice inB = brand::ChooseLogoFile("", folders);
    EXPECT_EQ(inB.path, b + "logo.png");
    // The choice carries the chosen file's signature, which changes when the file's time or size
    // changes.
    EXPECT_EQ(inB.signature, platform::FileSignature(b + "logo.png"));
    // A file in an earlier folder wins over a better name in a later one.
    ASSERT_TRUE(logotest::WriteBytes(a + "logo.jpeg", some));
    EXPECT_EQ(brand::ChooseLogoFile("", folders).path, a + "logo.jpeg");

    // The parameter path is used as it is, existing or not.
    const brand::LogoChoice missing = brand::ChooseLogoFile(dir.File("nope.png"), folders);
    EXPECT_EQ(missing.path, dir.File("nope.png"));
    EXPECT_EQ(missing.signature, 0);
    EXPECT_EQ(brand::ChooseLogoFile(b + "Logo.jpg", folders).signature, platform::FileSignature(b + "Logo.jpg"));
}

// The check of which file to use asks the file system: the loader's thread
// does it, off the render thread; inline and manual loaders answer at once.
TEST(LogoLoaderCheck, RunsOnTheLoadersThreadOrAtOnce) {
    logotest::TempDir dir;
    const std::string folder = dir.File("f/");
    ASSERT_TRUE(logotest::MakeDirs(folder));
    ASSERT_TRUE(logotest::WriteBytes(folder + "logo.png", {1, 2, 3}));
    const std::thread::id caller = std::this_thread::get_id();
    for (brand::LogoLoader::Mode mode :
         {brand::LogoLoader::Mode::Thread, brand::LogoLoader::Mode::Inline, brand::LogoLoader::Mode::Manual}) {
        brand::LogoLoader loader(mode);
        std::thread::id askedOn;
        // The folder callback records the thread it runs on, which shows where the file-system
        // work was done.
        std::shared_ptr<brand::LogoCheck> byFolders = loader.Check("", [&] {
            askedOn = std::this_thread::get_id();
            return Folders{folder};
        });
        std::shared_ptr<brand::LogoCheck> byPath = loader.Check(folder + "logo.png", [] { return Folders{}; });
        ASSERT_TRUE(byFolders && byPath);
        // Inline and Manual loaders must have finished inside Check itself; a Thread loader may
        // still be working.
        if (mode != brand::LogoLoader::Mode::Thread) {
            EXPECT_TRUE(byFolders->done && byPath->done);
        }
        while (!byFolders->done.load() || !byPath->done.load()) std::this_thread::yield();
        // Only in Thread mode does the callback run on a thread other than the test's own.
        EXPECT_EQ(askedOn == caller, mode != brand::LogoLoader::Mode::Thread) << int(mode);
        EXPECT_EQ(byFolders->choice.path, folder + "logo.png");
        EXPECT_EQ(byFolders->choice.signature, platform::FileSignature(folder + "logo.png"));
        EXPECT_EQ(byPath->choice.signature, platform::FileSignature(folder + "logo.png"));
        EXPECT_FALSE(byFolders->dropped);
        // After Stop a Check gives a null pointer instead of a pending check.
        loader.Stop();
        EXPECT_EQ(loader.Check("", [] { return Folders{}; }), nullptr) << "stopped";
    }
}

}  // namespace
