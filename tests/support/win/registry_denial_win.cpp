/*
 * Replaces the access list of a registry key, either to refuse writes or to lift that refusal,
 * creating the key first when it does not exist. A failing step ends the call without a report.
 */
#include <windows.h>

#include <sddl.h>

#include "core/win/handle.h"
#include "core/win/wide.h"
#include "tests/support/registry_denial.h"

namespace qiv::test {

namespace {

// Everyone may do everything but set values and create subkeys (denied),
// or everything.
constexpr wchar_t kDenyWrites[] = L"D:P(D;;0x6;;;WD)(A;;KA;;;WD)";
constexpr wchar_t kAllowAll[] = L"D:P(A;;KA;;;WD)";

}  // namespace

void DenyRegistryWrites(uint32_t root, const Text& key, bool deny) {
    UniqueRegKey opened;
    const HKEY rootKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(root));
    // KEY_READ and WRITE_DAC are rights that the denying list still grants, so a later call can
    // open the key and lift the denial.
    if (::RegCreateKeyExW(rootKey, W(key), 0, nullptr, 0, KEY_READ | WRITE_DAC, nullptr, opened.Put(), nullptr) !=
        ERROR_SUCCESS)
        return;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(deny ? kDenyWrites : kAllowAll, SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        return;
    const UniqueLocalMemory owned(descriptor);
    ::RegSetKeySecurity(opened.Get(), DACL_SECURITY_INFORMATION, descriptor);
}

}  // namespace qiv::test
