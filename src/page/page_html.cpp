#include "page/page_html.h"

#include <utility>

#include "core/json/json_writer.h"
#include "page/page_template_data.h"
#include "settings/saved_address.h"

namespace tavelo {

namespace {
constexpr std::string_view kPlaceholder = "{{.InitialIP}}";
}  // namespace

std::string_view pageTemplate() {
  return {reinterpret_cast<const char*>(kPageTemplateBytes), kPageTemplateSize};
}

std::string renderPage(std::string_view templ, std::string_view initialIPLiteral) {
  const size_t at = templ.find(kPlaceholder);
  if (at == std::string_view::npos) return std::string(templ);
  std::string out;
  out.reserve(templ.size() - kPlaceholder.size() + initialIPLiteral.size());
  out.append(templ.substr(0, at));
  out.append(initialIPLiteral);
  out.append(templ.substr(at + kPlaceholder.size()));
  return out;
}

std::string pageHTML() {
  // An unreadable address is the same as none saved: the page still opens.
  Result<std::string> saved = savedIP();
  const std::string address = saved.ok() ? std::move(saved.value()) : std::string();
  return renderPage(pageTemplate(), jsonStringLiteral(address));
}

}  // namespace tavelo
