// Exception types of the platform library that the engine raises and
// reports. Each carries its class name (used in messages such as
// "Cannot assign a %s to a %s") and its message text.
// Portable: includes no OS header.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

#include "core/source_location.h"
#include "core/text.h"

namespace qiv {

class Exception : public std::exception {
public:
    explicit Exception(Text message) : message_(std::move(message)), utf8_(ToUtf8(message_)) {}
    const Text& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    virtual const char16_t* ClassName() const noexcept { return u"Exception"; }

private:
    Text message_;
    std::string utf8_;
};

#define QIV_DECLARE_EXCEPTION(Name, Parent)                                             \
    class Name : public Parent {                                                       \
    public:                                                                            \
        using Parent::Parent;                                                          \
        const char16_t* ClassName() const noexcept override { return u## #Name; }      \
    }

QIV_DECLARE_EXCEPTION(EArgumentException, Exception);
QIV_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
QIV_DECLARE_EXCEPTION(ENotSupportedException, Exception);
QIV_DECLARE_EXCEPTION(EConvertError, Exception);
QIV_DECLARE_EXCEPTION(EStringListError, Exception);
// Raised by readers of the engine's text files on malformed or truncated
// input (a number item that is not a number, data that ends inside an item).
QIV_DECLARE_EXCEPTION(EInOutError, Exception);
QIV_DECLARE_EXCEPTION(EFileStreamError, EInOutError);
// A system resource that could not be had (the shell refused an icon).
QIV_DECLARE_EXCEPTION(EOutOfResources, Exception);

#undef QIV_DECLARE_EXCEPTION

// A failed system call: besides its message, the system's error code (0
// when the failure has none) and the place that raised it.
class EOSError : public Exception {
public:
    explicit EOSError(Text message, uint32_t code = 0, SourceLocation where = SourceLocation::current())
        : Exception(std::move(message)), code_(code), where_(where) {}
    const char16_t* ClassName() const noexcept override { return u"EOSError"; }
    uint32_t Code() const noexcept { return code_; }
    const SourceLocation& Where() const noexcept { return where_; }

private:
    uint32_t code_;
    SourceLocation where_;
};

// The text of any exception: the message of an Exception, the what() of any
// other std::exception (read as UTF-8); empty for anything else and for no
// exception at all.
Text ExceptionText(std::exception_ptr error);

// "%s" placeholders filled in order, as the platform's Format does for
// the messages the engine quotes.
Text FormatMessageText(TextView pattern, std::initializer_list<TextView> args);

}  // namespace qiv
