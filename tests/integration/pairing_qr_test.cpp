// The public key's QR code read back from real pixels with zbarimg, in both forms tavelo-key
// writes: the SVG file (rasterised by rsvg-convert) and the half blocks for a terminal; and
// what tavelo-key says when a terminal is too narrow for the code or the file cannot be written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "page/qr_svg.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

extern char** environ;

namespace tavelo::testing {
namespace {

struct Shell {
  int status = -1;
  std::string out;
};

Shell shell(const std::string& command) {
  Shell r;
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return r;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) r.out.append(buf, n);
  r.status = ::pclose(pipe);
  return r;
}

// What zbarimg reads in the image: the decoded text of its one code.
std::string decodeImage(const std::string& path) {
  const auto r = shell("zbarimg --quiet --raw '" + path + "' 2>/dev/null");
  EXPECT_EQ(r.status, 0) << "zbarimg found no code in " << path << ": " << r.out;
  std::string text = r.out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string publicKeyLine() {
  const auto r = runTool({"tavelo-key", "public"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::string line = r.out.substr(0, r.out.find('\n'));
  EXPECT_EQ(line.size(), 88u) << r.out;
  return line;
}

TEST(PublicKeyQr, SvgFileDecodesToThePublicKeyLine) {
  TempProfile profile;
  profile.installNewKey();
  const std::string svg = profile.root() + "/key.svg";
  const auto written = runTool({"tavelo-key", "public", "--svg", svg});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  EXPECT_TRUE(written.out.empty()) << written.out;
  EXPECT_EQ(written.err, "公钥二维码已写入 " + svg + "。\n");

  const std::string png = profile.root() + "/key.png";
  const auto raster = shell("rsvg-convert --output '" + png + "' '" + svg + "' 2>&1");
  ASSERT_EQ(raster.status, 0) << raster.out;
  EXPECT_EQ(decodeImage(png), publicKeyLine());
}

TEST(PublicKeyQr, SvgWriteFailuresNameTheFileAndTheReason) {
  TempProfile profile;
  profile.installNewKey();
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {profile.root() + "/missing/key.svg", "No such file or directory"},
      {profile.root(), "Is a directory"},
      // Every write fails: a device is written in place and never removed.
      {"/dev/full", "No space left on device"},
  };
  struct stat devFull {};
  const bool haveDevFull = ::stat("/dev/full", &devFull) == 0 && S_ISCHR(devFull.st_mode);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (c.path == "/dev/full" && !haveDevFull) continue;
    const auto r = runTool({"tavelo-key", "public", "--svg", c.path});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_EQ(r.err, "tavelo-key: 无法写入 " + c.path + "：" + c.reason + "\n");
  }
  EXPECT_FALSE(std::filesystem::exists(profile.root() + "/missing"));
  struct stat after {};
  if (haveDevFull) {
    EXPECT_TRUE(::stat("/dev/full", &after) == 0 && S_ISCHR(after.st_mode)) << "/dev/full is gone";
  }
}

// The terminal lines back into modules: a full block is two dark modules, the upper and lower
// half blocks one each. Each line must be wrapped in black-on-white and a reset.
std::vector<std::vector<bool>> parseHalfBlocks(const std::string& out) {
  const std::string open = "\x1b[30;107m", close = "\x1b[0m";
  std::vector<std::vector<bool>> rows;
  std::size_t pos = 0;
  while (pos < out.size()) {
    const auto eol = out.find('\n', pos);
    EXPECT_NE(eol, std::string::npos) << "last line unterminated";
    if (eol == std::string::npos) break;
    std::string line = out.substr(pos, eol - pos);
    pos = eol + 1;
    EXPECT_TRUE(line.starts_with(open) && line.ends_with(close)) << "colours not forced: " << line;
    if (!line.starts_with(open) || !line.ends_with(close)) continue;
    line = line.substr(open.size(), line.size() - open.size() - close.size());
    std::vector<bool> top, bottom;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == ' ') {
        top.push_back(false), bottom.push_back(false), ++i;
        continue;
      }
      const std::string glyph = line.substr(i, 3);
      i += 3;
      if (glyph == "█") {
        top.push_back(true), bottom.push_back(true);
      } else if (glyph == "▀") {
        top.push_back(true), bottom.push_back(false);
      } else if (glyph == "▄") {
        top.push_back(false), bottom.push_back(true);
      } else {
        ADD_FAILURE() << "unexpected cell in " << line;
        return {};
      }
    }
    rows.push_back(top);
    rows.push_back(bottom);
  }
  return rows;
}

// A binary PGM, eight pixels per module: small enough to write by hand, and zbarimg reads it.
void writePgm(const std::string& path, const std::vector<std::vector<bool>>& rows) {
  constexpr int kScale = 8;
  const int height = static_cast<int>(rows.size()), width = static_cast<int>(rows[0].size());
  std::string pixels =
      "P5\n" + std::to_string(width * kScale) + " " + std::to_string(height * kScale) + "\n255\n";
  for (const auto& row : rows) {
    for (int k = 0; k < kScale; ++k) {
      for (const bool dark : row) pixels.append(kScale, dark ? '\0' : '\xff');
    }
  }
  writeWholeFile(path, pixels);
}

