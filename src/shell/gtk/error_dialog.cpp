#include "shell/gtk/error_dialog.h"

#include "window/product.h"

#include <gtk/gtk.h>

#include <memory>

#include "shell/gtk/display_text.h"
#include "shell/gtk/test_hooks.h"

namespace tavelo::gtkshell {
namespace {

// Weak: a dialog may outlive its window by a moment while the program ends.
GtkWindow* dialogParent = nullptr;

struct Dialog {
  std::string text;
};

void onDestroy(GtkWidget*, gpointer data) {
  const std::unique_ptr<Dialog> dialog(static_cast<Dialog*>(data));
  recordDialogClosed(kProductName, dialog->text);
}

gboolean showOnMainThread(gpointer data) {
  auto* d = static_cast<Dialog*>(data);
  GtkWidget* dialog =
      gtk_message_dialog_new(dialogParent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                             GTK_BUTTONS_OK, "%s", d->text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroy), d);  // owns d from here
  gtk_widget_show(dialog);
  GtkWindow* parent = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  const char* parentTitle = parent ? gtk_window_get_title(parent) : nullptr;
  recordDialog(kProductName, d->text, parentTitle ? parentTitle : "");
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
  // GTK is not thread-safe: runs at once on the main thread, else queued to it.
  g_main_context_invoke(nullptr, showOnMainThread, new Dialog{displayable(text)});
}

}  // namespace tavelo::gtkshell
