#include "core/win/support_folder_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <vector>

#include "core/file_utils.h"
#include "core/support_folder.h"
#include "core/win/file_utils_win.h"
#include "core/win/os_error.h"
#include "core/win/platform_facts.h"
#include "core/win/process_token_win.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

// Rights that let a holder change what the folder holds or who may do so.
constexpr ACCESS_MASK kChangingRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                        FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                        GENERIC_ALL;

bool IsWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return ::IsWellKnownSid(sid, type) != FALSE; }

bool IsTrusted(PSID sid, PSID user, bool userTrusted) {
    return IsWellKnown(sid, WinBuiltinAdministratorsSid) || IsWellKnown(sid, WinLocalSystemSid) ||
           (userTrusted && user != nullptr && ::EqualSid(sid, user));
}

// Whether one entry of an access list lets someone untrusted change the
// folder. Allowing entries with the common layout (mask, then SID) are
// judged by their SID; other allowing kinds, whose SID sits elsewhere,
// count against the folder whenever they grant a changing right.
bool EntryLetsOthersChange(void* entry, PSID user, bool userTrusted) {
    const auto* header = static_cast<ACE_HEADER*>(entry);
    const ACCESS_MASK mask = static_cast<ACCESS_ALLOWED_ACE*>(entry)->Mask;
    switch (header->AceType) {
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
        return false;
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        return (mask & kChangingRights) != 0 &&
               !IsTrusted(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart, user, userTrusted);
    default:
        return (mask & kChangingRights) != 0;
    }
}

// P: protected, so the entries of the folder above are not inherited;
// OICI: files and folders made inside get the same entries.
UniqueLocalMemory SecurityFromText(const Text& sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl), SDDL_REVISION_1, &raw, nullptr)) return {};
    return UniqueLocalMemory(raw);
}

}  // namespace

bool SupportFolderForAdministrators() { return Facts().isElevated() && IsAdministratorsMember(); }

UniqueLocalMemory AdministratorsOnlyFolderSecurity() {
    return SecurityFromText(u"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
}

UniqueLocalMemory SupportFolderSecurity() {
    UniqueLocalMemory security;
    if (SupportFolderForAdministrators()) {
        security = AdministratorsOnlyFolderSecurity();
    } else {
        const Text user = ProcessUserSidText();
        ThrowLastErrorIf(user.empty());
        security = SecurityFromText(u"D:P(A;OICI;FA;;;" + user + u")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)");
    }
    ThrowLastErrorIf(!security);
    return security;
}

Text CreateSupportFolder(const Text& tempBaseDir) {
    UniqueLocalMemory security = SupportFolderSecurity();
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = security.Get();
    attributes.bInheritHandle = FALSE;
    return ClaimSupportFolder(tempBaseDir, [&](const Text& folder) {
        if (FileSystemCalls().CreateDirectoryW(W(folder), &attributes)) return FolderCreation::Created;
        return ::GetLastError() == ERROR_ALREADY_EXISTS ? FolderCreation::Exists : FolderCreation::Failed;
    });
}

bool IsProtectedFolderSecurity(PSECURITY_DESCRIPTOR security, PSID user, bool userTrusted) {
    PSID owner = nullptr;
    BOOL defaulted = FALSE;
    if (!::GetSecurityDescriptorOwner(security, &owner, &defaulted) || owner == nullptr ||
        !IsTrusted(owner, user, userTrusted))
        return false;
    BOOL present = FALSE;
    PACL dacl = nullptr;
    // A missing or NULL access list grants everyone everything.
    if (!::GetSecurityDescriptorDacl(security, &present, &dacl, &defaulted) || !present || dacl == nullptr)
        return false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(dacl, i, &entry) || EntryLetsOthersChange(entry, user, userTrusted)) return false;
    }
    return true;
}

bool IsInProtectedSupportFolder(const Text& path, const Text& tempBaseDir) {
    const Text folder = SupportFolderOf(path, tempBaseDir);
    if (folder.empty()) return false;
    const Text dir = RemoveBackslash(folder);
    // The path's own attributes show a link that a handle may not (Wine
    // follows a Unix symbolic link even when asked not to); the handle's
    // show one put there after that look.
    const DWORD attributes = ::GetFileAttributesW(W(dir));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return false;
    UniqueKernelHandle handle(::CreateFileW(W(dir), READ_CONTROL | FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                            nullptr));
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!handle || !::GetFileInformationByHandleEx(handle.Get(), FileAttributeTagInfo, &tag, sizeof(tag)) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD read = ::GetSecurityInfo(handle.Get(), SE_FILE_OBJECT,
                                         OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                         nullptr, nullptr, &descriptor);
    UniqueLocalMemory descriptorOwner(descriptor);
    if (read != ERROR_SUCCESS) return false;
    std::vector<BYTE> userStorage;
    PSID user = ProcessUserSid(userStorage);
    return IsProtectedFolderSecurity(descriptor, user, !SupportFolderForAdministrators());
}

}  // namespace qiv
