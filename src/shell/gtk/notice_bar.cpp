#include "shell/gtk/notice_bar.h"

#include <string>
#include <utility>

#include "shell/gtk/display_text.h"
#include "shell/gtk/test_hooks.h"

namespace tavelo::gtkshell {

namespace {
gboolean refresh(gpointer data);
}  // namespace

struct NoticeBar {
  // Any thread changes the notice; the strip follows on the main thread, always with the latest
  // content, at the priority of the title's news, so the two keep their order.
  FailureNotice notice{[this] { g_idle_add_full(G_PRIORITY_DEFAULT, refresh, this, nullptr); }};
  GtkWidget* bar = nullptr;    // GtkInfoBar
  GtkWidget* lines = nullptr;  // one label per part of the failure
  GtkWidget* more = nullptr;   // "另有 N 个命令失败"
  GtkWidget* close = nullptr;
  std::function<void()> giveBack;
  NoticeContent shown;  // main thread
};

namespace {

GtkWidget* newLabel(const std::string& text, bool technical) {
  GtkWidget* label = gtk_label_new(nullptr);
  if (technical) {
    // Smaller, and selectable so that the exact text can be copied into a report.
    gchar* markup = g_markup_printf_escaped("<small>%s</small>", displayable(text).c_str());
    gtk_label_set_markup(GTK_LABEL(label), markup);
    g_free(markup);
    gtk_label_set_selectable(GTK_LABEL(label), TRUE);
    // A selectable label would otherwise take the keyboard on the way of Tab or F6.
    gtk_widget_set_can_focus(label, FALSE);
  } else {
    gtk_label_set_text(GTK_LABEL(label), displayable(text).c_str());
  }
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
  return label;
}

// What assistive technology reads, and what the test hooks record: every line of the notice.
std::string spokenText(const NoticeContent& content) {
  std::string text;
  for (const auto& part : content.parts) {
    if (!text.empty()) text += '\n';
    text += displayable(part);
  }
  if (content.more > 0) {
    text += '\n';
    text += moreFailuresLine(content.more);
  }
  return text;
}

bool holdsKeyboard(const NoticeBar* bar) {
  return gtk_widget_has_focus(bar->close);
}

gboolean refresh(gpointer data) {
  auto* bar = static_cast<NoticeBar*>(data);
  if (bar->bar == nullptr) return G_SOURCE_REMOVE;  // the window has gone
  const NoticeContent now = bar->notice.content();
  if (!now.open) {
    if (gtk_widget_get_visible(bar->bar)) {
      const bool hadKeyboard = holdsKeyboard(bar);
      gtk_widget_hide(bar->bar);
      if (hadKeyboard && bar->giveBack) bar->giveBack();
      recordNotice("closed", "", "");
    }
    bar->shown = now;
    return G_SOURCE_REMOVE;
  }
  if (!bar->shown.open || now.parts != bar->shown.parts) {
    GList* old = gtk_container_get_children(GTK_CONTAINER(bar->lines));
    for (GList* i = old; i != nullptr; i = i->next) gtk_widget_destroy(GTK_WIDGET(i->data));
    g_list_free(old);
    for (std::size_t i = 0; i < now.parts.size(); ++i) {
      GtkWidget* label = newLabel(now.parts[i], i > 0);
      gtk_box_pack_start(GTK_BOX(bar->lines), label, FALSE, FALSE, 0);
      gtk_widget_show(label);
    }
  }
  gtk_label_set_text(GTK_LABEL(bar->more), moreFailuresLine(now.more).c_str());
  gtk_widget_set_visible(bar->more, now.more > 0);
  const std::string spoken = spokenText(now);
  AtkObject* accessible = gtk_widget_get_accessible(bar->bar);
  atk_object_set_role(accessible, ATK_ROLE_ALERT);
  atk_object_set_name(accessible, spoken.c_str());
  // Shown without a grab or a focus change: keys go on where they went.
  gtk_widget_show(bar->bar);
  bar->shown = now;
  recordNotice("shown", atk_role_get_name(atk_object_get_role(accessible)),
               atk_object_get_name(accessible));
  return G_SOURCE_REMOVE;
}

void onResponse(GtkInfoBar*, gint, gpointer data) {
  static_cast<NoticeBar*>(data)->notice.close();
}

// Esc while the strip has the keyboard.
void onClose(GtkInfoBar*, gpointer data) {
  static_cast<NoticeBar*>(data)->notice.close();
}

// The close button's place on the screen, for the tests to click it.
void onCloseAllocated(GtkWidget* button, GdkRectangle* area, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(button);
  GdkWindow* window = gtk_widget_get_window(top);
  if (window == nullptr) return;
  int x = 0, y = 0, rootX = 0, rootY = 0;
  gtk_widget_translate_coordinates(button, top, area->width / 2, area->height / 2, &x, &y);
  gdk_window_get_origin(window, &rootX, &rootY);
  recordNoticeButton(rootX + x, rootY + y);
}

}  // namespace

NoticeBar* newNoticeBar() {
  // The widgets come with the window, after the page has started loading.
  return new NoticeBar();
}

FailureNotice& failureNotice(NoticeBar* bar) {
  return bar->notice;
}

void placeNoticeBar(NoticeBar* bar, GtkBox* box, std::function<void()> giveBack) {
  bar->giveBack = std::move(giveBack);
  bar->bar = gtk_info_bar_new();
  g_object_add_weak_pointer(G_OBJECT(bar->bar), reinterpret_cast<gpointer*>(&bar->bar));
  gtk_info_bar_set_message_type(GTK_INFO_BAR(bar->bar), GTK_MESSAGE_ERROR);
  GtkWidget* content = gtk_info_bar_get_content_area(GTK_INFO_BAR(bar->bar));
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  bar->lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  bar->more = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(bar->more), 0);
  gtk_box_pack_start(GTK_BOX(column), bar->lines, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), bar->more, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), column, TRUE, TRUE, 0);

  bar->close = gtk_button_new_with_label("关闭");
  // A click closes the strip without taking the keyboard from the page, so a Space or Enter
  // typed next never presses the button; F6 reaches it from the keyboard.
  gtk_widget_set_focus_on_click(bar->close, FALSE);
  gtk_info_bar_add_action_widget(GTK_INFO_BAR(bar->bar), bar->close, GTK_RESPONSE_CLOSE);
  g_signal_connect(bar->bar, "response", G_CALLBACK(onResponse), bar);
  g_signal_connect(bar->bar, "close", G_CALLBACK(onClose), bar);
  g_signal_connect(bar->close, "size-allocate", G_CALLBACK(onCloseAllocated), nullptr);

  // Shown at once, not slid in: the page keeps one size while keys arrive.
  // GtkInfoBar is a box whose one child is the revealer that slides it in.
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar->bar));
  for (GList* c = children; c != nullptr; c = c->next) {
    if (GTK_IS_REVEALER(c->data)) {
      gtk_revealer_set_transition_type(GTK_REVEALER(c->data), GTK_REVEALER_TRANSITION_TYPE_NONE);
    }
  }
  g_list_free(children);
  gtk_widget_show_all(bar->bar);
  gtk_widget_hide(bar->bar);
  // The window's show_all leaves it hidden; it shows only with a failure.
  gtk_widget_set_no_show_all(bar->bar, TRUE);
  gtk_box_pack_start(box, bar->bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(box, bar->bar, 0);
  // A failure reported before the window was there.
  g_idle_add_full(G_PRIORITY_DEFAULT, refresh, bar, nullptr);
}

void toggleNoticeFocus(NoticeBar* bar) {
  if (!gtk_widget_get_visible(bar->bar)) return;
  if (holdsKeyboard(bar)) {
    if (bar->giveBack) bar->giveBack();
  } else {
    gtk_widget_grab_focus(bar->close);
  }
}

}  // namespace tavelo::gtkshell
