// The chooser's file-system logic on real folders.
#include "create/Folders.h"
#include "tests/create/FolderFixture.h"

#include <gmock/gmock.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using qdb::folders::kPathNotFound;
using qdb::folders::OpenFolder;
using testing::ElementsAre;

namespace {

// Runs the folder-chooser functions against real directories, links and mounts. Before each
// TEST_F, SetUp builds a small tree under base holding what a listing must show and what it must
// leave out. OpenFolder's result is read in two steps: first whether error is set, then either its
// number and description or the listing's path, ancestors and subfolders. The CreateMounts tests
// use no fixture and work on literal mount lists or on the running process itself.
class CreateFolders : public testing::Test {
protected:
    void SetUp() override {
        // The path is resolved through any links first because current_path() later reports a
        // link-free directory, and the expected paths are compared with base as plain text.
        base = fs::canonical(qdb::test::TestSandbox::instance().makeDir("tree")).string();
        for (const char* name : {"beta", "Alpha", "gamma", ".hidden", "10", "9"})
            fs::create_directories(fs::path(base) / name);
        qdb::test::writeFile(fs::path(base) / "file.txt", "x");
        fs::create_directory_symlink(fs::path(base) / "gamma", fs::path(base) / "link-to-gamma");
        fs::create_symlink(fs::path(base) / "file.txt", fs::path(base) / "link-to-file");
        fs::create_symlink(fs::path(base) / "nowhere", fs::path(base) / "dangling");
    }
    std::string base;
};

TEST_F(CreateFolders, ListsAncestorsThenVisibleSubfoldersByName) {
    const auto opened = OpenFolder(base);
    ASSERT_FALSE(opened.error);
    EXPECT_EQ(opened.listing.path, base);
    EXPECT_EQ(opened.listing.ancestors.front(), "/");
    EXPECT_EQ(opened.listing.ancestors.back(), base);
    // Starts at 1 because "/" has no predecessor. With both ends checked above, this proves an
    // unbroken chain: for /a/b it is "/", "/a", "/a/b".
    for (std::size_t i = 1; i < opened.listing.ancestors.size(); ++i)
        EXPECT_EQ(fs::path(opened.listing.ancestors[i]).parent_path().string(),
                  opened.listing.ancestors[i - 1]);
    // Hidden folders, files and links to files or nothing are left out; a
    // link to a folder is a folder. Case does not split the order.
    EXPECT_THAT(opened.listing.subfolders,
                ElementsAre("10", "9", "Alpha", "beta", "gamma", "link-to-gamma"));
}

TEST_F(CreateFolders, TextsThatNameNoFolderArePathNotFound) {
    // The texts with a space added show that input is not trimmed, and "/Beta" needs a
    // case-sensitive file system, since only "beta" exists.
    for (const std::string& text :
         {std::string(), base + "/nothing", base + "/file.txt", base + "/link-to-file",
          base + "/dangling", base + " ", " " + base, base + "/Beta"}) {
        SCOPED_TRACE("text: [" + text + "]");
        const auto opened = OpenFolder(text);
        ASSERT_TRUE(opened.error);
        EXPECT_EQ(opened.error->number, kPathNotFound);
        EXPECT_FALSE(opened.error->description.empty());
    }
}

TEST_F(CreateFolders, SpellingsOfOneFolderOpenTheSameFolder) {
    for (const std::string& text : {base + "/beta", base + "/beta/", base + "//beta",
                                    base + "/./beta", base + "/gamma/../beta"}) {
        SCOPED_TRACE(text);
        const auto opened = OpenFolder(text);
        ASSERT_FALSE(opened.error);
        EXPECT_EQ(opened.listing.path, base + "/beta");
    }
    // The root is its own top and end, so it must appear among the ancestors once, not twice.
    const auto root = OpenFolder("/");
    ASSERT_FALSE(root.error);
    EXPECT_EQ(root.listing.path, "/");
    EXPECT_THAT(root.listing.ancestors, ElementsAre("/"));
}

TEST_F(CreateFolders, RelativeTextsAreTakenAgainstTheCurrentDirectory) {
    const fs::path before = fs::current_path();
    fs::current_path(base);
    const auto opened = OpenFolder("beta");
    const std::string absolute = qdb::folders::AbsolutePath("gamma/");
    // The current directory belongs to the whole process. It is put back before the assertions
    // because a failing ASSERT returns at once and would leave later tests running in base.
    fs::current_path(before);
    ASSERT_FALSE(opened.error);
    EXPECT_EQ(opened.listing.path, base + "/beta");
    EXPECT_EQ(absolute, base + "/gamma");
}

TEST_F(CreateFolders, OtherFailuresCarryErrnoAndItsText) {
    // The relative target is looked up in the link's own folder, so the link leads to itself and
    // resolving it ends in ELOOP.
    fs::create_symlink("loop", fs::path(base) / "loop");
    const auto looped = OpenFolder(base + "/loop");
    ASSERT_TRUE(looped.error);
    EXPECT_EQ(looped.error->number, ELOOP);
    EXPECT_EQ(looped.error->description, std::strerror(ELOOP));

    const fs::path locked = qdb::test::LockedDir(qdb::test::PublicDir("public"));
    // Declared outside the block so that the result outlives the guard and is checked after the
    // guard is destroyed.
    qdb::folders::OpenResult unreadable;
    {
        qdb::test::AsUnprivileged nobody;
        unreadable = OpenFolder(locked.string());
    }
    ASSERT_TRUE(unreadable.error);
    EXPECT_EQ(unreadable.error->number, EACCES);
    EXPECT_EQ(unreadable.error->description, std::strerror(EACCES));
}

TEST_F(CreateFolders, ThousandsOfSubfoldersAreListed) {
    const fs::path big = fs::path(base) / "big";
    for (int i = 0; i < 3000; ++i)
        fs::create_directories(big / ("d" + std::to_string(i)));
    const auto opened = OpenFolder(big.string());
    ASSERT_FALSE(opened.error);
    EXPECT_EQ(opened.listing.subfolders.size(), 3000u);
}

TEST(CreateMounts, TheLongestWholeComponentMountHoldsThePath) {
    // "/mnt/d" is a textual prefix of "/mnt/data/x" and "/mnt/dat/x" but ends inside a component
    // there, so it must hold neither; the second falls back to "/".
    const std::vector<std::string> mounts{"/", "/mnt/data", "/mnt/d"};
    struct Case {
        std::string path;
        std::string mount;
    } cases[] = {
        {"/mnt/data/x", "/mnt/data"}, {"/mnt/data", "/mnt/data"}, {"/mnt/d/x", "/mnt/d"},
        {"/mnt/dat/x", "/"},          {"/mnt/database", "/"},     {"/home", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qdb::folders::MountPointHolding(c.path, mounts), c.mount) << c.path;
    // Without "/" among them, a path elsewhere is held by none.
    EXPECT_EQ(qdb::folders::MountPointHolding("/home", {"/mnt/data"}), "");
    EXPECT_EQ(qdb::folders::MountPointHolding("relative/path", {"/mnt/data"}), "");
}

TEST(CreateMounts, ADriveOpensOnTheCurrentDirectoryWhenItHoldsIt) {
    const std::string current = fs::current_path().string();
    const auto mounts = qdb::folders::MountedVolumes();
    ASSERT_FALSE(mounts.empty());
    const std::string holding = qdb::folders::MountPointHolding(current, mounts);
    ASSERT_FALSE(holding.empty());
    EXPECT_EQ(qdb::folders::DriveCurrentDirectory(holding, mounts), current);
    // Mounts that do not hold the current directory must open on themselves. With a single mount
    // this loop checks nothing.
    for (const std::string& other : mounts) {
        if (other != holding) {
            EXPECT_EQ(qdb::folders::DriveCurrentDirectory(other, mounts), other);
        }
    }
}

TEST(CreateMounts, ProgramDirectoryIsTheExecutablesFolder) {
    const std::string dir = qdb::folders::ProgramDirectory();
    // On Linux this link names the running binary. parent_path() drops the final slash, so it is
    // added back: /a/bin/t gives "/a/bin/".
    EXPECT_EQ(dir, fs::read_symlink("/proc/self/exe").parent_path().string() + "/");
}

} // namespace
