/*
 * Checks an update installer's Authenticode signature and starts it, and separately reads the
 * Windows version from the registry. Launching first has WinVerifyTrust judge the file, then takes
 * the signer's certificate out of the state that call left behind and compares its thumbprint with
 * the pinned one. That state lives only between the verify call and the close call, so the
 * thumbprint has to be taken in between.
 */
#include <windows.h>
#include <softpub.h>
#include <wintrust.h>

#include <string>

#include "core/path_utf8.h"
#include "os/crypto.h"
#include "os/installer.h"
#include "os/signer_pin.h"
#include "host/windows/wide_text.h"

// The publisher certificate update installers must be signed with; the build
// setting OZ_UPDATE_SIGNER_SHA256 fills it in. Empty: no installer is trusted.
#ifndef OZ_UPDATE_SIGNER_SHA256
#define OZ_UPDATE_SIGNER_SHA256 ""
#endif

namespace ozmir::os {
// The text and path conversions are shared with host/, the layer below.
using host::toWide;
using host::fromWide;
using host::lastErrorText;
namespace {

std::string describeTrustFailure(LONG rc) {
  switch (static_cast<HRESULT>(rc)) {
    case TRUST_E_NOSIGNATURE: return "installer is not signed";
    case TRUST_E_BAD_DIGEST: return "installer was changed after it was signed";
    case CERT_E_UNTRUSTEDROOT: return "installer is signed by a certificate that chains to an untrusted root";
    case CERT_E_EXPIRED: return "installer's signing certificate has expired";
    case CERT_E_REVOKED: return "installer's signing certificate has been revoked";
    // The failure codes are negative as a LONG; the unsigned cast prints the usual eight hex
    // digits instead of a minus sign.
    default: return fmt::format("installer signature does not verify (code 0x{:08X})", static_cast<unsigned long>(rc));
  }
}

// The SHA-256 thumbprint of the certificate that signed the file, read from
// the state WinVerifyTrust built while verifying.
Result<std::string> signerThumbprint(HANDLE state) {
  // Each lookup may give null, which is carried down to the one test below. Index 0 picks the
  // first signer, and in its chain the signing certificate itself, not an issuer.
  CRYPT_PROVIDER_DATA* prov = WTHelperProvDataFromStateData(state);
  CRYPT_PROVIDER_SGNR* signer = prov ? WTHelperGetProvSignerFromChain(prov, 0, FALSE, 0) : nullptr;
  CRYPT_PROVIDER_CERT* cert = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
  if (!cert || !cert->pCert || !cert->pCert->pbCertEncoded)
    return fail("installer signature names no signer certificate");
  // The hash covers the whole DER encoding, which is how a certificate thumbprint is formed; the
  // result is 64 lowercase hex digits.
  std::string_view der(reinterpret_cast<const char*>(cert->pCert->pbCertEncoded), cert->pCert->cbCertEncoded);
  return crypto::hexLower(crypto::sha256(der));
}

// Gives 0 for a missing value or one of another type, so callers can't tell these from a stored 0.
DWORD readDword(HKEY key, const wchar_t* name) {
  DWORD value = 0, size = sizeof value, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return 0;
  return value;
}

// Gives an empty string for a value that is missing, of another type or too long for the buffer.
std::wstring readText(HKEY key, const wchar_t* name) {
  wchar_t buf[256];
  DWORD size = sizeof buf, type = 0;
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return {};
  // The size in bytes normally counts the terminator: "19045" arrives as 12 bytes, 6 characters.
  // Going through c_str() cuts the text at the first null, leaving 5, and the explicit length
  // covers a value stored without one.
  return std::wstring(buf, size / sizeof(wchar_t)).c_str();
}

}  // namespace

SystemVersion windowsVersionNumbers() {
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return {};
  SystemVersion v;
  v.major = static_cast<int>(readDword(key, L"CurrentMajorVersionNumber"));
  v.minor = static_cast<int>(readDword(key, L"CurrentMinorVersionNumber"));
  std::wstring build = readText(key, L"CurrentBuildNumber");
  bool digits = !build.empty();
  for (wchar_t c : build) digits = digits && c >= L'0' && c <= L'9';
  v.build = digits ? std::stoi(build) : 0;
  // Systems before Windows 10 lack the two numeric values, so major reads as 0 and the text is
  // parsed instead: "6.3" gives 6 and 3.
  if (v.major == 0) {
    std::wstring cur = readText(key, L"CurrentVersion");
    int a = 0, b = 0;
    if (swscanf(cur.c_str(), L"%d.%d", &a, &b) >= 1) {
      v.major = a;
      v.minor = b;
    }
  }
  RegCloseKey(key);
  return v;
}

// Authenticode: the signature verifies and chains to a trusted root, and the
// signer is the pinned publisher certificate.
Status verifyInstallerSignature(const std::filesystem::path& installer, std::string_view pinnedSigner) {
  // Kept in a variable because info points into its buffer during both WinVerifyTrust calls.
  std::wstring path = installer.wstring();
  WINTRUST_FILE_INFO info{};
  info.cbStruct = sizeof info;
  info.pcwszFilePath = path.c_str();
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &info;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  LONG rc = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
  Status verdict = rc == ERROR_SUCCESS ? Status{} : Status{fail(describeTrustFailure(rc))};
  if (verdict) {
    auto thumbprint = signerThumbprint(data.hWVTStateData);
    verdict = thumbprint ? checkPinnedSigner(*thumbprint, pinnedSigner) : Status{std::unexpected(thumbprint.error())};
  }
  // Frees the state allocated by the verify call, and runs after a failed verification too. The
  // verdict is complete by now and needs nothing from that state.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
  if (!verdict) return wrapErr(fmt::format("refusing to start update installer {}", core::pathToUtf8(installer.filename())),
                               verdict.error());
  return {};
}

Status launchSignedInstaller(const std::filesystem::path& installer, const std::vector<std::string>& args) {
  OZ_CHECK(verifyInstallerSignature(installer, OZ_UPDATE_SIGNER_SHA256));
  // The path is quoted, but the arguments are joined as they stand: one containing a space must
  // arrive already quoted.
  std::wstring cmd = L"\"" + installer.wstring() + L"\"";
  for (const auto& a : args) cmd += L" " + toWide(a);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(installer.wstring().c_str(), cmd.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &si, &pi))
    return fail("CreateProcess failed with code " + std::to_string(GetLastError()));
  // Closing the handles does not end the installer; it runs on and nobody here waits for its exit
  // code.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return {};
}

}  // namespace ozmir::os
