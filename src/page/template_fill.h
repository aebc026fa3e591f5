// Filling a page template's {{.Name}} placeholders.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavelo {

using TemplateFills = std::vector<std::pair<std::string_view, std::string>>;

// One pass over the template: each placeholder is replaced where it stands, and the inserted
// values are never scanned again, so a value that looks like a placeholder stays text. Any
// other text, an unknown placeholder included, passes through unchanged.
std::string fillTemplate(std::string_view templ, const TemplateFills& fills);

}  // namespace tavelo
