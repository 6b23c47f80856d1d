// Win32 back-end of the Authenticode checks. wintrust.dll, imagehlp.dll and
// crypt32.dll are bound from the system folder at the first check; a
// library or entry point that is missing makes every check answer false.
#include "media/authenticode.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/win/handle.h"
#include "core/win/system_library.h"
#include "core/win/wide.h"

namespace qiv {

namespace {

// The file subject of WinVerifyTrust: a path, no handle, no known subject.
struct TrustFileInfo {
    DWORD cbStruct;
    LPCWSTR pcwszFilePath;
    HANDLE hFile;
    const GUID* pgKnownSubject;
};
static_assert(sizeof(TrustFileInfo) == 16);

// The trust request in its first published form (through dwUIContext).
struct TrustData {
    DWORD cbStruct;
    void* pPolicyCallbackData;
    void* pSIPClientData;
    DWORD dwUIChoice;
    DWORD fdwRevocationChecks;
    DWORD dwUnionChoice;
    TrustFileInfo* pFile;
    DWORD dwStateAction;
    HANDLE hWVTStateData;
    LPWSTR pwszURLReference;
    DWORD dwProvFlags;
    DWORD dwUIContext;
};
static_assert(sizeof(TrustData) == 48);

constexpr DWORD kUiNone = 2;
constexpr DWORD kRevokeWholeChain = 1;
constexpr DWORD kChoiceFile = 1;
constexpr DWORD kRevocationCheckChain = 0x40;
constexpr WORD kCertificateRevision = 0x0100;
constexpr WORD kCertificateSectionAny = 255;
constexpr DWORD kMessageEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr DWORD kNameSimpleDisplay = 4;

// WINTRUST_ACTION_GENERIC_VERIFY_V2.
constexpr GUID kGenericVerifyV2 = {0x00AAC56B, 0xCD44, 0x11D0, {0x8C, 0xC2, 0x00, 0xC0, 0x4F, 0xC2, 0x95, 0xEE}};

// One entry of a file's certificate table: the 8-byte header, then the
// PKCS #7 message. As a header buffer it has the declared size of
// WIN_CERTIFICATE (12 bytes, the first bytes of the message and padding
// included), which is what the system may fill.
struct CertificateEntry {
    DWORD dwLength;
    WORD wRevision;
    WORD wCertificateType;
    BYTE bCertificate[4];
};
constexpr size_t kEntryHeaderSize = offsetof(CertificateEntry, bCertificate);
static_assert(kEntryHeaderSize == 8 && sizeof(CertificateEntry) == 12);

struct SignatureParameters {
    DWORD cbSize;
    DWORD dwMsgAndCertEncodingType;
    ULONG_PTR hCryptProv;
    void* pfnGetSignerCertificate;
    void* pvGetArg;
};

struct AuthenticodeFunctions {
    UniqueModule wintrust = LoadSystemLibrary(L"wintrust.dll");
    UniqueModule imagehlp = LoadSystemLibrary(L"imagehlp.dll");
    UniqueModule crypt32 = LoadSystemLibrary(L"crypt32.dll");
    LONG(WINAPI* WinVerifyTrust)(HWND, GUID*, void*) =
        BindProc<LONG WINAPI(HWND, GUID*, void*)>(wintrust.Get(), "WinVerifyTrust");
    BOOL(WINAPI* ImageEnumerateCertificates)(HANDLE, WORD, PDWORD, PDWORD, DWORD) =
        BindProc<BOOL WINAPI(HANDLE, WORD, PDWORD, PDWORD, DWORD)>(imagehlp.Get(), "ImageEnumerateCertificates");
    BOOL(WINAPI* ImageGetCertificateHeader)(HANDLE, DWORD, CertificateEntry*) =
        BindProc<BOOL WINAPI(HANDLE, DWORD, CertificateEntry*)>(imagehlp.Get(), "ImageGetCertificateHeader");
    BOOL(WINAPI* ImageGetCertificateData)(HANDLE, DWORD, CertificateEntry*, PDWORD) =
        BindProc<BOOL WINAPI(HANDLE, DWORD, CertificateEntry*, PDWORD)>(imagehlp.Get(), "ImageGetCertificateData");
    BOOL(WINAPI* CryptVerifyMessageSignature)(SignatureParameters*, DWORD, const BYTE*, DWORD, BYTE*, DWORD*,
                                              PCCERT_CONTEXT*) =
        BindProc<BOOL WINAPI(SignatureParameters*, DWORD, const BYTE*, DWORD, BYTE*, DWORD*, PCCERT_CONTEXT*)>(
            crypt32.Get(), "CryptVerifyMessageSignature");
    DWORD(WINAPI* CertGetNameStringW)(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD) =
        BindProc<DWORD WINAPI(PCCERT_CONTEXT, DWORD, DWORD, void*, LPWSTR, DWORD)>(crypt32.Get(),
                                                                                   "CertGetNameStringW");
    BOOL(WINAPI* CertFreeCertificateContext)(PCCERT_CONTEXT) =
        BindProc<BOOL WINAPI(PCCERT_CONTEXT)>(crypt32.Get(), "CertFreeCertificateContext");

