// The public key's QR code read back from real pixels with zbarimg, in both forms tavelo-key
// writes: the SVG file (rasterised by rsvg-convert) and the half blocks for a terminal, also as
// a real 80x24 terminal (tmux) shows them; and what tavelo-key says when a terminal is too
// small for the code or the file cannot be written.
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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "page/qr_svg.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

extern char** environ;

namespace tavelo::testing {
namespace {

// What a terminal shows: level L in the smallest version that holds the 88-character key line
// (version 5, 37 modules; version 4 holds 78 bytes at L), two light modules on every side.
constexpr int kTerminalQuietZone = 2;
constexpr int kTerminalCodeSize = 37;
const std::string kHint = "请用手机端扫描下面的二维码，导入本机公钥：\n";

// Sets (a value) or removes (nullopt) environment variables for a scope, then restores them.
class ScopedEnv {
 public:
  explicit ScopedEnv(std::vector<std::pair<std::string, std::optional<std::string>>> vars) {
    for (auto& [name, value] : vars) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      set(name, value);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) set(name, value);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  static void set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// No size from the environment: the tools' own terminal decides, or 80x24 without one.
ScopedEnv noSizeInEnvironment() {
  return ScopedEnv({{"COLUMNS", std::nullopt}, {"LINES", std::nullopt}});
}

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

// One terminal line's cells back into two rows of modules: a full block is two dark modules,
// the upper and lower half blocks one each, a space none. False at any other character.
bool halfBlockModules(const std::string& cells, std::vector<bool>& top, std::vector<bool>& bottom) {
  for (std::size_t i = 0; i < cells.size();) {
    if (cells[i] == ' ') {
      top.push_back(false), bottom.push_back(false), ++i;
      continue;
    }
    const std::string glyph = cells.substr(i, 3);
    i += 3;
    if (glyph == "█") {
      top.push_back(true), bottom.push_back(true);
    } else if (glyph == "▀") {
      top.push_back(true), bottom.push_back(false);
    } else if (glyph == "▄") {
      top.push_back(false), bottom.push_back(true);
    } else {
      ADD_FAILURE() << "unexpected cell in " << cells;
      return false;
    }
  }
  return true;
}

// The terminal lines back into modules. Each line must be wrapped in black-on-white and a reset.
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
    if (!halfBlockModules(line, top, bottom)) return {};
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

// Into a pipe, where 80x24 is assumed: the code fills all but the key line's two rows and the
// prompt's, so no hint goes above it.
TEST(PublicKeyQr, TerminalHalfBlocksDecodeToThePublicKeyLine) {
  TempProfile profile;
  profile.installNewKey();
  const auto env = noSizeInEnvironment();
  const auto r = runTool({"tavelo-key", "public", "--qr"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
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

  auto matrix = encodeQr(line, QrLevel::Low);
  ASSERT_TRUE(matrix.ok()) << matrix.error().message();
  ASSERT_EQ(matrix->size, kTerminalCodeSize);
  ASSERT_EQ(static_cast<int>(rows.size()), matrix->size + 2 * kTerminalQuietZone);
  for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
    for (int x = 0; x < static_cast<int>(rows.size()); ++x) {
      ASSERT_EQ(rows[y][x], matrix->at(x - kTerminalQuietZone, y - kTerminalQuietZone))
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

// Runs a tool with standard output on a pseudo terminal of the given size, as a person at a
// terminal of that size would; standard error goes to a file, to keep the two apart.
TerminalRun runInTerminal(const std::vector<std::string>& args, int columns, int rows) {
  TerminalRun run;
  const std::string dir = makeTempDir("tavelo-pty");
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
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

std::string refusal(int columns, int rows, int neededColumns, int neededRows) {
  return "tavelo-key: 终端只有 " + std::to_string(columns) + " 列、" + std::to_string(rows) +
         " 行，显示二维码和公钥需要至少 " + std::to_string(neededColumns) + " 列、" +
         std::to_string(neededRows) + " 行";
}

// The refusal names the size needed and the other ways to the key: its text and the SVG file.
void expectRefusal(const std::string& err, int columns, int rows, int neededRows) {
  EXPECT_TRUE(err.starts_with(refusal(columns, rows, 45, neededRows))) << err;
  EXPECT_NE(err.find("tavelo-key public 打印公钥文本"), std::string::npos) << err;
  EXPECT_NE(err.find("tavelo-key public --svg FILE"), std::string::npos) << err;
}

// The code (21 lines) and the key line (two rows below 88 columns, one from 89: a line that
// fills its row exactly is counted a row more) must be on screen above the prompt's row, and
// the terminal at least 45 columns wide. Otherwise it says what size it needs; with a row to
// spare a hint goes above the code.
TEST(PublicKeyQr, InATerminalTheCodeIsDrawnOnlyWhereItFits) {
  TempProfile profile;
  profile.installNewKey();
  const std::string line = publicKeyLine();
  const struct {
    int columns, rows;
    int neededRows;  // 0: it fits
    bool hint;
  } cases[] = {
      {40, 24, 24, false}, {44, 60, 24, false}, {45, 24, 0, false}, {45, 23, 24, false},
      {80, 23, 24, false}, {80, 24, 0, false},  {80, 25, 0, true},  {88, 23, 24, false},
      {89, 23, 0, false},  {89, 22, 23, false}, {200, 60, 0, true},
  };
  // The terminal's own size counts, not what the environment says.
  const ScopedEnv env({{"COLUMNS", "30"}, {"LINES", "10"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    const auto r = runInTerminal({"tavelo-key", "public", "--qr"}, c.columns, c.rows);
    if (c.neededRows > 0) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_TRUE(r.screen.empty()) << r.screen;
      expectRefusal(r.err, c.columns, c.rows, c.neededRows);
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, c.hint ? kHint : "");
    ASSERT_TRUE(r.screen.ends_with("\x1b[0m\n" + line + "\n")) << r.screen;
    const auto rows = parseHalfBlocks(r.screen.substr(0, r.screen.size() - line.size() - 1));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(static_cast<int>(rows[0].size()), kTerminalCodeSize + 2 * kTerminalQuietZone);
    EXPECT_EQ(rows.size(), 42u);  // 21 lines
  }
}

// Where standard output is no terminal, COLUMNS and LINES stand for its size, and 80x24 where
// they say nothing usable.
TEST(PublicKeyQr, IntoAPipeTheSizeComesFromTheEnvironment) {
  TempProfile profile;
  profile.installNewKey();
  const std::string line = publicKeyLine();
  const struct {
    std::optional<std::string> columns, lines;
    int shownColumns, shownRows;
    int neededRows;  // 0: it fits
    bool hint;
  } cases[] = {
      {std::nullopt, std::nullopt, 80, 24, 0, false},
      {"40", std::nullopt, 40, 24, 24, false},
      {std::nullopt, "18", 80, 18, 24, false},
      {"100", "40", 100, 40, 0, true},
      {"wide", "-5", 80, 24, 0, false},
      {"0", "24x", 80, 24, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns.value_or("-") + " " + c.lines.value_or("-"));
    const ScopedEnv env({{"COLUMNS", c.columns}, {"LINES", c.lines}});
    const auto r = runTool({"tavelo-key", "public", "--qr"});
    if (c.neededRows > 0) {
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, "");
      expectRefusal(r.err, c.shownColumns, c.shownRows, c.neededRows);
      continue;
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, c.hint ? kHint : "");
    EXPECT_TRUE(r.out.ends_with("\x1b[0m\n" + line + "\n")) << r.out;
  }
}

// With --svg as well, the note that the file was written goes above the code only while a row
// is left for it, before the hint; the file is written either way.
TEST(PublicKeyQr, TheFileNoteGoesAboveTheCodeOnlyWhereARowIsLeft) {
  TempProfile profile;
  profile.installNewKey();
  const std::string svg = profile.root() + "/key.svg";
  const std::string note = "公钥二维码已写入 " + svg + "。\n";
  const struct {
    const char* lines;
    std::string err;
  } cases[] = {
      {"24", ""},
      {"25", note},
      {"26", note + kHint},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    std::filesystem::remove(svg);
    const ScopedEnv env({{"COLUMNS", "80"}, {"LINES", c.lines}});
    const auto r = runTool({"tavelo-key", "public", "--qr", "--svg", svg});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(std::filesystem::exists(svg));
  }
}

// A terminal of its own: a tmux server on a socket in a temporary folder, no status line, one
// pane of the given size running a shell command. The command ends by setting the pane's
// title, so once the title reads so, tmux has taken in all the command wrote. The server is
// killed at the end.
class TmuxTerminal {
 public:
  TmuxTerminal(int columns, int rows, const std::string& command)
      : dir_(makeTempDir("tavelo-tmux")), socket_(dir_ + "/socket") {
    writeWholeFile(dir_ + "/tmux.conf", "set -g status off\n");
    const std::string script = command + "; printf '\\033]2;%s\\033\\\\' " + kDone + "; exec cat";
    const auto r =
        tmux("-f " + quote(dir_ + "/tmux.conf") + " new-session -d -x " + std::to_string(columns) +
             " -y " + std::to_string(rows) + " " + quote(script));
    started_ = r.status == 0;
    EXPECT_TRUE(started_) << "tmux new-session: " << r.out;
  }
  ~TmuxTerminal() {
    if (started_) tmux("kill-server");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  // False (with a test failure) when the command did not finish within kToolHangGuard.
  bool waitUntilDone() {
    const auto deadline = std::chrono::steady_clock::now() + kToolHangGuard;
    while (started_ && std::chrono::steady_clock::now() < deadline) {
      if (format("#{pane_title}") == kDone) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the command in tmux did not finish";
    return false;
  }
  // A tmux format, such as "#{cursor_y}", for the pane.
  std::string format(const std::string& text) {
    auto r = tmux("display-message -p " + quote(text));
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }
  // The visible screen, one line per row; joined, a row the terminal wrapped is one line.
  std::vector<std::string> screen(bool joined = false) {
    const auto r = tmux(std::string("capture-pane -p") + (joined ? " -J" : ""));
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines;
    std::size_t pos = 0;
    for (std::size_t eol; (eol = r.out.find('\n', pos)) != std::string::npos; pos = eol + 1) {
      lines.push_back(r.out.substr(pos, eol - pos));
    }
    return lines;
  }

  static std::string quote(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }

 private:
  static constexpr const char* kDone = "tavelo-test-done";
  Shell tmux(const std::string& args) {
    return shell("tmux -S " + quote(socket_) + " " + args + " 2>&1");
  }

  std::string dir_, socket_;
  bool started_ = false;
};

// What a tmux pane of that size showed after tavelo-key public --qr ran in it, standard error on
// the screen too, as for a person at it.
struct PaneAfterRun {
  int exitCode = -1;
  std::string sttySize;     // "rows columns", as the tool's terminal reported its size
  std::string historySize;  // rows scrolled off the top
  std::string cursorRow;    // where the shell's next prompt would go
  std::vector<std::string> rows, joined;
};

PaneAfterRun showKeyQrInTmux(const TempProfile& profile, int columns, int rows) {
  PaneAfterRun pane;
  const std::string dir = makeTempDir("tavelo-qr-pane");
  const auto q = TmuxTerminal::quote;
  // The size comes from the terminal alone: the environment's is taken away.
  const std::string command = "stty size > " + q(dir + "/size") +
                              "; env -u COLUMNS -u LINES HOME=" + q(profile.root()) +
                              " XDG_CONFIG_HOME=" + q(profile.configDir()) + " " +
                              q(std::string(TAVELO_TOOLS_DIR) + "/tavelo-key") +
                              " public --qr; echo $? > " + q(dir + "/status");
  {
    TmuxTerminal term(columns, rows, command);
    if (term.waitUntilDone()) {
      pane.historySize = term.format("#{history_size}");
      pane.cursorRow = term.format("#{cursor_y}");
      pane.rows = term.screen();
      pane.joined = term.screen(true);
    }
  }
  const std::string status = readWholeFile(dir + "/status");
  if (!status.empty()) pane.exitCode = std::stoi(status);
  pane.sttySize = readWholeFile(dir + "/size");
  if (!pane.sttySize.empty() && pane.sttySize.back() == '\n') pane.sttySize.pop_back();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return pane;
}

// A real 80x24 terminal: everything tavelo-key prints is on screen at once, nothing scrolled
// away, the prompt's row left free, and the code as the screen shows it (each cell's characters
// turned back into modules, the rest of the row light) decodes to the public key line.
TEST(PublicKeyQr, An80x24TerminalShowsTheWholeCodeAndKeyLine) {
  TempProfile profile;
  profile.installNewKey();
  const std::string line = publicKeyLine();
  const auto pane = showKeyQrInTmux(profile, 80, 24);
  ASSERT_EQ(pane.sttySize, "24 80");
  ASSERT_EQ(pane.exitCode, 0);
  EXPECT_EQ(pane.historySize, "0") << "rows scrolled off the top";
  EXPECT_EQ(pane.cursorRow, "23");
  ASSERT_EQ(pane.rows.size(), 24u);

  // Rows 0-20 the code, 21-22 the key line as the terminal wrapped it, 23 the prompt's.
  std::string screen;
  for (const auto& row : pane.rows) screen += row + "\n";
  EXPECT_EQ(pane.rows[21], line.substr(0, 80)) << screen;
  EXPECT_EQ(pane.rows[22], line.substr(80)) << screen;
  EXPECT_EQ(pane.rows[23], "") << screen;
  ASSERT_EQ(pane.joined.size(), 23u) << screen;
  EXPECT_EQ(pane.joined[21], line);

  // Without colours a light cell is a space, and tmux leaves out the spaces ending a row.
  std::vector<std::vector<bool>> modules;
  for (std::size_t i = 0; i < 21; ++i) {
    std::vector<bool> top, bottom;
    ASSERT_TRUE(halfBlockModules(pane.rows[i], top, bottom)) << "row " << i << ":\n" << screen;
    ASSERT_LE(top.size(), 80u);
    top.resize(80, false);
    bottom.resize(80, false);
    modules.push_back(top);
    modules.push_back(bottom);
  }
  auto matrix = encodeQr(line, QrLevel::Low);
  ASSERT_TRUE(matrix.ok()) << matrix.error().message();
  for (int y = 0; y < static_cast<int>(modules.size()); ++y) {
    for (int x = 0; x < 80; ++x) {
      ASSERT_EQ(modules[y][x], matrix->at(x - kTerminalQuietZone, y - kTerminalQuietZone))
          << "module " << x << "," << y << " of the screen:\n"
          << screen;
    }
  }
  const std::string pgm = profile.root() + "/screen.pgm";
  writePgm(pgm, modules);
  EXPECT_EQ(decodeImage(pgm), line);
}

// Too narrow, or too few rows for the code and the key line: in a real terminal too, the
// refusal is all that shows, naming the size needed.
TEST(PublicKeyQr, ATerminalTooSmallShowsOnlyTheRefusal) {
  TempProfile profile;
  profile.installNewKey();
  const std::string line = publicKeyLine();
  const struct { int columns, rows; } cases[] = {{40, 24}, {80, 18}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
    const auto pane = showKeyQrInTmux(profile, c.columns, c.rows);
    ASSERT_EQ(pane.sttySize, std::to_string(c.rows) + " " + std::to_string(c.columns));
    EXPECT_EQ(pane.exitCode, 1);
    std::string text;
    for (const auto& row : pane.joined) text += row + "\n";
    EXPECT_EQ(text.find("▀"), std::string::npos) << text;
    EXPECT_EQ(text.find("▄"), std::string::npos) << text;
    EXPECT_EQ(text.find(line.substr(0, 20)), std::string::npos) << text;
    ASSERT_FALSE(pane.joined.empty());
    expectRefusal(pane.joined[0], c.columns, c.rows, 24);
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
