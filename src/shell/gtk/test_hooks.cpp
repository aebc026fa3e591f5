/*
 * Turns what the dialogs, views, notice strip and window title report into JSON lines for the
 * tests, and hands page views a script to run. Each record function passes its fields to
 * appendJsonLine, which picks the file from the environment, builds one object and lets
 * appendToFile write it. Nothing is kept between calls: the environment is read and the file
 * opened anew each time. Without TAVELO_TEST_HOOKS the bodies are empty and injectedScript gives
 * nullptr, so callers need no conditional of their own.
 */
#include "shell/gtk/test_hooks.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>

#include "core/json/json_writer.h"

namespace tavelo::gtkshell {
namespace {

#ifdef TAVELO_TEST_HOOKS
// Closing the file on each call flushes it, so a test polling the log sees the event once the call
// returns. If the file cannot be opened, the content is dropped and the caller is not told.
void appendToFile(const char* path, const std::string& content, const char* mode) {
  if (std::FILE* f = std::fopen(path, mode)) {
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
}

// One JSON object per line, its members in the order given, appended to the file the
// environment variable names; nothing when it is unset.
void appendJsonLine(const char* variable,
                    std::initializer_list<std::pair<std::string_view, std::string_view>> fields) {
  const char* path = std::getenv(variable);
  if (path == nullptr || *path == '\0') return;
  std::string line = "{";
  for (const auto& [name, value] : fields) {
    // The opening brace alone has size 1, so the first member gets no comma and each later one
    // does.
    if (line.size() > 1) line += ",";
    appendJsonString(line, name);
    line += ":";
    appendJsonString(line, value);
  }
  line += "}\n";
  appendToFile(path, line, "a");
}
#endif

void recordDialogEvent([[maybe_unused]] std::string_view event,
                       [[maybe_unused]] std::string_view title,
                       [[maybe_unused]] std::string_view text,
                       [[maybe_unused]] std::string_view parent = {}) {
#ifdef TAVELO_TEST_HOOKS
  appendJsonLine("TAVELO_TEST_DIALOG_LOG",
                 {{"event", event}, {"title", title}, {"text", text}, {"parent", parent}});
#endif
}

}  // namespace

void recordDialog(std::string_view title, std::string_view text, std::string_view parent) {
  recordDialogEvent("shown", title, text, parent);
}

void recordDialogClosed(std::string_view title, std::string_view text) {
  // Leaves parent at its default, so a "closed" line still has that member, as an empty string.
  recordDialogEvent("closed", title, text);
}

void recordViewEvent([[maybe_unused]] std::string_view view,
                     [[maybe_unused]] std::string_view event,
                     [[maybe_unused]] std::string_view detail) {
#ifdef TAVELO_TEST_HOOKS
  appendJsonLine("TAVELO_TEST_VIEW_LOG", {{"view", view}, {"event", event}, {"detail", detail}});
#endif
}

void recordNotice([[maybe_unused]] std::string_view event, [[maybe_unused]] std::string_view role,
                  [[maybe_unused]] std::string_view name) {
#ifdef TAVELO_TEST_HOOKS
  appendJsonLine("TAVELO_TEST_VIEW_LOG",
                 {{"view", "notice"}, {"event", event}, {"role", role}, {"detail", name}});
#endif
}

void recordNoticeButton([[maybe_unused]] int x, [[maybe_unused]] int y) {
#ifdef TAVELO_TEST_HOOKS
  // The fields are only views, so this string must outlive the call; 640 and 12 give "640,12".
  const std::string at = std::to_string(x) + "," + std::to_string(y);
  appendJsonLine("TAVELO_TEST_VIEW_LOG", {{"view", "notice"}, {"event", "button"}, {"detail", at}});
#endif
}

void recordWindowTitle([[maybe_unused]] std::string_view title) {
#ifdef TAVELO_TEST_HOOKS
  appendJsonLine("TAVELO_TEST_TITLE_LOG", {{"title", title}});
#endif
}

const char* injectedScript() {
#ifdef TAVELO_TEST_HOOKS
  const char* script = std::getenv("TAVELO_TEST_INJECT_SCRIPT");
  // An empty value counts as unset, so callers need only test for null. The pointer is into the
  // environment itself and must not be freed.
  return script != nullptr && *script != '\0' ? script : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace tavelo::gtkshell
