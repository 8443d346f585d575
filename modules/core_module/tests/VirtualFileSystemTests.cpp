/*
 * Tests VirtualFileSystemManager: mapping virtual paths that start with a slash onto targets,
 * which may be folders or URL-like strings, known-folder lookup from the XDG variables, and
 * granting the users group access through POSIX ACLs. Each VirtualFileSystemTest maps three mounts
 * in SetUp on a fresh engine. The known-folder tests set environment variables for the whole
 * process, so the values stay in place for later tests. grantsUsersFullAccess reads a file's ACL
 * through libacl and looks for a full-access users group entry in its text form.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/acl.h>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"
#include "zelvane/testing/Files.h"
#include "zelvane/testing/LogCapture.h"
#include "zelvane/testing/TemporaryFolder.h"

namespace zelvane {
namespace {

using std::filesystem::path;

class VirtualFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        vfs->mapPath("/LauncherConfigDir", "./config");
        vfs->mapPath("/PatchNotesURL", "https://www.example.com/patch-notes");
        vfs->mapPath("/UIArchive", "this://app");
    }

    Engine engine{"ZelvaneLauncher"};
    VirtualFileSystemManager* vfs = engine.getManager<VirtualFileSystemManager>();
};

TEST_F(VirtualFileSystemTest, ResolvesMountsAndPathsBelowThem)
{
    // Paths are normalized before lookup: "." and ".." are resolved, backslashes act as
    // separators, and a trailing slash is ignored. Matching is case-sensitive, and the remainder
    // is appended to the target. Unmapped paths, the root and "/.." give an empty path.
    const std::vector<std::pair<path, path>> cases = {
        {"/LauncherConfigDir", "./config"},
        {"/LauncherConfigDir/", "./config"},
        {"/LauncherConfigDir/launcher_config.toml", "./config/launcher_config.toml"},
        {"/LauncherConfigDir/./a/../b.toml", "./config/b.toml"},
        {"/Other/../LauncherConfigDir/b.toml", "./config/b.toml"},
        {"/LauncherConfigDir\\sub\\c.toml", "./config/sub/c.toml"},
        {"/PatchNotesURL", "https://www.example.com/patch-notes"},
        {"/PatchNotesURL/item", "https://www.example.com/patch-notes/item"},
        {"/UIArchive/pages/login.html", "this://app/pages/login.html"},
        {"/NotMounted", ""},
        {"/NotMounted/file.txt", ""},
        {"/launcherconfigdir", ""},
        {"/", ""},
        {"/..", ""},
    };
    for (const auto& [virtualPath, expected] : cases) {
        EXPECT_EQ(vfs->resolvePath(virtualPath), expected) << virtualPath;
    }
}

TEST_F(VirtualFileSystemTest, MappingAgainReplacesTheTarget)
{
    vfs->mapPath("/LauncherConfigDir", "./other");
    // "/./LauncherConfigDir" normalizes to the same mount, so the last mapping replaces the
    // earlier ones.
    vfs->mapPath("/./LauncherConfigDir", "./third");
    EXPECT_EQ(vfs->resolvePath("/LauncherConfigDir/x"), "./third/x");
}

TEST_F(VirtualFileSystemTest, NestedMountIsFoundBelowItsParent)
{
    // The deeper mount wins for paths below it, while other names under the parent still go to the
    // parent's target.
    vfs->mapPath("/LauncherConfigDir/Deep", "/var/deep");
    EXPECT_EQ(vfs->resolvePath("/LauncherConfigDir/Deep/file"), "/var/deep/file");
    EXPECT_EQ(vfs->resolvePath("/LauncherConfigDir/Shallow"), "./config/Shallow");
}

TEST_F(VirtualFileSystemTest, RelativeVirtualPathFailsItsAssertion)
{
    // A virtual path must start with '/'; the assertion checks its first character.
    EXPECT_DEATH(vfs->resolvePath("LauncherConfigDir"), "vfsPath.string\\(\\)\\[0\\] == '/'");
}

TEST_F(VirtualFileSystemTest, KnownFolderIsReadOnce)
{
    testing::TemporaryFolder first, second;
    setenv("XDG_DATA_HOME", first.path().c_str(), 1);
    EXPECT_EQ(vfs->getKnownFolder(KnownFolder::LocalAppData), first.path());
    setenv("XDG_DATA_HOME", second.path().c_str(), 1);
    // The first lookup is kept, so changing XDG_DATA_HOME afterwards has no effect.
    EXPECT_EQ(vfs->getKnownFolder(KnownFolder::LocalAppData), first.path());
}

TEST_F(VirtualFileSystemTest, KnownFoldersFollowTheXdgFolders)
{
    testing::TemporaryFolder home;
    setenv("HOME", home.path().c_str(), 1);
    // With XDG_STATE_HOME unset, LocalAppDataLow falls back to $HOME/.local/state.
    unsetenv("XDG_STATE_HOME");
    setenv("XDG_CONFIG_HOME", (home / "cfg").c_str(), 1);
    // user-dirs.dirs is read from XDG_CONFIG_HOME, with $HOME expanded; a folder it doesn't list,
    // such as Videos, falls back to $HOME/Videos.
    testing::writeFile(home / "cfg" / "user-dirs.dirs",
                       "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"
                       "XDG_PICTURES_DIR=\"/srv/pictures\"\n");
    EXPECT_EQ(vfs->getKnownFolder(KnownFolder::LocalDocuments), home / "Docs");
    EXPECT_EQ(vfs->getKnownFolder(KnownFolder::LocalPictures), "/srv/pictures");
    EXPECT_EQ(vfs->getKnownFolder(KnownFolder::Videos), home / "Videos");
    EXPECT_EQ(vfs->getKnownFolder(KnownFolder::RoamingAppData), home / "cfg");
    EXPECT_EQ(vfs->getKnownFolder(KnownFolder::LocalAppDataLow), home / ".local/state");
    EXPECT_EQ(vfs->getKnownFolder(KnownFolder::ProgramFiles), "/opt");
}

bool grantsUsersFullAccess(const path& target, acl_type_t type)
{
    // acl_get_file returns null on failure, which ends up as not granted.
    acl_t acl = acl_get_file(target.c_str(), type);
    char* text = acl ? acl_to_text(acl, nullptr) : nullptr;
    const bool granted = text && std::string(text).find("group:users:rwx") != std::string::npos;
    acl_free(text);
    acl_free(acl);
    return granted;
}

class FolderPermissionTest : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    Engine engine{"ZelvaneLauncher"};
    // Captures the records the manager logs, such as the failure in the missing-folder test.
    testing::LogCapture log{*engine.getManager<Logger>(), folder / "log.txt"};
    VirtualFileSystemManager* vfs = engine.getManager<VirtualFileSystemManager>();
};

TEST_F(FolderPermissionTest, GrantsUsersGroupOnTheFolderItsContentAndWhatComesLater)
{
    const auto games = folder / "Games";
    testing::writeFile(games / "sub" / "a.bin", "a");
    ASSERT_TRUE(vfs->winOS_setFolderPermissionForUsersGroup(games));
    EXPECT_TRUE(grantsUsersFullAccess(games, ACL_TYPE_ACCESS));
    // A default ACL on the folder is what lets files created later inherit the entry, as later.bin
    // shows below.
    EXPECT_TRUE(grantsUsersFullAccess(games, ACL_TYPE_DEFAULT));
    // a.bin existed before the grant, so the grant also reaches content already in the folder.
    EXPECT_TRUE(grantsUsersFullAccess(games / "sub" / "a.bin", ACL_TYPE_ACCESS));
    testing::writeFile(games / "sub" / "later.bin", "b");
    EXPECT_TRUE(grantsUsersFullAccess(games / "sub" / "later.bin", ACL_TYPE_ACCESS));
    // A second grant finds the entry already there.
    EXPECT_TRUE(vfs->winOS_setFolderPermissionForUsersGroup(games));
}

TEST_F(FolderPermissionTest, MissingFolderIsLoggedAndRefused)
{
    // A missing folder returns false and writes an info-level record, not an error, under the
    // VirtualFileSystem category.
    EXPECT_FALSE(vfs->winOS_setFolderPermissionForUsersGroup(folder / "missing"));
    const auto record = log.records().at(0);
    EXPECT_EQ(record["message"], "Win32API GetNamedSecurityInfo failed.");
    EXPECT_EQ(record["category"], "Zelvane::VirtualFileSystem");
    EXPECT_EQ(record["level"], "info");
}

}
}
