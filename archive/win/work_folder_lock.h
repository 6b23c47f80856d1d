// The lock that setups running at the same time take around the copy of
// 7z.dll in the user's archive work folder: while one deletes, writes,
// checks or loads it, another waits, so no run loads a copy that another
// is just replacing. A named mutex in the session's own namespace, named
// after the copy's path; a holder that died leaves it abandoned, which
// counts as free.
//
// The mutex is made owned by the process's user and open to that user,
// SYSTEM and Administrators alone, so that nobody else can hold it. One
// that exists already under another owner, or that this user may not
// open, is somebody else's, and a lock that stays taken past the wait is
// given up: both raise ArchiveFailure (kArchiveErrorLibraryFile) instead
// of letting the run wait without end.
#pragma once

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <vector>

#include "archive/archive_failure.h"
#include "archive/qiv_lib.h"
#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/process_token_win.h"
#include "core/win/wide.h"

namespace qiv {

class SevenZipCopyLock {
public:
    // Waits at most `waitMs` for the lock of the copy at `dllPath`.
    explicit SevenZipCopyLock(TextView dllPath, DWORD waitMs = kWaitMs) {
        std::vector<BYTE> userStorage;
        const PSID user = ProcessUserSid(userStorage);
        if (user == nullptr) Fail(u"Cannot read the user of the lock of 7z.dll", dllPath);
        bool existed = false;
        mutex_ = CreateOwnMutex(MutexName(dllPath), user, existed);
        if (!mutex_) Fail(u"Cannot take the lock of 7z.dll", dllPath);
        if (existed && !OwnedBy(mutex_.Get(), user))
            Fail(u"The lock of 7z.dll belongs to another user", dllPath);
        const DWORD waited = ::WaitForSingleObject(mutex_.Get(), waitMs);
        if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED)
            Fail(u"Timed out waiting for the lock of 7z.dll", dllPath);
    }
    ~SevenZipCopyLock() { ::ReleaseMutex(mutex_.Get()); }
    SevenZipCopyLock(const SevenZipCopyLock&) = delete;
    SevenZipCopyLock& operator=(const SevenZipCopyLock&) = delete;

    // "Local\QivSevenZipCopy-" and the FNV-1a hash of the path (ASCII
    // letters folded) in eight hexadecimal digits.
    static Text MutexName(TextView dllPath) {
        uint32_t hash = 2166136261u;
        for (char16_t c : dllPath) {
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
            hash = (hash ^ c) * 16777619u;
        }
        Text name = u"Local\\QivSevenZipCopy-";
        for (int shift = 28; shift >= 0; shift -= 4) name.push_back(u"0123456789ABCDEF"[(hash >> shift) & 15]);
        return name;
    }

    // The wait of a run whose lock another run holds: far longer than a
    // copy of 7z.dll takes to write, check and load.
    static constexpr DWORD kWaitMs = 60000;

private:
    [[noreturn]] static void Fail(const Text& what, TextView dllPath) {
        throw ArchiveFailure(kArchiveErrorLibraryFile, what + u": " + Text(dllPath));
    }

    // Creates the mutex owned by `user` and open to the user, SYSTEM and
    // Administrators, or opens the one of that name (`existed`); empty when
    // neither works.
    static UniqueKernelHandle CreateOwnMutex(const Text& name, PSID user, bool& existed) {
        LPWSTR userText = nullptr;
        if (!::ConvertSidToStringSidW(user, &userText)) return {};
        const UniqueLocalMemory ownedText(userText);
        const Text sid = FromW(userText);
        const Text sddl = u"O:" + sid + u"D:P(A;;GA;;;" + sid + u")(A;;GA;;;SY)(A;;GA;;;BA)";
        PSECURITY_DESCRIPTOR raw = nullptr;
        if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(W(sddl), SDDL_REVISION_1, &raw, nullptr))
            return {};
        const UniqueLocalMemory descriptor(raw);
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), raw, FALSE};
        UniqueKernelHandle mutex(::CreateMutexW(&attributes, FALSE, W(name)));
        existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
        return mutex;
    }

    static bool OwnedBy(HANDLE mutex, PSID user) {
        PSID owner = nullptr;
        PSECURITY_DESCRIPTOR raw = nullptr;
        if (::GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                              nullptr, &raw) != ERROR_SUCCESS)
            return false;
        const UniqueLocalMemory descriptor(raw);
        return owner != nullptr && ::EqualSid(owner, user);
    }

    UniqueKernelHandle mutex_;
};

}  // namespace qiv
