// The file facts of the overwrite processing on the host: files of the
// host's file system, none of which has version information; dates in the
// host's local time, written as YYYY-MM-DD and HH:MM:SS.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/host_path.h"
#include "engines/native_errors.h"

namespace qiv {

namespace {

namespace fs = std::filesystem;

int64_t HostFileAge(const Text& file) {
    std::error_code ec;
    const fs::path path = HostPath(file);
    if (!fs::is_regular_file(path, ec)) return -1;
    const fs::file_time_type written = fs::last_write_time(path, ec);
    if (ec) return -1;
    // file_clock may count from a different epoch than system_clock, so the time is converted
    // before it becomes a time_t.
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) return -1;
    const int year = local.tm_year + 1900;
    // The year field has seven bits, 0 to 127 counted from 1980, so a year outside 1980 to 2107
    // would spill over and break the ordering of ages.
    if (year < 1980 || year > 2107) return -1;
    // Year, month and day take 7, 4 and 5 bits. 2024-03-15 gives 44 << 9 | 3 << 5 | 15 = 22639,
    // and 13:45:30 below gives 13 << 11 | 45 << 5 | 15 = 28079.
    const uint32_t date = static_cast<uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    const uint32_t time = static_cast<uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
    return static_cast<int64_t>((date << 16) | time);
}

Text Formatted(const char* format, int a, int b, int c) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return FromAscii(buffer);
}

NativeFileFactsFunctions MakeHostTable() {
    NativeFileFactsFunctions table;
    table.FileExists = [](const Text& file) {
        std::error_code ec;
        return fs::is_regular_file(HostPath(file), ec);
    };
    table.FileVersion = [](const Text&) { return FileVersionNumbers{}; };
    table.FileAge = HostFileAge;
    table.ShortDateText = [](int64_t age) {
        const auto date = static_cast<int>(age >> 16);
        return Formatted("%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
    };
    // Undoes the halving of the seconds, so an odd second shows as the even one before it: 31 is
    // stored as 15 and printed as 30.
    table.LongTimeText = [](int64_t age) {
        const auto time = static_cast<int>(age & 0xFFFF);
        return Formatted("%02d:%02d:%02d", time >> 11, (time >> 5) & 63, (time & 31) * 2);
    };
    return table;
}

}  // namespace

// The table is built at the first call and handed out by reference, so a replaced entry stays in
// force for later callers.
NativeFileFactsFunctions& NativeFileFacts() {
    static NativeFileFactsFunctions table = MakeHostTable();
    return table;
}

}  // namespace qiv
