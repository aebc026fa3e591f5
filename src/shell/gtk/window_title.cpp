#include "shell/gtk/window_title.h"

#include <string>

#include "shell/gtk/test_hooks.h"
#include "window/window_title.h"

namespace tavelo::gtkshell {

// Read and written on the main thread only.
struct WindowTitle {
  GtkWindow* window = nullptr;  // weak: cleared when the window goes
  CatchUpState retrying = kNotRetrying;
};

namespace {

struct RetryingNews {
  WindowTitle* title;
  CatchUpState retrying;
};

gboolean applyRetrying(gpointer data) {
  auto* news = static_cast<RetryingNews*>(data);
  news->title->retrying = news->retrying;
  showTitle(news->title);
  delete news;
  return G_SOURCE_REMOVE;
}

}  // namespace

WindowTitle* attachWindowTitle(GtkWindow* window) {
  auto* title = new WindowTitle{window};
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&title->window));
  showTitle(title);
  return title;
}

void reportRetrying(WindowTitle* title, CatchUpState retrying) {
  // Always queued, even from the main thread: GTK is touched on the main context only. The
  // priority of the notice strip's news, so that a failure and the retrying it starts are shown
  // in the order they happened.
  g_idle_add_full(G_PRIORITY_DEFAULT, applyRetrying, new RetryingNews{title, retrying}, nullptr);
}

void showTitle(WindowTitle* title) {
  if (title->window == nullptr) return;
  const std::string text = windowTitle(title->retrying);
  gtk_window_set_title(title->window, text.c_str());
  recordWindowTitle(text);
}

}  // namespace tavelo::gtkshell
