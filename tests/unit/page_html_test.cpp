#include "page/page_html.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "support/temp_profile.h"

namespace tavelo {
namespace {

constexpr std::string_view kPlaceholder = "{{.InitialIP}}";

// The expected page: the template with the placeholder, and only it, replaced.
std::string expectedPage(std::string_view literal) {
  const std::string_view templ = pageTemplate();
  const size_t at = templ.find(kPlaceholder);
  return std::string(templ.substr(0, at)) + std::string(literal) +
         std::string(templ.substr(at + kPlaceholder.size()));
}

TEST(PageTemplate, HoldsThePlaceholderOnceAsTheInitialAddress) {
  const std::string_view templ = pageTemplate();
  const size_t first = templ.find(kPlaceholder);
  ASSERT_NE(first, std::string_view::npos);
  EXPECT_EQ(templ.find(kPlaceholder, first + 1), std::string_view::npos);
  EXPECT_NE(templ.find("const initialIP = {{.InitialIP}};"), std::string_view::npos);
  EXPECT_TRUE(templ.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(templ.ends_with("</html>\n"));
}

TEST(RenderPage, ChangesOnlyThePlaceholder) {
  // Literals as the page receives them from the JSON writer: whatever they hold, including
  // the placeholder text itself, is copied in and never expanded again.
  const std::string_view literals[] = {
      R"("")",
      R"("192.168.1.10:5050")",
      R"("a\"b\\c")",
      R"("\u003c/script\u003e\u0026")",
      R"("{{.InitialIP}}")",
      R"("$1 $& \\1")",
  };
  for (std::string_view literal : literals) {
    SCOPED_TRACE(literal);
    EXPECT_EQ(renderPage(pageTemplate(), literal), expectedPage(literal));
  }
}

TEST(RenderPage, TemplateWithoutPlaceholderIsReturnedUnchanged) {
  EXPECT_EQ(renderPage("<p>{{.Other}}</p>", R"("x")"), "<p>{{.Other}}</p>");
  EXPECT_EQ(renderPage("", R"("x")"), "");
}

class PageHTMLTest : public ::testing::Test {
 protected:
  std::string addressFile() const { return profile_.appDir() + "/last_ip.txt"; }
  void saveAddressFile(const std::string& content) const {
    std::filesystem::create_directories(profile_.appDir());
    testing::writeWholeFile(addressFile(), content);
  }

  testing::TempProfile profile_;
};

TEST_F(PageHTMLTest, RendersTheSavedAddressAsAnEscapedLiteral) {
  struct Case {
    const char* name;
    std::string fileContent;
    std::string literal;
  };
  const Case cases[] = {
      {"plain, trimmed", "  10.0.0.2\r\n", R"("10.0.0.2")"},
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"markup characters", "</script><b>&amp;", R"("\u003c/script\u003e\u003cb\u003e\u0026amp;")"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
      {"ill-formed UTF-8", "a\xff\xc3(b", R"("a\ufffd\ufffd(b")"},
      {"CJK and emoji stay as UTF-8", "手机\U0001F600", "\"手机\U0001F600\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    saveAddressFile(c.fileContent);
    EXPECT_EQ(pageHTML(), expectedPage(c.literal));
  }
}

TEST_F(PageHTMLTest, MissingOrUnreadableAddressGivesAnEmptyField) {
  EXPECT_EQ(pageHTML(), expectedPage(R"("")")) << "no file yet";

  // A folder where the file should be: reading fails.
  std::filesystem::create_directories(addressFile());
  EXPECT_EQ(pageHTML(), expectedPage(R"("")")) << "unreadable";

  // The profile puts both variables back when the test ends.
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  EXPECT_EQ(pageHTML(), expectedPage(R"("")")) << "no configuration folder";
}

TEST_F(PageHTMLTest, ReadsTheAddressAfreshOnEveryCall) {
  saveAddressFile("10.0.0.2");
  EXPECT_EQ(pageHTML(), expectedPage(R"("10.0.0.2")"));
  saveAddressFile("10.0.0.3");
  EXPECT_EQ(pageHTML(), expectedPage(R"("10.0.0.3")"));
}

}  // namespace
}  // namespace tavelo
