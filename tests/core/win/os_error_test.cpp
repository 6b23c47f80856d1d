/*
 * Checks that the helpers which turn failed Windows calls into EOSError carry the right code,
 * message and source position, and that they stay silent when the call succeeded. Each table row
 * holds a lambda that raises; the loop sets the thread's last error, runs the lambda and compares
 * the caught exception with the row. A row's raising call and its __LINE__ must stay on one source
 * line, since that is where the expected line number comes from.
 */
#include "core/win/os_error.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/errors.h"

namespace qiv {
namespace {

// The text RaiseOSError has always given.
Text SystemErrorMessage(DWORD code) {
    // The code is written in decimal, so ERROR_FILE_NOT_FOUND starts "System Error.  Code: 2."
    // with two blanks before "Code".
    return u"System Error.  Code: " + IntToText(code) + u".\r\n" + SystemErrorText(code);
}

TEST(OSError, FailedCallsRaiseTheirCodeTheirTextAndTheRaisingLine) {
    struct Case {
        const char* name;
        // Rows that pass their code as an argument use ERROR_SUCCESS here, so a helper that read
        // the last error instead would report 0 and fail.
        DWORD lastError;  // set before `raise` runs
        std::function<void()> raise;
        uint_least32_t line;
        uint32_t code;
        Text message;
    };
    const Case cases[] = {
        {"RaiseOSError", ERROR_SUCCESS, [] { RaiseOSError(ERROR_FILE_NOT_FOUND); }, __LINE__, ERROR_FILE_NOT_FOUND,
         SystemErrorMessage(ERROR_FILE_NOT_FOUND)},
        {"RaiseLastOSError", ERROR_ACCESS_DENIED, [] { RaiseLastOSError(); }, __LINE__, ERROR_ACCESS_DENIED,
         SystemErrorMessage(ERROR_ACCESS_DENIED)},
        {"ThrowLastErrorIf", ERROR_INVALID_PARAMETER, [] { ThrowLastErrorIf(true); }, __LINE__,
         ERROR_INVALID_PARAMETER, SystemErrorMessage(ERROR_INVALID_PARAMETER)},
        {"own text with the code", ERROR_INVALID_DATA,
         [] { ThrowLastErrorIf(true, u"Cannot protect the password (error %d)"); }, __LINE__, ERROR_INVALID_DATA,
         u"Cannot protect the password (error 13)"},
        {"own text without the code", ERROR_INVALID_WINDOW_HANDLE,
         [] { ThrowLastErrorIf(true, u"Cannot create the application window"); }, __LINE__,
         ERROR_INVALID_WINDOW_HANDLE, u"Cannot create the application window"},
        {"failed HRESULT", ERROR_SUCCESS,
         [] { ThrowIfFailed(E_INVALIDARG, u"CoCreateGuid failed with %s"); }, __LINE__,
         static_cast<uint32_t>(E_INVALIDARG), u"CoCreateGuid failed with 0x80070057"},
    };
    for (const Case& c : cases) {
        try {
            ::SetLastError(c.lastError);
            // Keep API calls out from between SetLastError and this call, as they could overwrite
            // the last error.
            c.raise();
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const EOSError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
            EXPECT_EQ(e.Code(), c.code) << c.name;
            EXPECT_EQ(e.Where().line(), c.line) << c.name;
            // Only the end is compared, because the compiler may put a folder before the file
            // name.
            EXPECT_TRUE(std::string_view(e.Where().file_name()).ends_with("os_error_test.cpp"))
                << c.name << ": " << e.Where().file_name();
        }
    }
}

TEST(OSError, CallsThatSucceededRaiseNothing) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    // The last error stays ERROR_ACCESS_DENIED, so a helper that ignored its argument and looked
    // there would throw.
    const std::function<void()> succeeded[] = {
        [] { ThrowLastErrorIf(false); },
        [] { ThrowLastErrorIf(false, u"Cannot read the program image"); },
        [] { ThrowIfFailed(S_OK, u"failed with %s"); },
        // S_FALSE is a success that is not S_OK.
        [] { ThrowIfFailed(S_FALSE, u"failed with %s"); },
    };
    for (size_t i = 0; i < std::size(succeeded); ++i) EXPECT_NO_THROW(succeeded[i]()) << "call " << i;
}

}  // namespace
}  // namespace qiv
