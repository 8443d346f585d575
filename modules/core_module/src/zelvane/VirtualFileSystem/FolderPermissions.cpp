/*
 * Grants the "users" group read, write and search on a folder and everything below it through
 * POSIX ACLs, and also sets each folder's default ACL so that new entries inherit the grant. Every
 * current ACL is read and every new one built and validated before the first write. Any failure is
 * logged at Info level and returns false.
 */
#include <grp.h>
#include <sys/acl.h>

#include <memory>
#include <system_error>
#include <vector>

#include "zelvane/Engine/Engine.h"
#include "zelvane/Logging/Logger.h"
#include "zelvane/VirtualFileSystem/VirtualFileSystemManager.h"

namespace zelvane {

namespace {

using AclHandle = std::unique_ptr<std::remove_pointer_t<acl_t>, decltype(&acl_free)>;

// Ties the ACL to acl_free, so each ACL that is read or built is freed once its handle goes.
AclHandle makeHandle(acl_t acl)
{
    return AclHandle(acl, &acl_free);
}

// The entry of `acl` for group `gid`, made if the ACL has none yet.
bool findOrCreateGroupEntry(acl_t* acl, gid_t gid, acl_entry_t* entry)
{
    // acl_get_entry gives 1 while entries remain and 0 at the end, so an error also ends the
    // search and falls through to creating an entry.
    for (int which = ACL_FIRST_ENTRY; acl_get_entry(*acl, which, entry) == 1; which = ACL_NEXT_ENTRY) {
        acl_tag_t tag;
        if (acl_get_tag_type(*entry, &tag) != 0) {
            return false;
        }
        if (tag != ACL_GROUP) {
            continue;
        }
        auto* qualifier = static_cast<gid_t*>(acl_get_qualifier(*entry));
        const bool sameGroup = qualifier && *qualifier == gid;
        // The qualifier is a copy that must be freed whether or not it matches.
        acl_free(qualifier);
        if (sameGroup) {
            return true;
        }
    }
    // A new entry is tagged as a group entry for `gid`; the caller sets its permissions.
    return acl_create_entry(acl, entry) == 0 && acl_set_tag_type(*entry, ACL_GROUP) == 0
           && acl_set_qualifier(*entry, &gid) == 0;
}

// A copy of `acl` that grants group `gid` read, write and search, with the mask widened to let them through.
AclHandle grantGroupFullAccess(acl_t acl, gid_t gid)
{
    // Works on a duplicate, so the ACL read from disk is left as it was.
    acl_t granted = acl_dup(acl);
    acl_entry_t entry;
    acl_permset_t permissions;
    const bool merged = granted && findOrCreateGroupEntry(&granted, gid, &entry)
                        && acl_get_permset(entry, &permissions) == 0 && acl_add_perm(permissions, ACL_READ) == 0
                        && acl_add_perm(permissions, ACL_WRITE) == 0 && acl_add_perm(permissions, ACL_EXECUTE) == 0
                        && acl_set_permset(entry, permissions) == 0 && acl_calc_mask(&granted) == 0
                        && acl_valid(granted) == 0;
    // Wrapped before the check, so that a half-built copy is still freed when the handle is reset
    // on failure.
    auto handle = makeHandle(granted);
    if (!merged) {
        handle.reset();
    }
    return handle;
}

struct PlannedAcl {
    std::filesystem::path path;
    AclHandle access;
    bool isDirectory;
};

}

bool VirtualFileSystemManager::winOS_setFolderPermissionForUsersGroup(const std::filesystem::path& folder)
{
    auto* logger = getEngine()->getManager<Logger>();
    auto fail = [logger](const char* message) {
        logger->log(SourceLocation::current(), LogLevel::Info, false, "Zelvane::VirtualFileSystem", message);
        return false;
    };

    // Read every ACL below the folder first and build the new ones, so that a
    // failure before the writes changes nothing.
    std::vector<std::filesystem::path> paths{folder};
    std::error_code error;
    if (std::filesystem::is_directory(folder, error)) {
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            // Symbolic links below the folder are not collected, so no ACL is set through one.
            if (!it->is_symlink(error)) {
                paths.push_back(it->path());
            }
        }
    }
    std::vector<AclHandle> current;
    for (const auto& path : paths) {
        current.push_back(makeHandle(acl_get_file(path.c_str(), ACL_TYPE_ACCESS)));
        // An error left by the directory walk also fails here, before anything is written.
        if (error || !current.back()) {
            return fail("Win32API GetNamedSecurityInfo failed.");
        }
    }

    const group* users = getgrnam("users");
    std::vector<PlannedAcl> planned;
    for (size_t index = 0; index < paths.size(); ++index) {
        // Without a "users" group the handle is empty and this fails too.
        auto access = users ? grantGroupFullAccess(current[index].get(), users->gr_gid) : makeHandle(nullptr);
        if (!access) {
            return fail("Win32API SetEntriesInAcl failed.");
        }
        planned.push_back({paths[index], std::move(access), std::filesystem::is_directory(paths[index], error)});
    }

    // Folders get the same entries as their default ACL, so that what is created in them later inherits the grant.
    for (const auto& entry : planned) {
        if (acl_set_file(entry.path.c_str(), ACL_TYPE_ACCESS, entry.access.get()) != 0
            || (entry.isDirectory && acl_set_file(entry.path.c_str(), ACL_TYPE_DEFAULT, entry.access.get()) != 0)) {
            return fail("Win32API SetNamedSecurityInfo failed.");
        }
    }
    return true;
}

}
