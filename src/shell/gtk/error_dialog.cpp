#include "shell/gtk/error_dialog.h"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "shell/gtk/test_hooks.h"

namespace tavelo::gtkshell {
namespace {

// GTK labels take NUL-terminated UTF-8; a device's reply quoted in an error may be neither.
std::string displayable(const std::string& text) {
  std::string out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* stop = p;
    while (stop < end && *stop != '\0') ++stop;
    gchar* valid = g_utf8_make_valid(p, stop - p);
    out += valid;
    g_free(valid);
    if (stop < end) out += "\xEF\xBF\xBD";  // U+FFFD for the NUL
    p = stop + 1;
  }
  return out;
}

// Weak: a dialog may outlive its window by a moment while the program ends.
GtkWindow* dialogParent = nullptr;

struct Dialog {
  std::string text;
  std::function<void()> closed;
};

void onDestroy(GtkWidget*, gpointer data) {
  const std::unique_ptr<Dialog> dialog(static_cast<Dialog*>(data));
  recordDialogClosed(kAppTitle, dialog->text);
  if (dialog->closed) dialog->closed();
}

gboolean showOnMainThread(gpointer data) {
  auto* d = static_cast<Dialog*>(data);
  GtkWidget* dialog =
      gtk_message_dialog_new(dialogParent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_OK, "%s", d->text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kAppTitle);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroy), d);  // owns d from here
  gtk_widget_show(dialog);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  const char* parentTitle = parent ? gtk_window_get_title(parent) : nullptr;
  recordDialog(kAppTitle, d->text, parentTitle ? parentTitle : "");
  return G_SOURCE_REMOVE;
}

}  // namespace

void setErrorDialogParent(GtkWindow* window) {
  if (dialogParent)
    g_object_remove_weak_pointer(G_OBJECT(dialogParent),
                                 reinterpret_cast<gpointer*>(&dialogParent));
  dialogParent = window;
  if (dialogParent)
    g_object_add_weak_pointer(G_OBJECT(dialogParent), reinterpret_cast<gpointer*>(&dialogParent));
}

void showError(std::string text) {
  showError(std::move(text), nullptr);
}

void showError(std::string text, std::function<void()> closed) {
  // GTK is not thread-safe: runs at once on the main thread, else queued to it.
  g_main_context_invoke(nullptr, showOnMainThread,
                        new Dialog{displayable(text), std::move(closed)});
}

}  // namespace tavelo::gtkshell
