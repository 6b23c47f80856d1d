/*
 * Turns system data into text and sets NTFS compression. VariantToText is the entry to the variant
 * part: it looks at the array and by-reference flags, then passes arrays to ArrayText and single
 * values to ScalarText. ScalarView wraps raw storage as a VARIANT so that array elements and
 * referenced values take the same path as plain ones. ScalarText leaves types it does not format
 * to SystemText, and ArrayText calls VariantToText again for VARIANT elements, so nested arrays
 * recurse.
 */
#include "core/win/text_helpers_win.h"

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <winioctl.h>

#include <cstring>

#include "core/case_map.h"
#include "core/text_helpers.h"
#include "core/win/handle.h"
#include "core/win/os_error.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

// The storage size of a scalar element type; 0 for types that are not
// converted here.
size_t ScalarSize(VARTYPE type) {
    switch (type) {
        case VT_I1: case VT_UI1: return 1;
        case VT_I2: case VT_UI2: case VT_BOOL: return 2;
        case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
        case VT_I8: case VT_UI8: case VT_R8: case VT_CY: case VT_DATE: return 8;
        case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
        case VT_DECIMAL: return sizeof(DECIMAL);
        default: return 0;
    }
}

// A by-value view of a scalar stored at `data` (an array element or the
// target of a reference). The view borrows strings and objects: it must
// never be cleared.
VARIANT ScalarView(VARTYPE type, const void* data, size_t available) {
    VARIANT v;
    std::memset(&v, 0, sizeof(v));
    const size_t size = ScalarSize(type);
    // A null pointer, an unlisted type or a cell too small for its type gives an empty variant,
    // which ScalarText turns into empty text, so nothing is read past the cell.
    if (data == nullptr || size == 0 || available < size) return v;  // VT_EMPTY
    if (type == VT_DECIMAL) {
        std::memcpy(&v.decVal, data, sizeof(DECIMAL));  // DECIMAL overlays vt
    } else {
        // The scalar members of the union share one address, so copying `size` bytes fills the
        // member that `type` selects: two bytes for VT_I2, read back as iVal.
        std::memcpy(&v.llVal, data, size);
    }
    // Set after the copy, because copying a DECIMAL overwrites vt with the DECIMAL's reserved
    // first word.
    v.vt = type;
    return v;
}

Text BstrText(BSTR s) {
    if (s == nullptr) return Text();
    // A BSTR carries its byte length in the four bytes before its text.
    UINT bytes;
    std::memcpy(&bytes, reinterpret_cast<const char*>(s) - sizeof(UINT), sizeof(UINT));
    // The stored length keeps zeros inside the string: a prefix of 10 bytes gives 5 units,
    // whatever they are.
    return FromW(s, bytes / sizeof(wchar_t));
}

// The system's conversion to a string, for dates, objects and errors.
Text SystemText(const VARIANT& value) {
    VARIANT out;
    std::memset(&out, 0, sizeof(out));
    out.vt = VT_EMPTY;
    Text text;
    if (SUCCEEDED(::VariantChangeTypeEx(&out, const_cast<VARIANT*>(&value), LOCALE_USER_DEFAULT, 0, VT_BSTR)) &&
        out.vt == VT_BSTR) {
        // The text has to be taken before VariantClear below frees the string.
        text = BstrText(out.bstrVal);
    }
    ::VariantClear(&out);
    return text;
}

Text ScalarText(const VARIANT& v) {
    switch (v.vt) {
        case VT_EMPTY: case VT_NULL: return Text();
        case VT_I1: return IntToText(v.cVal);
        case VT_UI1: return IntToText(v.bVal);
        case VT_I2: return IntToText(v.iVal);
        case VT_UI2: return IntToText(v.uiVal);
        case VT_I4: return IntToText(v.lVal);
        case VT_UI4: return IntToText(v.ulVal);
        case VT_INT: return IntToText(v.intVal);
        case VT_UINT: return IntToText(v.uintVal);
        case VT_I8: return IntToText(v.llVal);
        case VT_UI8: return UnsignedToText(v.ullVal);
        case VT_R4: return FloatToText(v.fltVal, 7);
        case VT_R8: return FloatToText(v.dblVal);
        // int64 holds the amount times 10,000, so 1.5 arrives as 15000.
        case VT_CY: return CurrencyToText(v.cyVal.int64);
        case VT_DECIMAL:
            return DecimalToText((v.decVal.sign & DECIMAL_NEG) != 0, v.decVal.scale, v.decVal.Hi32,
                                 v.decVal.Lo64);
        // Any nonzero value counts as True, not just VARIANT_TRUE, which is -1.
        case VT_BOOL: return v.boolVal != VARIANT_FALSE ? Text(u"True") : Text(u"False");
        case VT_BSTR: return BstrText(v.bstrVal);
        default: return SystemText(v);
    }
}

Text ArrayText(const SAFEARRAY* array, VARTYPE elementType) {
    if (array == nullptr || array->cDims == 0 || array->pvData == nullptr) return Text();
    // The first dimension's bound is the last in rgsabound, and its
    // elements are the first cElements cells (the leftmost index runs
    // fastest); further dimensions stay at their lower bounds.
    const SAFEARRAYBOUND& first = array->rgsabound[array->cDims - 1];
    const auto* cells = static_cast<const unsigned char*>(array->pvData);
    const size_t stride = array->cbElements;
    Text out;
    // For a 3 by 2 array cDims - 1 is 1 and first.cElements is 3, so cells 0, 1 and 2 are read and
    // the second column is left out.
    for (ULONG i = 0; i < first.cElements; ++i) {
        // The comma depends on the index and not on the text so far, so an empty element keeps its
        // place: 1, Empty, 3 gives "1,,3".
        if (i > 0) out.push_back(u',');
        const void* cell = cells + i * stride;
        if (elementType == VT_VARIANT) {
            if (stride >= sizeof(VARIANT)) out += VariantToText(*static_cast<const VARIANT*>(cell));
        } else {
            out += ScalarText(ScalarView(elementType, cell, stride));
        }
    }
    return out;
}

}  // namespace