    bool SignerLookupBound() const {
        return ImageEnumerateCertificates && ImageGetCertificateHeader && ImageGetCertificateData &&
               CryptVerifyMessageSignature && CertGetNameStringW && CertFreeCertificateContext;
    }
};

AuthenticodeFunctions& Api() {
    // Bound once and kept for the process: never freed under the loader
    // lock at exit.
    static auto* api = new AuthenticodeFunctions();
    return *api;
}

struct CertificateContextTraits {
    using Type = PCCERT_CONTEXT;
    static Type Invalid() noexcept { return nullptr; }
    static bool IsValid(Type c) noexcept { return c != nullptr; }
    static void Close(Type c) noexcept { Api().CertFreeCertificateContext(c); }
};
using UniqueCertificateContext = UniqueHandle<CertificateContextTraits>;

// The verified signer's certificate of the file's only certificate entry;
// empty when anything on the way fails.
UniqueCertificateContext VerifiedSigner(const Text& fileName) {
    AuthenticodeFunctions& api = Api();
    if (!api.SignerLookupBound()) return {};
    const UniqueKernelHandle file(::CreateFileW(W(fileName), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_RANDOM_ACCESS, nullptr));
    if (!file) return {};

    DWORD count = 0;
    if (!api.ImageEnumerateCertificates(file.Get(), kCertificateSectionAny, &count, nullptr, 0) || count != 1)
        return {};
    CertificateEntry header{0, kCertificateRevision, 0, {}};
    if (!api.ImageGetCertificateHeader(file.Get(), 0, &header) || header.dwLength <= kEntryHeaderSize) return {};
    // An entry cannot be longer than the file that holds it.
    LARGE_INTEGER fileSize{};
    if (!::GetFileSizeEx(file.Get(), &fileSize) || header.dwLength > static_cast<ULONGLONG>(fileSize.QuadPart))
        return {};

    // The whole entry, header included, with room to spare.
    DWORD size = header.dwLength + 12;
    std::vector<std::byte> buffer(size);
    auto* entry = reinterpret_cast<CertificateEntry*>(buffer.data());
    *entry = header;
    if (!api.ImageGetCertificateData(file.Get(), 0, entry, &size)) return {};
    const DWORD length = entry->dwLength;
    if (length <= kEntryHeaderSize || length > buffer.size()) return {};

    SignatureParameters parameters{sizeof(SignatureParameters), kMessageEncoding, 0, nullptr, nullptr};
    UniqueCertificateContext signer;
    if (!api.CryptVerifyMessageSignature(&parameters, 0, reinterpret_cast<const BYTE*>(buffer.data()) + kEntryHeaderSize,
                                         length - kEntryHeaderSize, nullptr, nullptr, signer.Put()))
        return {};
    return signer;
}

}  // namespace

bool IsFileSigned(const Text& fileName) {
    AuthenticodeFunctions& api = Api();
    if (!api.WinVerifyTrust) return false;
    TrustFileInfo file{sizeof(TrustFileInfo), W(fileName), nullptr, nullptr};
    TrustData data{};
    data.cbStruct = sizeof(TrustData);
    data.dwUIChoice = kUiNone;
    data.fdwRevocationChecks = kRevokeWholeChain;
    data.dwUnionChoice = kChoiceFile;
    data.pFile = &file;
    data.dwProvFlags = kRevocationCheckChain;
    GUID action = kGenericVerifyV2;
    return api.WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data) == 0;
}

bool GetFileSigner(const Text& fileName, Text& signerName) {
    const UniqueCertificateContext signer = VerifiedSigner(fileName);
    if (!signer) return false;
    AuthenticodeFunctions& api = Api();
    const DWORD length = api.CertGetNameStringW(signer.Get(), kNameSimpleDisplay, 0, nullptr, nullptr, 0);
    if (length == 0) return false;
    std::vector<wchar_t> name(length);
    const DWORD written = api.CertGetNameStringW(signer.Get(), kNameSimpleDisplay, 0, nullptr, name.data(), length);
    if (written == 0) return false;
    // The length counts the terminating zero.
    signerName = FromW(name.data());
    return true;
}

bool IsFileSignedBy(const Text& fileName, const Text& signerName) {
    Text name;
    return GetFileSigner(fileName, name) && name == signerName;
}

}  // namespace qiv
