// The lock around the work folder's copy of 7z.dll: a mutex of the session
// that belongs to the user, which a holder past the wait, an object made
// beforehand under another owner, or one closed to the user make fail
// with the library-file error instead of a wait without end.
#include "archive/win/work_folder_lock.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "core/win/handle.h"
#include "core/win/process_token_win.h"
#include "core/win/text_helpers_win.h"
#include "core/win/wide.h"

namespace qiv {
namespace {

Text NewDllPath() { return u"C:\\lock-test\\" + NewGuidText() + u"\\7z.dll"; }

std::string Show(const Text& t) { return ToUtf8(t); }

// Makes the lock's mutex beforehand with the SDDL descriptor, as another
// user or a service would have made it; the answer closes it again.
std::function<void()> PreCreateMutex(const Text& dllPath, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR raw = nullptr;
    EXPECT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &raw, nullptr));
    const UniqueLocalMemory descriptor(raw);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), raw, FALSE};
    auto mutex = std::make_shared<UniqueKernelHandle>(
        ::CreateMutexW(&attributes, FALSE, W(SevenZipCopyLock::MutexName(dllPath))));
    EXPECT_TRUE(*mutex);
    EXPECT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    return [mutex] { mutex->Reset(); };
}

TEST(SevenZipCopyLock, BelongsToTheUserAndIsOpenToTheUserSystemAndAdministratorsAlone) {
    const Text path = NewDllPath();
    const SevenZipCopyLock lock(path);
    UniqueKernelHandle mutex(::OpenMutexW(READ_CONTROL, FALSE, W(SevenZipCopyLock::MutexName(path))));
    ASSERT_TRUE(mutex);
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR raw = nullptr;
    ASSERT_EQ(::GetSecurityInfo(mutex.Get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                &owner, nullptr, &dacl, nullptr, &raw),
              static_cast<DWORD>(ERROR_SUCCESS));
    const UniqueLocalMemory descriptor(raw);
    auto sidText = [](PSID sid) {
        LPWSTR text = nullptr;
        if (!::ConvertSidToStringSidW(sid, &text)) return Text();
        const UniqueLocalMemory owned(text);
        return FromW(text);
    };
    EXPECT_EQ(Show(sidText(owner)), Show(ProcessUserSidText()));
    ASSERT_NE(dacl, nullptr);
    std::vector<Text> allowed;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(::GetAce(dacl, i, &ace));
        auto* entry = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        EXPECT_EQ(entry->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        allowed.push_back(sidText(&entry->SidStart));
    }
    EXPECT_EQ(allowed, (std::vector<Text>{ProcessUserSidText(), u"S-1-5-18", u"S-1-5-32-544"}));
}

TEST(SevenZipCopyLock, HeldPastTheWaitOrSomebodyElsesFailsWithTheLibraryFileError) {
    constexpr DWORD kWaitMs = 300;
    struct Case {
        const char* what;
        // Makes the lock of `path` unavailable; the answer undoes it.
        std::function<std::function<void()>(const Text& path)> block;
        const char16_t* message;
        bool waits;  // the failure comes only after the wait
    };
    const Case cases[] = {
        {"held by another holder past the wait",
         [](const Text& path) -> std::function<void()> {
             auto taken = std::make_shared<std::promise<void>>();
             auto release = std::make_shared<std::promise<void>>();
             auto holder = std::make_shared<std::thread>([path, taken, release] {
                 const SevenZipCopyLock held(path);
                 taken->set_value();
                 release->get_future().wait();
             });
             taken->get_future().wait();
             return [holder, release] {
                 release->set_value();
                 holder->join();
             };
         },
         u"Timed out waiting for the lock of 7z.dll: ", true},
        {"made beforehand under another owner",
         [](const Text& path) { return PreCreateMutex(path, L"O:BAD:(A;;GA;;;WD)"); },
         u"The lock of 7z.dll belongs to another user: ", false},
        {"made beforehand closed to the user",
         [](const Text& path) { return PreCreateMutex(path, L"O:BAD:(A;;GA;;;SY)"); },
         u"Cannot take the lock of 7z.dll: ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Text path = NewDllPath();
        const std::function<void()> unblock = c.block(path);
        const auto start = std::chrono::steady_clock::now();
        try {
            const SevenZipCopyLock lock(path, kWaitMs);
            ADD_FAILURE() << "the lock was taken";
        } catch (const ArchiveFailure& e) {
            EXPECT_EQ(e.Number(), kArchiveErrorLibraryFile);
            EXPECT_EQ(Show(e.Message()), Show(c.message + path));
        }
        const auto waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (c.waits) EXPECT_GE(waited.count(), static_cast<long long>(kWaitMs) - 20);
        else EXPECT_LT(waited.count(), static_cast<long long>(kWaitMs));
        unblock();
        // Once nobody else has it, the lock is this run's again.
        EXPECT_NO_THROW({ const SevenZipCopyLock again(path, kWaitMs); });
    }
}

}  // namespace
}  // namespace qiv
