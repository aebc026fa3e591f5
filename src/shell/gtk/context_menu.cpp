/*
 * Rewrites a web view's context menu each time it is about to open. The handler first filters
 * WebKit's items in place, then appends the pairing item, and last records the result for the test
 * hooks, so the record matches what is shown. A MenuOwner carries the view's name and the action
 * to the handler and lives as long as the signal connection.
 */
#include "shell/gtk/context_menu.h"

#include <webkit2/webkit2.h>

#include <string>

#include "shell/gtk/test_hooks.h"
#include "window/failure_steps.h"

namespace tavelo::gtkshell {
namespace {

// An allow list: a stock action not named here is dropped, including one that a newer WebKit adds.
bool isEditingItem(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
    case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
    case WEBKIT_CONTEXT_MENU_ACTION_INPUT_METHODS:
    case WEBKIT_CONTEXT_MENU_ACTION_UNICODE:
    case WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI:
      return true;
    default:
      return false;
  }
}

// Drops every item but the editing ones, and the separators that would then start, end or
// double up the menu.
void keepEditingItems(WebKitContextMenu* menu) {
  // separatorDue is true while the last item kept is a separator. With separator, Cut, separator,
  // Reload, separator, Paste, separator, the first goes because nothing is kept yet, the third
  // because one is already due, and the last after the loop, leaving Cut, separator, Paste.
  bool separatorDue = false;
  bool anyKept = false;
  // The loop walks a copy because removing an item changes the menu's own list underneath it.
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* i = items; i != nullptr; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    const bool separator = webkit_context_menu_item_is_separator(item);
    if (separator && anyKept && !separatorDue) {
      separatorDue = true;  // kept only if an editing item follows
      continue;
    }
    if (!separator && isEditingItem(item)) {
      anyKept = true;
      separatorDue = false;
      continue;
    }
    webkit_context_menu_remove(menu, item);
  }
  g_list_free(items);
  // A separator left at the end.
  if (GList* last = g_list_last(webkit_context_menu_get_items(menu));
      last != nullptr &&
      webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(last->data)))
    webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(last->data));
}

// The items' actions by name, for the test hooks; the pairing item with its label, which the
// failure lines name.
std::string describe(WebKitContextMenu* menu, GAction* showPairing) {
  // The reference keeps the enum's value table loaded for the name lookups below.
  GEnumClass* actions = G_ENUM_CLASS(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  std::string out;
  for (GList* i = webkit_context_menu_get_items(menu); i != nullptr; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    if (!out.empty()) out += ' ';
    const WebKitContextMenuAction stock = webkit_context_menu_item_get_stock_action(item);
    if (webkit_context_menu_item_is_separator(item)) {
      out += '-';
    } else if (stock == WEBKIT_CONTEXT_MENU_ACTION_CUSTOM) {
      GAction* action = webkit_context_menu_item_get_gaction(item);
      out += g_action_get_name(action);
      if (action == showPairing) out += std::string("=") + kShowPairingMenuText;
    } else {
      // Stock items appear by the enum value's nick, or "?" when the enum has no such value.
      GEnumValue* value = g_enum_get_value(actions, stock);
      out += value != nullptr ? value->value_nick : "?";
    }
  }
  g_type_class_unref(actions);
  return out;
}

// Holds its own reference on showPairing, while name is only borrowed, hence the literal.
struct MenuOwner {
  const char* name;  // a literal
  GAction* showPairing;
};

gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                       gpointer data) {
  const auto* owner = static_cast<MenuOwner*>(data);
  keepEditingItems(menu);
  // With no editing item left, the pairing item stands alone without a separator above it.
  if (webkit_context_menu_get_n_items(menu) > 0)
    webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
  webkit_context_menu_append(menu, webkit_context_menu_item_new_from_gaction(
                                       owner->showPairing, kShowPairingMenuText, nullptr));
  recordViewEvent(owner->name, "menu", describe(menu, owner->showPairing));
  return FALSE;  // WebKit shows the menu
}

}  // namespace

void connectContextMenu(GtkWidget* view, const char* name, GAction* showPairing) {
  // The extra reference lets the caller drop its own right after connecting.
  auto* owner = new MenuOwner{name, G_ACTION(g_object_ref(showPairing))};
  g_signal_connect_data(view, "context-menu", G_CALLBACK(onContextMenu), owner,
                        reinterpret_cast<GClosureNotify>(+[](gpointer data, GClosure*) {
                          // Runs when the handler's closure is released, at the latest with the
                          // view, so the owner is freed once and after its last use.
                          auto* gone = static_cast<MenuOwner*>(data);
                          g_object_unref(gone->showPairing);
                          delete gone;
                        }),
                        GConnectFlags(0));
}

}  // namespace tavelo::gtkshell
