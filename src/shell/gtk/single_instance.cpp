#include "shell/gtk/single_instance.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/paths.h"

namespace tavelo::gtkshell {
namespace {

constexpr std::string_view kIdPrefix = "com.tavelo.keyboard.p";

std::string settingsFolder() {
  auto dir = platform::userConfigDir();
  return dir.ok() ? platform::joinPath({*dir, "tavelokeyboard"}) : std::string();
}

// Whether GLib finds a session bus without starting one. With no address set and no bus
// socket in the runtime folder it would run dbus-launch --autolaunch, which starts a bus of
// its own for this program alone.
bool sessionBusAddressKnown() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime != nullptr && *runtime != '\0' &&
         std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// An address that cannot be reached keeps GLib from autolaunching a bus while the
// application registers: it fails at once, and the application then runs on its own.
gboolean registerWithoutAutolaunch(GApplication* app, GError** error) {
  const bool known = sessionBusAddressKnown();
  if (!known) g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/session-bus", TRUE);
  const gboolean registered = g_application_register(app, nullptr, error);
  if (!known) g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  return registered;
}

void clearUrgencyOnceActive(GtkWindow* window, GParamSpec*, gpointer) {
  if (gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, FALSE);
}

}  // namespace

std::string applicationIdFor(const std::string& settingsFolder) {
  gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_SHA256, settingsFolder.c_str(),
                                                static_cast<gssize>(settingsFolder.size()));
  std::string id = std::string(kIdPrefix) + std::string(digest, 12);
  g_free(digest);
  return id;
}

GtkApplication* registerApplication() {
  const std::string id = applicationIdFor(settingsFolder());
  GtkApplication* app = gtk_application_new(id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  GError* error = nullptr;
  if (registerWithoutAutolaunch(G_APPLICATION(app), &error)) return app;
  // The bus answered but would not give the name: this start runs on its own.
  std::fprintf(stderr, "tavelo-keyboard: 无法在会话总线上注册（%s），本次启动单独运行\n",
               error != nullptr ? error->message : "");
  g_clear_error(&error);
  g_object_unref(app);
  app = gtk_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
  (void)registerWithoutAutolaunch(G_APPLICATION(app), nullptr);
  return app;
}

void bringForward(GtkWindow* window) {
  if (g_object_get_data(G_OBJECT(window), "tavelo-urgency-watch") == nullptr) {
    g_signal_connect(window, "notify::is-active", G_CALLBACK(clearUrgencyOnceActive), nullptr);
    g_object_set_data(G_OBJECT(window), "tavelo-urgency-watch", window);
  }
  // GDK_CURRENT_TIME stands for the activation's own time: the application has set it from the
  // later start's startup notification id (or activation token) before emitting activate.
  gtk_window_present_with_time(window, GDK_CURRENT_TIME);
  // Until the window manager makes it active, the user sees a window that asks for attention
  // rather than none; a window manager that raised it clears this at once.
  if (!gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, TRUE);
}

}  // namespace tavelo::gtkshell
