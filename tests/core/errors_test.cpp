/*
 * Checks the text taken from a caught exception and the details that an EOSError keeps about its
 * throw. Each case holds a lambda that throws, so the throw happens inside the test loop and not
 * while the table is built. The first test takes the exception as a pointer through Raised,
 * whatever its type, whereas the second catches EOSError directly to reach its members.
 */
#include "core/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <new>
#include <stdexcept>
#include <string_view>

namespace qiv {
namespace {

// Catches values of any type, even a plain int, and the returned pointer keeps the exception alive
// after the handler ends. Null means that nothing was thrown.
std::exception_ptr Raised(const std::function<void()>& raise) {
    try {
        raise();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

TEST(ExceptionText, TextOfEveryKindOfException) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        Text text;
    };
    // A lone surrogate survives only in an engine exception's own message;
    // its what() carries U+FFFD in its place.
    const Case cases[] = {
        {"engine exception", [] { throw Exception(u"lone \xD800 surrogate"); }, u"lone \xD800 surrogate"},
        {"derived engine exception", [] { throw EFileStreamError(u"Stream read error"); }, u"Stream read error"},
        {"system error", [] { throw EOSError(u"Cannot find the temporary folder", 3); },
         u"Cannot find the temporary folder"},
        {"standard exception", [] { throw std::runtime_error("runtime \xC3\xA4"); }, u"runtime \u00E4"},
        {"standard exception with invalid UTF-8", [] { throw std::logic_error("bad \xFF byte"); },
         u"bad \uFFFD byte"},
        {"allocation failure", [] { throw std::bad_alloc(); }, FromUtf8(std::bad_alloc().what())},
        {"thrown value of another type", [] { throw 7; }, u""},
    };
    for (const Case& c : cases) {
        const std::exception_ptr error = Raised(c.raise);
        // A null pointer also yields an empty text, so without this check the row that throws 7
        // would pass even if nothing were thrown.
        ASSERT_NE(error, nullptr) << c.name;
        EXPECT_EQ(ExceptionText(error), c.text) << c.name;
    }
    EXPECT_EQ(ExceptionText(nullptr), u"");
}

TEST(EOSError, CarriesItsCodeAndThePlaceOfTheThrow) {
    struct Case {
        const char* name;
        std::function<void()> raise;
        // Taken from __LINE__, which must stay on the same source line as the throw in its row;
        // wrapping a row between the two breaks the comparison.
        uint_least32_t line;
        uint32_t code;
        Text message;
    };
    const Case cases[] = {
        {"without a code", [] { throw EOSError(u"Cannot read the program image"); }, __LINE__, 0,
         u"Cannot read the program image"},
        {"with a code", [] { throw EOSError(u"Cannot protect the password (error 5)", 5); }, __LINE__, 5,
         u"Cannot protect the password (error 5)"},
        {"with an HRESULT", [] { throw EOSError(u"failed with 0x80004005", 0x80004005u); }, __LINE__, 0x80004005u,
         u"failed with 0x80004005"},
    };
    for (const Case& c : cases) {
        try {
            c.raise();
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const EOSError& e) {
            EXPECT_EQ(e.Message(), c.message) << c.name;
            EXPECT_STREQ(e.what(), ToUtf8(c.message).c_str()) << c.name;
            EXPECT_EQ(Text(e.ClassName()), u"EOSError") << c.name;
            EXPECT_EQ(e.Code(), c.code) << c.name;
            EXPECT_EQ(e.Where().line(), c.line) << c.name;
            // Only the ending is compared, as the compiler may record the file with a path in
            // front.
            EXPECT_TRUE(std::string_view(e.Where().file_name()).ends_with("errors_test.cpp"))
                << c.name << ": " << e.Where().file_name();
        }
    }
}

}  // namespace
}  // namespace qiv
