#include "key_commands.h"

#include <string>
#include <variant>

#include "core/text/base64.h"
#include "core/text/utf8.h"
#include "devicelink/signing_key.h"
#include "platform/files.h"
#include "settings/signing_key_store.h"

namespace tavelo::keytool {
namespace {

std::string publicKeyText(const SigningKey& key) {
  const auto& q = key.publicPoint();
  return base64Encode(q) + "\n" + crypto::publicKeyPem(q);
}

Error keyExists() {
  auto path = signingKeyPath();
  return fail("签名密钥设置已存在（" + (path.ok() ? *path : std::string("?")) +
              "），未做修改。如需替换，请加上 --force；替换后要把新公钥交给手机端。");
}

// An existing setting is only replaced on purpose: the phone holds its public half. The early
// look spares a new key and names an unreadable setting; the store itself decides a race.
Error refuseOverwrite(bool force) {
  if (force) return {};
  auto exists = signingKeyExists();
  if (!exists.ok()) return exists.error();
  return *exists ? keyExists() : Error();
}

// True once stored; false when, without force, another run stored its key first.
Result<bool> storeText(std::string_view text, bool force) {
  if (!force) return storeNewKeyText(text);
  if (auto err = storeKeyText(text)) return err;
  return true;
}

Result<std::string> store(const SigningKey& key, bool force) {
  auto scalar = key.scalar();
  std::string text = base64Encode(scalar);
  crypto::wipe(scalar);
  auto stored = storeText(text, force);
  crypto::wipe(text);
  if (!stored.ok()) return stored.error();
  if (!*stored) return keyExists();  // another run stored its key a moment earlier
  return publicKeyText(key);
}

constexpr std::string_view kWhatAKeyIs =
    "。签名密钥是 32 字节私钥的 base64，共 44 个字符；已经配对的电脑可以用 tavelo-key export "
    "FILE 把它导出。";

// The public half (the first line or the PEM block of `tavelo-key public`) pasted where the
// private key belongs.
bool looksLikePublicKey(std::string_view text) {
  if (text.find("PUBLIC KEY-----") != std::string_view::npos) return true;
  std::string_view line = text.substr(0, text.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  auto point = base64Decode(line);
  if (!point.ok()) return false;
  const bool isPoint = point->size() == 65 && (*point)[0] == 0x04;
  crypto::wipe(*point);  // a private key's line decodes too
  return isPoint;
}

// A character the base64 decoder stopped at, named so that an invisible one can be seen. A
// base64 character itself is not shown: it may be part of the key.
std::string describeCharacter(std::string_view text, std::size_t at) {
  const auto c = decodeUtf8At(text, at);
  switch (c.cp) {
    case '\n':
      return "（换行）";
    case '\r':
      return "（回车）";
    case '\t':
      return "（制表符）";
    case ' ':
      return "（空格）";
    case 0x3000:
      return "（全角空格）";
    case '=':
      return "（=）";
    default:
      break;
  }
  const bool base64Letter = (c.cp >= 'A' && c.cp <= 'Z') || (c.cp >= 'a' && c.cp <= 'z') ||
                            (c.cp >= '0' && c.cp <= '9') || c.cp == '+' || c.cp == '/';
  if (base64Letter) return "";
  return "（“" + singleLineSafe(text.substr(at, c.len)) + "”）";
}

// Input that is no key is worded as the input's fault, in the tool's words: nothing stored is
// involved yet, and the decoder's own (English) reason stays out. Positions count the
// characters of the input as given, white space around the key included.
Result<SigningKey> keyFromInput(std::string_view input) {
  const std::string_view keyText = trimWhiteSpace(input);
  const std::string head = "输入的不是签名密钥：";
  if (keyText.empty()) return fail(head + "输入是空的" + std::string(kWhatAKeyIs));
  if (looksLikePublicKey(keyText)) {
    return fail(head +
                "这是公钥（tavelo-key public 打印的那种），import 需要的是私钥。请在已经配对的"
                "电脑上运行 tavelo-key export FILE，把 FILE 复制到这台电脑，再运行 tavelo-key "
                "import < FILE。");
  }
  auto decoded = decodeKeyText(keyText);
  if (const auto* fault = std::get_if<KeyTextFault>(&decoded)) {
    switch (fault->kind) {
      case KeyTextFault::Kind::NotBase64: {
        const std::size_t at =
            static_cast<std::size_t>(keyText.data() - input.data()) + fault->faultAt;
        const std::size_t before = countCodePoints(input.substr(0, at));
        const std::string where =
            fault->faultAt < keyText.size()
                ? "第 " + std::to_string(before + 1) + " 个字符" + describeCharacter(input, at)
                : "第 " + std::to_string(before) + " 个字符之后缺少字符或结尾的 =";
        return fail(head + "不是 base64：" + where + std::string(kWhatAKeyIs));
      }
      case KeyTextFault::Kind::WrongLength:
        return fail(head + "解码后是 " + std::to_string(fault->decodedBytes) +
                    " 字节，应该是 32 字节" + std::string(kWhatAKeyIs));
      case KeyTextFault::Kind::InvalidScalar:
        return fail(head + "这 32 字节不是有效的 P-256 私钥。");
    }
  }
  auto& d = std::get<crypto::Scalar>(decoded);
  auto key = SigningKey::fromScalar(d);
  crypto::wipe(d);
  if (!key.ok()) {
    // The scalar was checked: only the crypto library itself can fail here.
    return key.error().withFirstPart("无法使用这个私钥：加密库出错，请再试一次。");
  }
  return key;
}

}  // namespace

Result<std::string> generateKey(bool force) {
  if (auto err = refuseOverwrite(force)) return err;
  auto key = SigningKey::generate();
  if (!key.ok()) return key.error();
  return store(*key, force);
}

Result<std::string> importKey(std::string_view keyText, bool force) {
  // The input is judged first: what is wrong with it is the user's to fix, whatever is stored.
  auto key = keyFromInput(keyText);
  if (!key.ok()) return key.error();
  if (auto err = refuseOverwrite(force)) return err;
  return store(*key, force);
}

Result<std::string> storedPublicKey() {
  auto key = desktopPrivateKey();
  if (!key.ok()) return key.error();
  return publicKeyText(*key);
}

Result<std::string> storedPublicKeyLine() {
  auto key = desktopPrivateKey();
  if (!key.ok()) return key.error();
  return base64Encode(key->publicPoint());
}

Error exportKey(const std::string& path) {
  auto key = desktopPrivateKey();
  if (!key.ok()) return key.error();
  auto scalar = key->scalar();
  std::string text = base64Encode(scalar) + "\n";
  crypto::wipe(scalar);
  auto written = platform::writeNewPrivateFile(path, text);
  crypto::wipe(text);
  if (!written.ok()) {
    return written.error().withFirstPart(
        "无法写入 " + path + "。请确认它所在的文件夹存在并且你可以在里面新建文件，然后再试一次。");
  }
  if (!*written) {
    return fail(path + " 已经存在，未做修改。导出只写入新文件：请换一个文件名，或先删除它。");
  }
  return {};
}

Result<bool> removeKey() {
  // A setting that cannot be read (a folder in its place, say) is still removed if it can be.
  auto exists = signingKeyExists();
  if (exists.ok() && !*exists) return false;
  if (auto err = removeSigningKey()) return err;
  return true;
}

}  // namespace tavelo::keytool
