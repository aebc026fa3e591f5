/*
 * Repairs the stretches between NUL characters one by one, because a C string ends at the first
 * NUL.
 */
#include "shell/gtk/display_text.h"

#include <glib.h>

namespace tavelo::gtkshell {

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
    // A NUL at the very end gets its mark too.
    if (stop < end) out += "\xEF\xBF\xBD";  // U+FFFD for the NUL
    p = stop + 1;
  }
  return out;
}

}  // namespace tavelo::gtkshell
