#include "shell/gtk/test_hooks.h"

#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/json/json_writer.h"

namespace tavelo::gtkshell {
namespace {

void appendToFile(const char* path, const std::string& content, const char* mode) {
  if (std::FILE* f = std::fopen(path, mode)) {
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
  }
}

void recordDialogEvent([[maybe_unused]] std::string_view event,
                       [[maybe_unused]] std::string_view title,
                       [[maybe_unused]] std::string_view text,
                       [[maybe_unused]] std::string_view parent = {}) {
#ifdef TAVELO_TEST_HOOKS
  const char* path = std::getenv("TAVELO_TEST_DIALOG_LOG");
  if (path == nullptr || *path == '\0') return;
  std::string line = "{\"event\":";
  appendJsonString(line, event);
  line += ",\"title\":";
  appendJsonString(line, title);
  line += ",\"text\":";
  appendJsonString(line, text);
  line += ",\"parent\":";
  appendJsonString(line, parent);
  line += "}\n";
  appendToFile(path, line, "a");
#endif
}

}  // namespace

void recordDialog(std::string_view title, std::string_view text, std::string_view parent) {
  recordDialogEvent("shown", title, text, parent);
}

void recordDialogClosed(std::string_view title, std::string_view text) {
  recordDialogEvent("closed", title, text);
}

void markPageReady() {
  static bool done = false;
  const char* path = std::getenv("TAVELO_TEST_READY_FILE");
  if (done || path == nullptr || *path == '\0') return;
  done = true;
  appendToFile(path, std::to_string(g_get_real_time()) + "\n", "w");
}

void recordViewEvent([[maybe_unused]] std::string_view view,
                     [[maybe_unused]] std::string_view event,
                     [[maybe_unused]] std::string_view detail) {
#ifdef TAVELO_TEST_HOOKS
  const char* path = std::getenv("TAVELO_TEST_VIEW_LOG");
  if (path == nullptr || *path == '\0') return;
  std::string line = "{\"view\":";
  appendJsonString(line, view);
  line += ",\"event\":";
  appendJsonString(line, event);
  line += ",\"detail\":";
  appendJsonString(line, detail);
  line += "}\n";
  appendToFile(path, line, "a");
#endif
}

const char* injectedScript() {
#ifdef TAVELO_TEST_HOOKS
  const char* script = std::getenv("TAVELO_TEST_INJECT_SCRIPT");
  return script != nullptr && *script != '\0' ? script : nullptr;
#else
  return nullptr;
#endif
}

}  // namespace tavelo::gtkshell
