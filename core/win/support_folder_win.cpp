#include "core/win/support_folder_win.h"

#include <sddl.h>

#include "core/support_folder.h"
#include "core/win/os_error.h"
#include "core/win/process_token_win.h"
#include "core/win/wide.h"

namespace qiv {

UniqueLocalMemory SupportFolderSecurity() {
    const Text user = ProcessUserSidText();
    ThrowLastErrorIf(user.empty());
    // P: protected, so the temporary folder's entries are not inherited;
    // OICI: files and folders made inside get the same entries.
    const Text sddl = u"D:P(A;OICI;FA;;;" + user + u")(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";
    PSECURITY_DESCRIPTOR raw = nullptr;
    ThrowLastErrorIf(!::ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl), SDDL_REVISION_1, &raw, nullptr));
    return UniqueLocalMemory(raw);
}

Text CreateSupportFolder(const Text& tempBaseDir) {
    UniqueLocalMemory security = SupportFolderSecurity();
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof(attributes);
    attributes.lpSecurityDescriptor = security.Get();
    attributes.bInheritHandle = FALSE;
    return ClaimSupportFolder(tempBaseDir, [&](const Text& folder) {
        if (::CreateDirectoryW(W(folder), &attributes)) return FolderCreation::Created;
        return ::GetLastError() == ERROR_ALREADY_EXISTS ? FolderCreation::Exists : FolderCreation::Failed;
    });
}

}  // namespace qiv
