#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/common/file_refusal.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/random.h"
#include "platform/windows/win_text.h"

namespace tavelo::platform {
namespace {

Error lastError(const char* op, const std::string& path, DWORD code = GetLastError()) {
  return fail(std::string(op) + " " + path + ": " + win::systemMessage(code));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  bool close() {
    if (!valid()) return true;
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// A name no other writer in this or another process picks at the same time.
std::string temporaryName(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  std::uint8_t salt[4] = {};
  (void)randomBytes(salt, sizeof salt);  // only lowers the chance of a clash; CREATE_NEW decides
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".tmp-%lu-%u-%02x%02x%02x%02x",
                static_cast<unsigned long>(GetCurrentProcessId()), counter.fetch_add(1), salt[0],
                salt[1], salt[2], salt[3]);
  return path + suffix;
}

bool isFolder(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isSharingConflict(DWORD code) {
  return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
         code == ERROR_LOCK_VIOLATION;
}

}  // namespace

Error makeDirs(const std::string& path, unsigned /*mode: Windows keeps its own ACLs*/) {
  const std::wstring wpath = win::wide(path);
  const DWORD attributes = GetFileAttributesW(wpath.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return fail("mkdir " + path + ": not a directory");
  }
  const std::string parent = parentPath(path);
  if (parent != path && parent != ".") {
    if (auto err = makeDirs(parent, 0700)) return err;
  }
  if (!CreateDirectoryW(wpath.c_str(), nullptr)) {
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) return lastError("mkdir", path, code);
  }
  return {};
}

namespace {

// Writes the whole data, flushes and closes the file. On a failure the file named `created`
// is removed again; the error names `path`, the file the caller is making.
Error fillAndClose(Handle& file, const std::wstring& created, const std::string& path,
                   std::string_view data) {
  auto abandon = [&](const char* op, DWORD code) {
    file.close();
    DeleteFileW(created.c_str());
    return lastError(op, path, code);
  };
  std::size_t written = 0;
  while (written < data.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - written, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(file.get(), data.data() + written, chunk, &n, nullptr)) {
      return abandon("write", GetLastError());
    }
    written += n;
  }
  if (!FlushFileBuffers(file.get())) return abandon("sync", GetLastError());
  if (!file.close()) return abandon("close", GetLastError());
  return {};
}

// A temporary file beside path holding the whole data, flushed; its name goes to tmp.
Error writeTemporary(const std::string& path, std::string_view data, std::string& tmp) {
  tmp = temporaryName(path);
  const std::wstring wtmp = win::wide(tmp);
  Handle file(CreateFileW(wtmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return lastError("create", tmp);
  return fillAndClose(file, wtmp, path, data);
}

}  // namespace

Error writeFileAtomic(const std::string& path, std::string_view data, unsigned /*mode*/) {
  std::string tmp;
  if (auto err = writeTemporary(path, data, tmp)) return err;
  const std::wstring wtmp = win::wide(tmp);

  const std::wstring wpath = win::wide(path);
  // Replacing a file that another writer is replacing at the same moment can be refused for
  // a short while; the last rename still wins, as on POSIX.
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(wtmp.c_str(), wpath.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return {};
    }
    const DWORD code = GetLastError();
    // A folder in the file's place is taken away only when empty (RemoveDirectoryW refuses
    // one that holds anything); a junction there goes itself, never what it points at.
    if (code == ERROR_ACCESS_DENIED && attempt == 0 && isFolder(wpath) &&
        RemoveDirectoryW(wpath.c_str())) {
      continue;
    }
    if (!isSharingConflict(code) || attempt >= 50) {
      DeleteFileW(wtmp.c_str());
      return lastError("rename", path, code);
    }
    Sleep(10);
  }
}

Result<bool> writeFileExclusive(const std::string& path, std::string_view data, unsigned /*mode*/) {
  std::string tmp;
  if (auto err = writeTemporary(path, data, tmp)) return err;
  const std::wstring wtmp = win::wide(tmp);
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that is taken: the first wins.
  if (MoveFileExW(wtmp.c_str(), win::wide(path).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD code = GetLastError();
  DeleteFileW(wtmp.c_str());
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return false;
  return lastError("rename", path, code);
}

namespace {

// Security attributes whose access list grants the current user full access and nobody else,
// and that inherit nothing from the folder: what mode 0600 is on POSIX.
class UserOnlyAccess {
 public:
  Error build() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      return lastError("OpenProcessToken", "");
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.assign(size, 0);
    const bool gotUser =
        size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    const DWORD code = GetLastError();
    CloseHandle(token);
    if (!gotUser) return lastError("GetTokenInformation", "", code);
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid);
    acl_.assign(aclSize, 0);
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    if (!InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      return lastError("access list", "");
    }
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
    return {};
  }
  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  std::vector<BYTE> user_;  // TOKEN_USER, which the access list's SID points into
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace

Result<bool> writeNewPrivateFile(const std::string& path, std::string_view data) {
  UserOnlyAccess access;
  if (auto err = access.build()) return err;
  const std::wstring wpath = win::wide(path);
  // CREATE_NEW refuses whatever stands at path, a reparse point too.
  Handle file(CreateFileW(wpath.c_str(), GENERIC_WRITE, 0, access.attributes(), CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
        GetFileAttributesW(wpath.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return false;
    }
    return lastError("create", path, code);
  }
  if (auto err = fillAndClose(file, wpath, path, data)) return err;
  return true;
}

Result<std::optional<std::string>> readFileIfExists(const std::string& path) {
  // Shared for deletion too, so a writer can rename over the file while it is read.
  Handle file(CreateFileW(win::wide(path).c_str(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return std::optional<std::string>();
    }
    return lastError("open", path, code);
  }
  std::string content;
  char buf[65536];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return lastError("read", path);
    if (n == 0) break;
    content.append(buf, n);
  }
  return std::optional<std::string>(std::move(content));
}

Error removeFile(const std::string& path) {
  if (!DeleteFileW(win::wide(path).c_str())) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) {
      return lastError("remove", path, code);
    }
  }
  return {};
}

// With FILE_FLAG_OPEN_REPARSE_POINT a symbolic link or junction is opened itself rather than
// followed, and FILE_FLAG_BACKUP_SEMANTICS lets a folder open so that it is refused as what it is.
Result<std::optional<std::string>> readSmallFileIfExists(const std::string& path,
                                                         std::size_t maxBytes,
                                                         const FileWording& wording) {
  // Shared for deletion too, so a writer can rename over the file while it is read.
  Handle file(CreateFileW(
      win::wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD code = GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
      return std::optional<std::string>();
    }
    return lastError("open", path, code);
  }
  // A pipe or a device (a console, NUL) answers another type and could hold a read.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) {
    return refuseFile(FileRefusal::NotRegularFile, path, wording, maxBytes);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return lastError("stat", path);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    return refuseFile(FileRefusal::ReparsePoint, path, wording, maxBytes);
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    return refuseFile(FileRefusal::NotRegularFile, path, wording, maxBytes);
  }
  const std::uintmax_t size =
      (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size > maxBytes) return refuseFile(FileRefusal::TooLarge, path, wording, maxBytes, size);
  std::string content;
  char buf[4096];
  while (content.size() <= maxBytes) {
    DWORD n = 0;
    if (!ReadFile(file.get(), buf, sizeof buf, &n, nullptr)) return lastError("read", path);
    if (n == 0) break;
    content.append(buf, n);
  }
  if (content.size() > maxBytes) return refuseFile(FileRefusal::TooLarge, path, wording, maxBytes);
  return std::optional<std::string>(std::move(content));
}

Result<std::optional<std::string>> readPrivateFileIfExists(const std::string& path,
                                                           std::size_t maxBytes) {
  // The user's profile guards the file and DPAPI its content: the bounded read is all there is.
  return readSmallFileIfExists(path, maxBytes, kKeySettingWording);
}

Error makeFolderPrivate(const std::string& /*path: the profile's ACLs already apply*/) {
  return {};
}

}  // namespace tavelo::platform
