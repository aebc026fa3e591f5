/*
 * Turns key text into a stored setting and back. Storing masks the text into chunks, encodes them
 * as hex lines under a header, protects the result and writes it. Reading is split in two:
 * readStoredKeySettingIfSet fetches the bytes, and keyTextFromStoredSetting undoes the steps in
 * reverse order. Both store functions share prepareSetting and differ in whether an existing
 * setting is replaced.
 */
#include "settings/signing_key_store.h"

#include "core/text/base64.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/secret_protect.h"
#include "settings/masked_key_text.h"

namespace tavelo {
namespace {

// The setting is about 200 bytes (a DPAPI blob on Windows a few hundred).
constexpr std::size_t kMaxKeySettingBytes = 4096;

// decodeChunks compares this text exactly, so changing it makes settings already stored read as
// damaged.
constexpr std::string_view kHeader = "tavelo-signing-key v1";

// One header line, then one line of hexadecimal digits per masked chunk.
std::string encodeChunks(const std::vector<std::string>& chunks) {
  std::string out(kHeader);
  out.push_back('\n');
  for (const auto& chunk : chunks) {
    // A masked byte can itself be a line break ('A' XOR 'K' is 0x0A); hex keeps it apart from the
    // breaks between chunks.
    out += hexLower(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    out.push_back('\n');
  }
  return out;
}

// Takes lowercase digits only, as hexLower writes them; -1 marks any other character.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

Result<std::vector<std::string>> decodeChunks(std::string_view text, const std::string& path) {
  const Error damaged = fail("签名密钥设置已损坏（" + path +
                             "）。请运行 tavelo-key generate --force 重新生成，或用 tavelo-key "
                             "import --force 重新导入。");
  if (text.substr(0, kHeader.size()) != kHeader) return damaged;
  text.remove_prefix(kHeader.size());
  std::vector<std::string> chunks;
  while (!text.empty()) {
    // The rest must begin with a line break on each pass, so a header ending in "v12" passes the
    // prefix comparison but is refused here.
    if (text.front() != '\n') return damaged;
    text.remove_prefix(1);
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    // The line break stays at the front of the rest, ready for the next pass's check.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end);
    // The break that encodeChunks writes after the last chunk ends up here as an empty line.
    if (line.empty()) continue;
    if (line.size() % 2 != 0) return damaged;
    std::string chunk;
    for (std::size_t i = 0; i < line.size(); i += 2) {
      const int hi = hexValue(line[i]), lo = hexValue(line[i + 1]);
      if (hi < 0 || lo < 0) return damaged;
      // "4b" gives 4 * 16 + 11 = 75, the byte 0x4B.
      chunk.push_back(static_cast<char>(hi * 16 + lo));
    }
    chunks.push_back(std::move(chunk));
  }
  if (chunks.empty()) return damaged;
  return chunks;
}

}  // namespace

Result<std::string> signingKeyPath() {
  auto dir = platform::userConfigDir();
  if (!dir.ok()) return dir.error();
  return platform::joinPath({*dir, "tavelokeyboard", "signing-key"});
}

Result<std::optional<StoredKeySetting>> readStoredKeySettingIfSet() {
  auto path = signingKeyPath();
  if (!path.ok()) return path.error();
  auto stored = platform::readPrivateFileIfExists(*path, kMaxKeySettingBytes);
  if (!stored.ok()) return stored.error();
  if (!stored->has_value()) return std::optional<StoredKeySetting>();
  return std::optional<StoredKeySetting>(StoredKeySetting{*path, std::move(**stored)});
}

Result<std::string> keyTextFromStoredSetting(const StoredKeySetting& setting) {
  auto plain = platform::unprotectSecret(setting.bytes);
  if (!plain.ok()) return plain.error();
  auto chunks = decodeChunks(*plain, setting.path);
  // Wiped before the result is checked, so the unprotected text is cleared when decoding fails
  // too.
  crypto::wipe(*plain);
  if (!chunks.ok()) return chunks.error();
  std::string text = unmaskKeyChunks(*chunks);
  // The mask is fixed, so the chunks reveal as much as the key text; the returned text itself is
  // left for the caller to wipe.
  for (auto& chunk : *chunks) crypto::wipe(chunk);
  return text;
}

Error keySettingMissing() {
  auto path = signingKeyPath();
  // A path that cannot be worked out shows as "?", so the user still learns which command to run.
  return fail("未找到签名密钥设置（" + (path.ok() ? *path : std::string("?")) +
              "）。请先运行 tavelo-key generate 生成签名密钥，并把它打印的公钥交给手机端。");
}

// Uses the same checked read as readStoredKeySettingIfSet, so a refused file is an error and not
// false. Nothing is decoded: true says a setting is there, not that it is usable.
Result<bool> signingKeyExists() {
  auto path = signingKeyPath();
  if (!path.ok()) return path.error();
  auto stored = platform::readPrivateFileIfExists(*path, kMaxKeySettingBytes);
  if (!stored.ok()) return stored.error();
  return stored->has_value();
}

namespace {

struct PreparedSetting {
  std::string path;
  std::string content;  // masked and protected, ready to write
};

// A failure of the file system while storing: the system's own words stay as the technical
// line under what the user can do about it.
Error cannotStore(const std::string& path, const Error& cause) {
  return cause.withFirstPart("无法保存签名密钥到 " + path +
                             "。请确认它所在的文件夹存在、属于你并且可以写入，磁盘也还有空间，"
                             "然后再试一次。");
}

// The setting's path and protected content, with its folder made owner-only.
Result<PreparedSetting> prepareSetting(std::string_view keyText) {
  auto path = signingKeyPath();
  if (!path.ok()) return path.error();
  // Protecting comes before any folder is touched, so a failure here leaves the disk's folders as
  // they were.
  auto stored = platform::protectSecret(encodeChunks(maskKeyText(keyText)));
  if (!stored.ok()) return stored.error();
  const std::string folder = platform::parentPath(*path);
  if (auto err = platform::makeDirs(folder, 0700)) return cannotStore(*path, err);
  // An existing folder keeps its mode, and the key's reader refuses one open to others.
  if (auto err = platform::makeFolderPrivate(folder))
    return fail("无法保存签名密钥：" + err.message());
  return PreparedSetting{std::move(*path), std::move(*stored)};
}

}  // namespace

Error storeKeyText(std::string_view keyText) {
  auto setting = prepareSetting(keyText);
  if (!setting.ok()) return setting.error();
  if (auto err = platform::writeFileAtomic(setting->path, setting->content, 0600)) {
    return cannotStore(setting->path, err);
  }
  return {};
}

Result<bool> storeNewKeyText(std::string_view keyText) {
  auto setting = prepareSetting(keyText);
  if (!setting.ok()) return setting.error();
  // The write itself finds out whether a setting exists, which leaves no gap between a check and
  // the write for another program to slip into.
  auto written = platform::writeFileExclusive(setting->path, setting->content, 0600);
  if (!written.ok()) return cannotStore(setting->path, written.error());
  return written;
}

Error removeSigningKey() {
  auto path = signingKeyPath();
  if (!path.ok()) return path.error();
  return platform::removeFile(*path);
}

}  // namespace tavelo
