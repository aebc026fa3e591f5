#include "page/page_html.h"

#include <utility>

#include "core/json/json_writer.h"
#include "page/page_template_data.h"
#include "page/template_fill.h"
#include "settings/saved_address.h"

namespace tavelo {

std::string_view pageTemplate() {
  return {reinterpret_cast<const char*>(kPageTemplateBytes), kPageTemplateSize};
}

std::string renderPage(std::string_view templ, std::string_view initialIPLiteral) {
  return fillTemplate(templ, {{"{{.InitialIP}}", std::string(initialIPLiteral)}});
}

std::string pageHTML() {
  // An unreadable address is the same as none saved: the page still opens.
  Result<std::string> saved = savedIP();
  const std::string address = saved.ok() ? std::move(saved.value()) : std::string();
  return renderPage(pageTemplate(), jsonStringLiteral(address));
}

}  // namespace tavelo