Text NewGuidString() {
    GUID g;
    // A failure raises here, before the uninitialized `g` is read.
    ThrowIfFailed(::CoCreateGuid(&g), u"CoCreateGuid failed with %s");
    GuidFields fields;
    fields.data1 = g.Data1;
    fields.data2 = g.Data2;
    fields.data3 = g.Data3;
    std::memcpy(fields.data4, g.Data4, sizeof(fields.data4));
    return GuidToText(fields);
}

Text NewGuidText() { return UpperCase(NewGuidString()); }

Text ExpandEnvironment(TextView text) {
    return ExpandWithinRoom(text, kExpandEnvironmentRoom,
                            [](const char16_t* source, char16_t* dest, size_t capacity) -> size_t {
                                // The system's count includes the terminator; it is 0 on failure
                                // and larger than `capacity` when the room is too small.
                                return ::ExpandEnvironmentStringsW(W(source), W(dest),
                                                                   static_cast<DWORD>(capacity));
                            });
}

Text EnvironmentText() {
    const UniqueEnvironmentBlock block(::GetEnvironmentStringsW());
    if (!block) return Text();
    // The block is a run of zero-terminated entries closed by an empty one. It must stay alive
    // until they are joined; `block` releases it on return.
    return JoinEnvironmentBlock(reinterpret_cast<const char16_t*>(block.Get()));
}

Text VariantToText(const VARIANT& value) {
    // Drops the flag bits: VT_ARRAY | VT_BYREF | VT_I4 leaves VT_I4.
    const VARTYPE type = value.vt & VT_TYPEMASK;
    if ((value.vt & VT_ARRAY) != 0) {
        const SAFEARRAY* array = value.parray;
        // A referenced array carries both flags and holds a pointer to the array pointer, so
        // arrays are handled before the plain by-reference case below.
        if ((value.vt & VT_BYREF) != 0) array = value.pparray != nullptr ? *value.pparray : nullptr;
        return ArrayText(array, type);
    }
    if ((value.vt & VT_BYREF) != 0) {
        // ScalarSize answers 0 for VT_VARIANT, so without this line the inner variant would go to
        // SystemText.
        if (type == VT_VARIANT) return value.pvarVal != nullptr ? VariantToText(*value.pvarVal) : Text();
        const size_t size = ScalarSize(type);
        if (size == 0) return SystemText(value);
        return ScalarText(ScalarView(type, value.byref, size));
    }
    return ScalarText(value);
}

Text GetSystemWow64Dir() {
    const auto fn = Kernel32Api().GetSystemWow64DirectoryW;
    if (fn == nullptr) return Text();
    constexpr UINT kRoom = 261;
    wchar_t buffer[kRoom];
    const UINT n = fn(buffer, kRoom);
    // On success `n` excludes the terminator; when the buffer is too small it is the size needed,
    // and the buffer holds no usable path.
    if (n == 0 || n >= kRoom) return Text();
    Text dir = FromW(buffer, n);
    if (!dir.empty() && dir.back() == u'\\') dir.pop_back();
    return dir;
}

Text CodePageToText(UINT codePage, std::string_view bytes) {
    // The conversion call treats a length of 0 as an error, so empty input leaves early.
    if (bytes.empty()) return Text();
    const int length = static_cast<int>(bytes.size());
    // The first call only measures. With an explicit length no terminator is counted, so `n` is
    // exactly the length of the result.
    const int n = ::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    if (n <= 0) return Text();
    Text out(static_cast<size_t>(n), u'\0');
    ::MultiByteToWideChar(codePage, 0, bytes.data(), length, W(out.data()), n);
    return out;
}

Text AnsiToText(std::string_view bytes) { return CodePageToText(CP_ACP, bytes); }

std::string WideToOemText(TextView text) {
    if (text.empty()) return std::string();
    const int length = static_cast<int>(text.size());
    // Both calls must use the same flags and input, or the measured size would not fit the second
    // conversion.
    const int n = ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, W(text), length, nullptr, 0,
                                        nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    const int written = ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, W(text), length,
                                              out.data(), n, nullptr, nullptr);
    if (written <= 0) return std::string();
    out.resize(static_cast<size_t>(written));
    return out;
}

bool SetCompressionFormat(const Text& path, USHORT format) {
    // FILE_FLAG_BACKUP_SEMANTICS is needed to open a folder, and the control call needs both read
    // and write access. Sharing only reads makes the open fail while someone else has the file
    // open for writing.
    const UniqueKernelHandle file(::CreateFileW(W(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                                nullptr));
    if (!file) return false;
    DWORD returned = 0;
    // `returned` must be supplied although it is not used, because no OVERLAPPED structure is
    // passed.
    return ::DeviceIoControl(file.Get(), FSCTL_SET_COMPRESSION, &format, sizeof(format), nullptr, 0,
                             &returned, nullptr) != FALSE;
}

void SetCompression(const Text& path, bool compress) {
    SetCompressionFormat(path, compress ? COMPRESSION_FORMAT_LZNT1 : COMPRESSION_FORMAT_NONE);
}

}  // namespace qiv