TEST(PublicKeyQr, TerminalHalfBlocksDecodeToThePublicKeyLine) {
  TempProfile profile;
  profile.installNewKey();
  const auto r = runTool({"tavelo-key", "public", "--qr"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string line = publicKeyLine();
  ASSERT_TRUE(r.out.ends_with("\x1b[0m\n" + line + "\n")) << "no key text under the code:\n"
                                                          << r.out;
  auto rows = parseHalfBlocks(r.out.substr(0, r.out.size() - line.size() - 1));
  ASSERT_FALSE(rows.empty()) << r.out;
  // An odd number of module rows leaves the last line's lower half light.
  for (const bool dark : rows.back()) ASSERT_FALSE(dark);
  if (rows.size() == rows[0].size() + 1) rows.pop_back();
  ASSERT_EQ(rows.size(), rows[0].size()) << "not square";
  for (const auto& row : rows) ASSERT_EQ(row.size(), rows[0].size());

  auto matrix = encodeQr(line);
  ASSERT_TRUE(matrix.ok()) << matrix.error().message();
  ASSERT_EQ(static_cast<int>(rows.size()), matrix->size + 2 * kQrQuietZone);
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    for (int x = 0; x < static_cast<int>(rows.size()); ++x) {
      ASSERT_EQ(rows[y][x], matrix->at(x - kQrQuietZone, y - kQrQuietZone))
          << "module " << x << "," << y;
    }
  }
  const std::string pgm = profile.root() + "/terminal.pgm";
  writePgm(pgm, rows);
  EXPECT_EQ(decodeImage(pgm), line);
}

struct TerminalRun {
  int exitCode = -1;
  std::string screen;  // what reached the terminal, with its "\r\n" turned back into "\n"
  std::string err;
};

// Runs a tool with standard output on a pseudo terminal of the given width, as a person at a
// terminal of that size would; standard error goes to a file, to keep the two apart.
TerminalRun runInTerminal(const std::vector<std::string>& args, int columns) {
  TerminalRun run;
  const std::string dir = makeTempDir("tavelo-pty");
  winsize size{};
  size.ws_row = 60;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return run;
  }
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);

  const std::string program = std::string(TAVELO_TOOLS_DIR) + "/" + args[0];
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (std::size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_addopen(&actions, 2, (dir + "/err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // Once the tool holds the only slave end, reading the master ends (EIO) when it exits.
  ::close(slave);
  if (rc != 0) {
    ::close(master);
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(rc);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + kToolHangGuard;
  char buf[4096];
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      run.screen.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(master);
  run.exitCode = waitForExit(pid, kToolHangGuard);
  run.err = readWholeFile(dir + "/err");
  for (auto at = run.screen.find("\r\n"); at != std::string::npos;
       at = run.screen.find("\r\n", at)) {
    run.screen.erase(at, 1);
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return run;
}

// A code wider than the terminal would wrap and not scan: the tool says how wide the terminal
// must be instead. At that width and wider the code is drawn, the key text under it.
TEST(PublicKeyQr, InATerminalTheCodeIsDrawnOnlyWhereItFits) {
  TempProfile profile;
  profile.installNewKey();
  const std::string line = publicKeyLine();
  auto matrix = encodeQr(line);
  ASSERT_TRUE(matrix.ok()) << matrix.error().message();
  const int needed = matrix->size + 2 * kQrQuietZone;
  ASSERT_GT(needed, 40);

  for (const int columns : {40, needed - 1, needed, 200}) {
    SCOPED_TRACE(columns);
    const auto r = runInTerminal({"tavelo-key", "public", "--qr"}, columns);
    if (columns < needed) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(r.screen.empty()) << r.screen;
      const std::string says = "终端只有 " + std::to_string(columns) + " 列宽，二维码需要至少 " +
                               std::to_string(needed) + " 列";
      EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_TRUE(r.screen.ends_with("\x1b[0m\n" + line + "\n")) << r.screen;
    const auto rows = parseHalfBlocks(r.screen.substr(0, r.screen.size() - line.size() - 1));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(static_cast<int>(rows[0].size()), needed);
    EXPECT_EQ(static_cast<int>(rows.size()), needed + needed % 2);
  }
}

TEST(PublicKeyQr, WithoutAKeyOrAFileItFailsClearly) {
  TempProfile profile;
  const auto noKey = runTool({"tavelo-key", "public", "--qr"});
  EXPECT_EQ(noKey.exitCode, 1);
  EXPECT_TRUE(noKey.out.empty());
  EXPECT_NE(noKey.err.find("tavelo-key generate"), std::string::npos) << noKey.err;

  for (const auto& args : std::vector<std::vector<std::string>>{
           {"tavelo-key", "public", "--svg"},
           {"tavelo-key", "generate", "--qr"},
       }) {
    const auto r = runTool(args);
    EXPECT_EQ(r.exitCode, 2) << r.err;
    EXPECT_NE(r.err.find("\n用法："), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tavelo::testing
