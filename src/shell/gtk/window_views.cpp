#include "shell/gtk/window_views.h"

#include <webkit2/webkit2.h>

#include <string>
#include <utility>

#include "commands/pairing.h"
#include "page/page_html.h"
#include "page/pairing_page.h"
#include "shell/gtk/context_menu.h"
#include "shell/gtk/error_dialog.h"
#include "shell/gtk/notice_bar.h"
#include "shell/gtk/page_messages.h"
#include "shell/gtk/page_view.h"
#include "shell/gtk/test_hooks.h"
#include "window/page_stack.h"
#include "window/ready_file.h"

namespace tavelo::gtkshell {

// Lives as long as the process, like the message channels: a pairing request may still arrive
// while the window goes. The widgets are weak pointers, cleared when they go.
struct WindowViews {
  GtkWidget* overlay = nullptr;
  GtkWidget* input = nullptr;
  GtkWidget* pairing = nullptr;  // until first needed
  WebKitWebContext* context = nullptr;
  GAction* showPairing = nullptr;
  NoticeBar* notice = nullptr;
  WindowTitle* title = nullptr;  // from the moment the views are in the window
  PageStack pages;
  bool inputChannelRefused = false;  // reported once the window is there to own the dialog
  // The window's first page: whether each view has loaded a page yet, and who waits for the one
  // the window opens on (empty until the views are in the window, and once told).
  bool inputLoaded = false;
  bool pairingLoaded = false;
  std::function<void()> onOpened;
};

namespace {

WindowPage shownPage(const WindowViews* views) {
  return views->pages.shown(views->pairing != nullptr);
}

void keepWeak(GtkWidget** slot) {
  g_object_add_weak_pointer(G_OBJECT(*slot), reinterpret_cast<gpointer*>(slot));
}

// Once the views are in the window and the page shown to the user (the pairing page while it
// covers the input page) has loaded: WebKit drops keys that come before its page exists.
void tellOpenedOnceLoaded(WindowViews* views) {
  if (!views->onOpened) return;
  const bool pairing = shownPage(views) == WindowPage::Pairing;
  if (!(pairing ? views->pairingLoaded : views->inputLoaded)) return;
  markWindowReady();
  focusShownView(views);
  std::exchange(views->onOpened, nullptr)();
}

void onPageLoaded(WindowViews* views, bool pairingView) {
  (pairingView ? views->pairingLoaded : views->inputLoaded) = true;
  tellOpenedOnceLoaded(views);
}

void closePairing(WindowViews* views) {
  if (!views->pages.pairingOnTop() || views->input == nullptr || views->pairing == nullptr) return;
  views->pages.closePairing();
  gtk_widget_hide(views->pairing);
  gtk_widget_set_sensitive(views->input, TRUE);
  // The page gets its focus back as it left it: the same element, the same caret.
  gtk_widget_grab_focus(views->input);
  recordViewEvent("input", "shown");
}

void onPairingRequest(WindowViews* views, PairingRequest request) {
  // Creating a key takes milliseconds: the main thread does it and loads the next step.
  const PairingStep step = handlePairingRequest(request);
  if (views->pairing == nullptr) return;
  if (step.page == PairingStep::Page::Input) {
    closePairing(views);  // the input page as it was: never reloaded
  } else {
    loadHostPage(views->pairing, pairingPageHTML(step.view));
  }
}

// channelRefused: WebKit refused the page's message channel.
GtkWidget* newView(WindowViews* views, bool pairingView, bool& channelRefused) {
  WebKitUserContentManager* messages = webkit_user_content_manager_new();
  const bool connected =
      pairingView ? connectPairingMessages(
                        messages, [views](PairingRequest r) { onPairingRequest(views, r); })
                  : connectInputMessages(messages, failureNotice(views->notice),
                                         [views](CatchUpState retrying) {
                                           // Messages run only once the page has loaded in the
                                           // window.
                                           reportRetrying(views->title, retrying);
                                         });
  channelRefused = !connected;
  const char* name = pairingView ? "pairing" : "input";
  GtkWidget* view = createPageView(views->context, messages, name,
                                   [views, pairingView] { onPageLoaded(views, pairingView); });
  g_object_unref(messages);
  connectContextMenu(view, name, views->showPairing);
  return view;
}

void reportRefusedChannel() {
  showError("无法注册页面消息通道 \"tavelo\"，页面的操作不会被执行。");
}

void openPairing(WindowViews* views, const std::string& html) {
  if (views->overlay == nullptr) return;
  if (views->pairing == nullptr) {
    bool refused = false;
    views->pairing = newView(views, true, refused);
    if (refused) reportRefusedChannel();
    keepWeak(&views->pairing);
    gtk_overlay_add_overlay(GTK_OVERLAY(views->overlay), views->pairing);
  }
  loadHostPage(views->pairing, html);
  if (views->pages.pairingOnTop()) return;
  views->pages.openPairing();
  gtk_widget_show(views->pairing);
  // Keys go to the pairing page. The input view stays mapped, so its page runs on as if shown
  // (its timers fire), but takes no focus, not even by Tab from the pairing page.
  gtk_widget_grab_focus(views->pairing);
  gtk_widget_set_sensitive(views->input, FALSE);
  recordViewEvent("pairing", "shown");
}

}  // namespace

WindowViews* startWindowViews(GAction* showPairing) {
  auto* views = new WindowViews();
  views->showPairing = G_ACTION(g_object_ref(showPairing));
  views->context = newPageContext();
  views->notice = newNoticeBar();
  views->input = newView(views, false, views->inputChannelRefused);
  keepWeak(&views->input);
  loadHostPage(views->input, pageHTML());
  return views;
}

void attachWindowViews(WindowViews* views, GtkWindow* window, WindowTitle* title,
                       std::function<void()> onOpened) {
  views->title = title;
  if (views->inputChannelRefused) reportRefusedChannel();
  views->overlay = gtk_overlay_new();
  keepWeak(&views->overlay);
  gtk_container_add(GTK_CONTAINER(views->overlay), views->input);
  // The notice strip above the views: while it shows, they give up its height, so it never
  // covers a page.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  placeNoticeBar(views->notice, GTK_BOX(column), [views] { focusShownView(views); });
  gtk_box_pack_start(GTK_BOX(column), views->overlay, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);
  gtk_widget_show_all(column);

  const PairingStep start = startupStep();
  if (PageStack::startPage(start) == WindowPage::Pairing) {
    openPairing(views, pairingPageHTML(start.view));
  } else {
    gtk_widget_grab_focus(views->input);  // keys typed into the window reach the page
  }
  views->onOpened = std::move(onOpened);
  tellOpenedOnceLoaded(views);  // the input page may have loaded before there was a window
}

void focusShownView(WindowViews* views) {
  // Its page's focused element and caret as they were.
  GtkWidget* shown = shownPage(views) == WindowPage::Pairing ? views->pairing : views->input;
  if (shown != nullptr) gtk_widget_grab_focus(shown);
}

void showPairingView(WindowViews* views) {
  openPairing(views, pairingPageHTML(currentPairingView()));
}

void toggleNoticeFocus(WindowViews* views) {
  toggleNoticeFocus(views->notice);
}

}  // namespace tavelo::gtkshell
