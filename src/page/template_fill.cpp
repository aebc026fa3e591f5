/*
 * Replaces known placeholders in one left-to-right pass, copying the text between them and never
 * rescanning inserted values.
 */
#include "page/template_fill.h"

#include <algorithm>

namespace tavelo {

std::string fillTemplate(std::string_view templ, const TemplateFills& fills) {
  std::string out;
  out.reserve(templ.size() + 4096);
  std::size_t pos = 0;
  while (pos < templ.size()) {
    const std::size_t open = templ.find("{{.", pos);
    if (open == std::string_view::npos) break;
    const TemplateFills::value_type* hit = nullptr;
    for (const auto& f : fills) {
      // The search does not stop at a match, so the last matching entry wins.
      if (templ.substr(open).starts_with(f.first)) hit = &f;
    }
    out.append(templ.substr(pos, open - pos));
    if (hit == nullptr) {
      // Only the three opening characters are skipped, so a known placeholder right after them is
      // still found.
      out.append("{{.");
      pos = open + 3;
      continue;
    }
    out.append(hit->second);
    pos = open + hit->first.size();
  }
  out.append(templ.substr(std::min(pos, templ.size())));
  return out;
}

}  // namespace tavelo
