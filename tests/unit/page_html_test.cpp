/*
 * Checks how the input page is made from its template and the saved address. renderPage is tried
 * on small templates with ready-made literals, while pageHTML runs on the real template and reads
 * last_ip.txt from a temporary profile. There expectPageWith compares the one script line that
 * holds the address and uses the page's length to notice a change elsewhere.
 */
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

// The script line that receives the address, as it stands in the rendered page.
std::string initialAddressLine(const std::string& page) {
  const auto at = page.find("const initialIP = ");
  // Without this check, substr would throw on npos and hide which expectation failed.
  if (at == std::string::npos) return "(no initialIP line)";
  return page.substr(at, page.find('\n', at) - at);
}

// Everything but that line is the template's: only the placeholder's length changes.
void expectPageWith(const std::string& page, std::string_view line) {
  EXPECT_EQ(initialAddressLine(page), line);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(page.ends_with("</html>\n"));
  EXPECT_EQ(page.find(kPlaceholder), std::string::npos);
  const std::string_view lineAround = "const initialIP = ;";
  EXPECT_EQ(page.size() + kPlaceholder.size() + lineAround.size(),
            pageTemplate().size() + line.size());
}

TEST(PageTemplate, HoldsThePlaceholderOnceAsTheInitialAddress) {
  const std::string_view templ = pageTemplate();
  const size_t first = templ.find(kPlaceholder);
  ASSERT_NE(first, std::string_view::npos);
  EXPECT_EQ(templ.find(kPlaceholder, first + 1), std::string_view::npos);
  // The placeholder stands without quotes because the literal put in its place brings its own.
  EXPECT_NE(templ.find("const initialIP = {{.InitialIP}};"), std::string_view::npos);
  EXPECT_TRUE(templ.starts_with("<!DOCTYPE html>"));
  EXPECT_TRUE(templ.ends_with("</html>\n"));
}

// The trailing {{x}} shows that other braces are left alone. The row with $1 and $& would come out
// changed if the literal were used as the format of a regex replacement.
TEST(RenderPage, ChangesOnlyThePlaceholder) {
  // Literals as the page receives them from the JSON writer: whatever they hold, including
  // the placeholder text itself, is copied in and never expanded again.
  struct Case {
    std::string_view literal, page;
  } cases[] = {
      {R"("")", R"(<script>a = "";</script>{{x}})"},
      {R"("192.168.1.10:5050")", R"(<script>a = "192.168.1.10:5050";</script>{{x}})"},
      {R"("a\"b\\c")", R"(<script>a = "a\"b\\c";</script>{{x}})"},
      {R"("\u003c/script\u003e\u0026")",
       R"(<script>a = "\u003c/script\u003e\u0026";</script>{{x}})"},
      {R"("{{.InitialIP}}")", R"(<script>a = "{{.InitialIP}}";</script>{{x}})"},
      {R"("$1 $& \\1")", R"(<script>a = "$1 $& \\1";</script>{{x}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.literal);
    EXPECT_EQ(renderPage("<script>a = {{.InitialIP}};</script>{{x}}", c.literal), c.page);
  }
}

TEST(RenderPage, TemplateWithoutPlaceholderIsReturnedUnchanged) {
  EXPECT_EQ(renderPage("<p>{{.Other}}</p>", R"("x")"), "<p>{{.Other}}</p>");
  EXPECT_EQ(renderPage("", R"("x")"), "");
}

// GoogleTest builds a new fixture for each test, so no test sees an address saved by another.
class PageHTMLTest : public ::testing::Test {
 protected:
  std::string addressFile() const { return profile_.appDir() + "/last_ip.txt"; }
  void saveAddressFile(const std::string& content) const {
    // Does nothing when the folder exists, so a test can save repeatedly.
    std::filesystem::create_directories(profile_.appDir());
    testing::writeWholeFile(addressFile(), content);
  }

  testing::TempProfile profile_;
};

TEST_F(PageHTMLTest, RendersTheSavedAddressAsAnEscapedLiteral) {
  struct Case {
    const char* name;
    std::string fileContent;
    std::string line;
  };
  const Case cases[] = {
      {"plain, trimmed", "  10.0.0.2\r\n", R"(const initialIP = "10.0.0.2";)"},
      {"quote and backslash", "a\"b\\c", R"(const initialIP = "a\"b\\c";)"},
      {"markup characters", "</script><b>&amp;",
       R"(const initialIP = "\u003c/script\u003e\u003cb\u003e\u0026amp;";)"},
      {"line and paragraph separators", "a\u2028b\u2029c",
       R"(const initialIP = "a\u2028b\u2029c";)"},
      {"ill-formed UTF-8", "a\xff\xc3(b", R"(const initialIP = "a\ufffd\ufffd(b";)"},
      {"CJK and emoji stay as UTF-8", "手机\U0001F600", "const initialIP = \"手机\U0001F600\";"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    saveAddressFile(c.fileContent);
    expectPageWith(pageHTML(), c.line);
  }
}

// The order of the steps matters: the missing file has to come first, since the folder made next
// stays at that path for the rest of the test.
TEST_F(PageHTMLTest, MissingOrUnreadableAddressGivesAnEmptyField) {
  {
    SCOPED_TRACE("no file yet");
    expectPageWith(pageHTML(), R"(const initialIP = "";)");
  }

  // A folder where the file should be: reading fails.
  std::filesystem::create_directories(addressFile());
  {
    SCOPED_TRACE("unreadable");
    expectPageWith(pageHTML(), R"(const initialIP = "";)");
  }

  // The profile puts both variables back when the test ends.
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  // Both variables have to go, because the XDG rules fall back to .config under HOME when
  // XDG_CONFIG_HOME is unset.
  SCOPED_TRACE("no configuration folder");
  expectPageWith(pageHTML(), R"(const initialIP = "";)");
}

// Both saves happen in one process, so a page or address kept from the first call would fail the
// second check.
TEST_F(PageHTMLTest, ReadsTheAddressAfreshOnEveryCall) {
  saveAddressFile("10.0.0.2");
  expectPageWith(pageHTML(), R"(const initialIP = "10.0.0.2";)");
  saveAddressFile("10.0.0.3");
  expectPageWith(pageHTML(), R"(const initialIP = "10.0.0.3";)");
}

}  // namespace
}  // namespace tavelo
