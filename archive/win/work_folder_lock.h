// The lock that setups running at the same time take around the copy of
// 7z.dll in the user's archive work folder: while one deletes, writes,
// checks or loads it, another waits, so no run loads a copy that another
// is just replacing. A named mutex of the session, named after the copy's
// path; a holder that died leaves it abandoned, which counts as free.
#pragma once

#include <windows.h>

#include <cstdint>

#include "core/text.h"
#include "core/win/handle.h"
#include "core/win/wide.h"

namespace qiv {

class SevenZipCopyLock {
public:
    explicit SevenZipCopyLock(TextView dllPath) {
        uint32_t hash = 2166136261u;  // FNV-1a over the path, ASCII letters folded
        for (char16_t c : dllPath) {
            if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
            hash = (hash ^ c) * 16777619u;
        }
        Text name = u"Local\\QivSevenZipCopy-";
        for (int shift = 28; shift >= 0; shift -= 4) name.push_back(u"0123456789ABCDEF"[(hash >> shift) & 15]);
        mutex_.Reset(::CreateMutexW(nullptr, FALSE, W(name)));
        if (mutex_) {
            const DWORD waited = ::WaitForSingleObject(mutex_.Get(), kWaitMs);
            held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        }
    }
    ~SevenZipCopyLock() {
        if (held_) ::ReleaseMutex(mutex_.Get());
    }
    SevenZipCopyLock(const SevenZipCopyLock&) = delete;
    SevenZipCopyLock& operator=(const SevenZipCopyLock&) = delete;

private:
    // A run that cannot get the lock in this time goes on without it, as
    // it did before there was one.
    static constexpr DWORD kWaitMs = 60000;
    UniqueKernelHandle mutex_;
    bool held_ = false;
};

}  // namespace qiv
