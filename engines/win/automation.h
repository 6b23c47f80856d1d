// Automation objects called late-bound by member name through IDispatch:
// a VARIANT owned by its holder, and an object whose failed calls raise
// the server's own error (its description, else the system's text).
#pragma once

#include <windows.h>
#include <oleauto.h>

#include <utility>
#include <vector>

#include "core/errors.h"
#include "core/scope_exit.h"
#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/wide.h"

namespace qiv {

// A VARIANT cleared by its owner.
class Variant {
public:
    Variant() { ::VariantInit(&v_); }
    explicit Variant(const Text& text) : Variant() {
        v_.vt = VT_BSTR;
        v_.bstrVal = ::SysAllocStringLen(W(text), static_cast<UINT>(text.size()));
    }
    static Variant Int(LONG value) {
        Variant v;
        v.v_.vt = VT_I4;
        v.v_.lVal = value;
        return v;
    }
    static Variant Bool(bool value) {
        Variant v;
        v.v_.vt = VT_BOOL;
        v.v_.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        return v;
    }
    static Variant Null() {
        Variant v;
        v.v_.vt = VT_NULL;
        return v;
    }
    // No object.
    static Variant NoObject() {
        Variant v;
        v.v_.vt = VT_DISPATCH;
        v.v_.pdispVal = nullptr;
        return v;
    }
    ~Variant() { ::VariantClear(&v_); }
    Variant(Variant&& o) noexcept : Variant() { std::swap(v_, o.v_); }
    Variant& operator=(Variant&& o) noexcept {
        std::swap(v_, o.v_);
        return *this;
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    VARIANT* Put() {
        ::VariantClear(&v_);
        return &v_;
    }
    VARIANT& Get() { return v_; }

    // The value converted; raises when it does not convert.
    Text AsText() const {
        Variant text;
        ThrowIfFailed(::VariantChangeType(text.Put(), const_cast<VARIANT*>(&v_), 0, VT_BSTR),
                      u"The value is not a text (%s)");
        return FromW(text.v_.bstrVal, ::SysStringLen(text.v_.bstrVal));
    }
    LONG AsInt() const {
        Variant number;
        ThrowIfFailed(::VariantChangeType(number.Put(), const_cast<VARIANT*>(&v_), 0, VT_I4),
                      u"The value is not a number (%s)");
        return number.v_.lVal;
    }

private:
    VARIANT v_;
};

// The error of a failed automation call: the server's own code and
// description when it raised an exception, the system's text for the code
// when there is no description, else the code and the member.
[[noreturn]] inline void RaiseAutomationError(HRESULT hr, EXCEPINFO* info, const Text& member) {
    Text message;
    if (info != nullptr) {
        if (info->pfnDeferredFillIn != nullptr) info->pfnDeferredFillIn(info);
        if (info->scode != 0) hr = info->scode;
        if (info->bstrDescription != nullptr)
            message = FromW(info->bstrDescription, ::SysStringLen(info->bstrDescription));
    }
    if (message.empty()) message = SystemErrorText(static_cast<DWORD>(hr));
    if (!message.empty()) throw EOSError(message, static_cast<uint32_t>(hr));
    ThrowIfFailed(hr, u"Automation error %s in " + member);
    throw EOSError(u"Automation error in " + member, static_cast<uint32_t>(hr));
}

// An automation object called by member name.
class Dispatch {
public:
    explicit Dispatch(IDispatch* object) : object_(object) {
        if (object == nullptr) throw Exception(u"The automation call gave no object");
    }

    static Dispatch Create(const Text& progId) {
        CLSID clsid;
        ThrowIfFailed(::CLSIDFromProgID(W(progId), &clsid), u"Class " + progId + u" is not registered (%s)");
        IDispatch* object = nullptr;
        const HRESULT hr = ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                                              IID_IDispatch, reinterpret_cast<void**>(&object));
        if (FAILED(hr)) RaiseAutomationError(hr, nullptr, progId);
        return Dispatch(object);
    }

    // A method call or property read with `args` in their written order.
    Variant Call(const Text& member, std::vector<Variant> args = {},
                 WORD kind = DISPATCH_METHOD | DISPATCH_PROPERTYGET) {
        std::vector<VARIANT> reversed;
        for (auto it = args.rbegin(); it != args.rend(); ++it) reversed.push_back(it->Get());
        DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(reversed.size()), 0};
        DISPID put = DISPID_PROPERTYPUT;
        if (kind == DISPATCH_PROPERTYPUT) {
            params.rgdispidNamedArgs = &put;
            params.cNamedArgs = 1;
        }
        Variant result;
        EXCEPINFO info{};
        const auto clear = MakeScopeExit([&info] {
            ::SysFreeString(info.bstrSource);
            ::SysFreeString(info.bstrDescription);
            ::SysFreeString(info.bstrHelpFile);
        });
        const HRESULT hr =
            object_.Get()->Invoke(Id(member), IID_NULL, LOCALE_USER_DEFAULT, kind, &params,
                                  kind == DISPATCH_PROPERTYPUT ? nullptr : result.Put(), &info, nullptr);
        if (FAILED(hr)) RaiseAutomationError(hr, hr == DISP_E_EXCEPTION ? &info : nullptr, member);
        return result;
    }
    // The same for a member that answers an object.
    Dispatch Object(const Text& member, std::vector<Variant> args = {}) {
        Variant result = Call(member, std::move(args));
        Variant object;
        ThrowIfFailed(::VariantChangeType(object.Put(), &result.Get(), 0, VT_DISPATCH),
                      member + u" gave no object (%s)");
        IDispatch* dispatch = object.Get().pdispVal;
        if (dispatch != nullptr) dispatch->AddRef();
        return Dispatch(dispatch);
    }
    // The object as a parameter of another call (a reference of its own).
    Variant AsVariant() const {
        Variant v;
        v.Get().vt = VT_DISPATCH;
        v.Get().pdispVal = object_.Get();
        object_.Get()->AddRef();
        return v;
    }
    void Set(const Text& member, Variant value) {
        std::vector<Variant> args;
        args.push_back(std::move(value));
        Call(member, std::move(args), DISPATCH_PROPERTYPUT);
    }

private:
    DISPID Id(const Text& member) {
        std::wstring name(W(member));
        LPOLESTR names[] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        const HRESULT hr = object_.Get()->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
        if (FAILED(hr)) RaiseAutomationError(hr, nullptr, member);
        return id;
    }

    UniqueCom<IDispatch> object_;
};

}  // namespace qiv
