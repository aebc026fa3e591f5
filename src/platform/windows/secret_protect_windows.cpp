// The signing key setting is stored as a DPAPI blob bound to the current Windows user, so
// another account on the machine cannot read it even with access to the file.
#include <windows.h>
// windows.h first: dpapi.h needs its types.
#include <dpapi.h>

#include <string>

#include "platform/secret_protect.h"
#include "platform/windows/win_text.h"

namespace tavelo::platform {
namespace {

DATA_BLOB blobOf(std::string_view bytes) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return blob;
}

std::string takeBlob(DATA_BLOB& blob) {
  std::string bytes(reinterpret_cast<const char*>(blob.pbData), blob.cbData);
  SecureZeroMemory(blob.pbData, blob.cbData);
  LocalFree(blob.pbData);
  return bytes;
}

}  // namespace

Result<std::string> protectSecret(std::string_view plain) {
  DATA_BLOB in = blobOf(plain);
  DATA_BLOB out{};
  if (!CryptProtectData(&in, L"Tavelo signing key", nullptr, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return fail("保护签名密钥失败（DPAPI）：" + win::systemMessage(GetLastError()));
  }
  return takeBlob(out);
}

Result<std::string> unprotectSecret(std::string_view stored) {
  DATA_BLOB in = blobOf(stored);
  DATA_BLOB out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out)) {
    return fail("无法解密签名密钥设置（DPAPI）：" + win::systemMessage(GetLastError()) +
                "。它可能属于另一个 Windows 用户或另一台电脑，或已损坏；请在配对界面（窗口菜单"
                "“显示配对二维码…”）选择“重新创建密钥”，或运行 tavelo-key.exe generate --force，"
                "然后在手机上重新配对。");
  }
  return takeBlob(out);
}

}  // namespace tavelo::platform
