#include "shell/gtk/notice_bar.h"

#include <algorithm>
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
  GtkWidget* bar = nullptr;           // GtkInfoBar
  GtkWidget* first = nullptr;         // the failure's first line: its cause and what to do
  GtkWidget* technical = nullptr;     // one label per technical line of the failure
  GtkWidget* technicalBox = nullptr;  // scrolls them
  GtkWidget* more = nullptr;          // "另有 N 个命令失败"
  GtkWidget* close = nullptr;
  std::function<void()> giveBack;
  NoticeContent shown;  // main thread
};

namespace {

// A wrapped label asks for the height it needs at the narrowest width it could be given, which
// for a long line is far more than a window has; GTK then grows the window to it. The strip's
// text therefore sits in scrolled windows that ask for the height their text needs at the width
// they get, at most `lines` lines of it, and scroll what does not fit: the strip's size requests
// stay within what the window has, whatever the text.
struct NoticeText {
  GtkScrolledWindow parent;
  GtkWidget* content;
  int lines;
  bool small;
};

struct NoticeTextClass {
  GtkScrolledWindowClass parent;
};

NoticeText* asNoticeText(GtkWidget* widget) {
  return reinterpret_cast<NoticeText*>(widget);
}

// The height of `lines` lines in the content's font.
int heightCap(const NoticeText* text) {
  std::string sample = "X";
  for (int i = 1; i < text->lines; ++i) sample += "\nX";
  if (text->small) sample = "<small>" + sample + "</small>";
  PangoLayout* layout = gtk_widget_create_pango_layout(text->content, nullptr);
  pango_layout_set_markup(layout, sample.c_str(), -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  // Never less than its scrollbar needs once it shows.
  GtkPolicyType vertical = GTK_POLICY_NEVER;
  auto* scrolled = GTK_SCROLLED_WINDOW(const_cast<NoticeText*>(text));
  gtk_scrolled_window_get_policy(scrolled, nullptr, &vertical);
  if (vertical == GTK_POLICY_AUTOMATIC) {
    gint scrollbar = 0;
    gtk_widget_get_preferred_height(gtk_scrolled_window_get_vscrollbar(scrolled), &scrollbar,
                                    nullptr);
    height = std::max(height, scrollbar);
  }
  return height;
}

GtkSizeRequestMode noticeTextRequestMode(GtkWidget*) {
  return GTK_SIZE_REQUEST_HEIGHT_FOR_WIDTH;
}

void noticeTextHeight(GtkWidget* widget, gint* minimum, gint* natural) {
  const NoticeText* text = asNoticeText(widget);
  gint contentMinimum = 0, contentNatural = 0;
  gtk_widget_get_preferred_height(text->content, &contentMinimum, &contentNatural);
  const int cap = heightCap(text);
  *minimum = std::min(contentMinimum, cap);
  *natural = std::max(*minimum, std::min(contentNatural, cap));
}

void noticeTextHeightForWidth(GtkWidget* widget, gint width, gint* minimum, gint* natural) {
  const NoticeText* text = asNoticeText(widget);
  gint contentMinimum = 0, contentNatural = 0;
  gtk_widget_get_preferred_height_for_width(text->content, width, &contentMinimum, &contentNatural);
  // As tall as the text is at this width, up to the cap; the same at any width for both, so a
  // narrow width asked for by the window never makes the strip tall.
  *minimum = *natural = std::min(std::max(contentMinimum, contentNatural), heightCap(text));
}

void noticeTextClassInit(gpointer klass, gpointer) {
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(klass);
  widget->get_request_mode = noticeTextRequestMode;
  widget->get_preferred_height = noticeTextHeight;
  widget->get_preferred_height_for_width = noticeTextHeightForWidth;
}

GType noticeTextType() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_SCROLLED_WINDOW, "TaveloNoticeText", sizeof(NoticeTextClass), noticeTextClassInit,
      sizeof(NoticeText), nullptr, static_cast<GTypeFlags>(0));
  return type;
}

