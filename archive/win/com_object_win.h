// The COM objects that the library hands to 7z.dll (streams and
// callbacks): one reference-counted base that answers QueryInterface for
// the interfaces it implements and their 7-Zip parents.
#pragma once

#include <atomic>
#include <type_traits>

#include "archive/win/seven_zip_api.h"
#include "core/win/handle.h"

namespace qiv {

// Left without a definition on purpose of the compiler's check: a ComObject over an interface that
// has no QIV_COM_INTERFACE line does not compile.
template <class I>
struct ComIid;
template <class I>
struct ComParent {
    using Type = IUnknown;
};

// Ties an interface to its IID and to the parent that TryAs looks at next. The parent must be the
// real C++ base, since a match on it is answered with a pointer of the derived interface's object.
#define QIV_COM_INTERFACE(I, Parent)                              \
    template <>                                                   \
    struct ComIid<I> {                                            \
        static const GUID& Get() { return IID_##I; }              \
    };                                                            \
    template <>                                                   \
    struct ComParent<I> {                                         \
        using Type = Parent;                                      \
    }

QIV_COM_INTERFACE(ISequentialInStream, IUnknown);
QIV_COM_INTERFACE(ISequentialOutStream, IUnknown);
QIV_COM_INTERFACE(IInStream, ISequentialInStream);
QIV_COM_INTERFACE(IOutStream, ISequentialOutStream);
QIV_COM_INTERFACE(IStreamGetSize, IUnknown);
QIV_COM_INTERFACE(IProgress, IUnknown);
QIV_COM_INTERFACE(IArchiveOpenCallback, IUnknown);
QIV_COM_INTERFACE(IArchiveOpenVolumeCallback, IUnknown);
QIV_COM_INTERFACE(IArchiveExtractCallback, IProgress);
QIV_COM_INTERFACE(IArchiveExtractCallbackMessage2, IUnknown);
QIV_COM_INTERFACE(IArchiveUpdateCallback, IProgress);
QIV_COM_INTERFACE(ICryptoGetTextPassword, IUnknown);
QIV_COM_INTERFACE(ICryptoGetTextPassword2, IUnknown);
QIV_COM_INTERFACE(IInArchive, IUnknown);
QIV_COM_INTERFACE(IOutArchive, IUnknown);
QIV_COM_INTERFACE(ISetProperties, IUnknown);

#undef QIV_COM_INTERFACE

// The one set of QueryInterface, AddRef and Release here overrides those of all the bases, so
// pointers to different interfaces of an object share one count. Objects must come from `new`,
// because the last Release deletes them.
template <class... Interfaces>
class ComObject : public Interfaces... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) noexcept override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // COM compares objects by their IUnknown pointer, so it must be the same one whichever
        // interface is asked. Going through First fixes the choice; a direct cast would be
        // ambiguous with several bases.
        if (iid == IID_IUnknown) {
            *out = static_cast<IUnknown*>(static_cast<First*>(this));
        } else if (!(TryAs<Interfaces>(iid, out) || ...)) {
            return E_NOINTERFACE;
        }
        // The pointer handed out carries its own reference, which the asker releases.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() noexcept override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() noexcept override {
        // Kept in a local because the member is gone after the delete.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

private:
    template <class First0, class...>
    struct Head {
        using Type = First0;
    };
    using First = typename Head<Interfaces...>::Type;

    // The interface or one of its 7-Zip parents.
    template <class I>
    bool TryAs(REFIID iid, void** out) {
        // End of the parent chain. IUnknown itself was answered in QueryInterface before.
        if constexpr (std::is_same_v<I, IUnknown>) {
            return false;
        } else {
            if (iid == ComIid<I>::Get()) {
                *out = static_cast<I*>(this);
                return true;
            }
            // Example: an IInStream object asked for ISequentialInStream fails the first
            // comparison and matches on this second round.
            return TryAs<typename ComParent<I>::Type>(iid, out);
        }
    }

    // Starts at 0, so whoever creates an object takes the first reference, as MakeCom does.
    std::atomic<ULONG> refs_{0};
};

// Makes an object and answers the owning reference to it as interface I.
template <class I, class T, class... Args>
UniqueCom<I> MakeCom(Args&&... args) {
    T* object = new T(std::forward<Args>(args)...);
    // Takes the count from 0 to 1; the UniqueCom takes over this reference without adding another.
    object->AddRef();
    return UniqueCom<I>(static_cast<I*>(object));
}

// A PROPVARIANT owned for one read: cleared on every path out.
class PropVariant {
public:
    PropVariant() { ::PropVariantInit(&v_); }
    // Two copies would both clear the same string or other content.
    PropVariant(const PropVariant&) = delete;
    PropVariant& operator=(const PropVariant&) = delete;
    ~PropVariant() { ::PropVariantClear(&v_); }
    // Clears the old value first, so that one object can serve several reads without leaking what
    // the last one put in.
    PROPVARIANT* Put() {
        ::PropVariantClear(&v_);
        return &v_;
    }
    const PROPVARIANT& operator*() const { return v_; }
    const PROPVARIANT* operator->() const { return &v_; }

private:
    PROPVARIANT v_;
};

}  // namespace qiv