// content wrapped at the width the strip has, scrolled past `lines` lines of its font (small:
// the technical lines' smaller one); with a scrollbar when `scrollbar`, else by the mouse wheel
// only.
GtkWidget* newNoticeText(GtkWidget* content, int lines, bool small, bool scrollbar) {
  GtkWidget* widget = GTK_WIDGET(
      g_object_new(noticeTextType(), "hadjustment", nullptr, "vadjustment", nullptr, nullptr));
  NoticeText* text = asNoticeText(widget);
  text->content = content;
  text->lines = lines;
  text->small = small;
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(widget), GTK_POLICY_NEVER,
                                 scrollbar ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL);
  GtkWidget* viewport = gtk_viewport_new(nullptr, nullptr);
  gtk_viewport_set_shadow_type(GTK_VIEWPORT(viewport), GTK_SHADOW_NONE);
  gtk_container_add(GTK_CONTAINER(viewport), content);
  gtk_container_add(GTK_CONTAINER(widget), viewport);
  return widget;
}

// Lines at most this wide are asked for, so that even a long line's natural width stays
// within a window; given more room, a label wraps at the width it has.
constexpr int kNaturalChars = 40;
// The narrowest a label is measured at. Without it GTK measures a label at no width at all: a
// long unbreakable line then becomes one line per character, which takes Pango minutes to lay
// out for a reply of some KiB.
constexpr int kNarrowestChars = 20;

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
  gtk_label_set_width_chars(GTK_LABEL(label), kNarrowestChars);
  gtk_label_set_max_width_chars(GTK_LABEL(label), kNaturalChars);
  return label;
}

// What assistive technology reads, and what the test hooks record: every line of the notice.
std::string spokenText(const NoticeContent& content) {
  std::string text;
  for (const auto& part : content.parts) {
    if (!text.empty()) text += '\n';
    text += displayable(part);
  }
  if (const std::string count = content.countLine(); !count.empty()) {
    text += '\n';
    text += count;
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
    const std::string first = now.parts.empty() ? std::string() : now.parts.front();
    gtk_label_set_text(GTK_LABEL(bar->first), displayable(first).c_str());
    GList* old = gtk_container_get_children(GTK_CONTAINER(bar->technical));
    for (GList* i = old; i != nullptr; i = i->next) gtk_widget_destroy(GTK_WIDGET(i->data));
    g_list_free(old);
    for (std::size_t i = 1; i < now.parts.size(); ++i) {
      GtkWidget* label = newLabel(now.parts[i], true);
      gtk_box_pack_start(GTK_BOX(bar->technical), label, FALSE, FALSE, 0);
      gtk_widget_show(label);
    }
    gtk_widget_set_visible(bar->technicalBox, now.parts.size() > 1);
    // A new failure is read from its start.
    for (GtkWidget* box : {bar->first, bar->technical}) {
      GtkWidget* scrolled = gtk_widget_get_ancestor(box, GTK_TYPE_SCROLLED_WINDOW);
      GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
      gtk_adjustment_set_value(v, gtk_adjustment_get_lower(v));
    }
  }
  gtk_label_set_text(GTK_LABEL(bar->more), now.countLine().c_str());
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
  bar->first = newLabel("", false);
  bar->technical = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  bar->technicalBox = newNoticeText(bar->technical, 3, true, true);
  // Left hidden by the strip's show_all: only a failure with technical lines shows it.
  gtk_widget_show_all(bar->technicalBox);
  gtk_widget_hide(bar->technicalBox);
  gtk_widget_set_no_show_all(bar->technicalBox, TRUE);
  bar->more = gtk_label_new(nullptr);
  gtk_label_set_xalign(GTK_LABEL(bar->more), 0);
  // The cause and what to do: whole at any width a window has on a screen; only a narrower one
  // would scroll it, by the mouse wheel.
  gtk_box_pack_start(GTK_BOX(column), newNoticeText(bar->first, 4, false, false), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), bar->technicalBox, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), bar->more, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), column, TRUE, TRUE, 0);

  bar->close = gtk_button_new_with_label(kNoticeCloseText);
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
