// The README and the pages under docs/ link to each other, to headings in each other and to
// the pairing picture. A page that moves or a heading that is reworded must not leave a link
// behind that leads nowhere.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tavelo {
namespace {

namespace fs = std::filesystem;

struct Link {
  int line;
  std::string target;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool startsWith(const std::string& s, std::string_view prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

// The text with fenced code blocks and inline code spans blanked out (line feeds kept, so line
// numbers still hold): what is shown as code is no link and no heading.
std::string withoutCode(const std::string& text) {
  std::string out;
  std::istringstream lines(text);
  std::string line;
  bool fenced = false;
  while (std::getline(lines, line)) {
    const auto first = line.find_first_not_of(' ');
    const bool fence = first != std::string::npos && line.compare(first, 3, "```") == 0;
    if (fence || fenced) {
      if (fence) fenced = !fenced;
      out += '\n';
      continue;
    }
    bool inCode = false;
    for (char c : line) {
      if (c == '`') {
        inCode = !inCode;
        out += ' ';
      } else {
        out += inCode ? ' ' : c;
      }
    }
    out += '\n';
  }
  return out;
}

// Every `[text](target)` and `![alt](target)`; the text may run over line ends.
std::vector<Link> linksIn(const std::string& markdown) {
  const std::string text = withoutCode(markdown);
  std::vector<Link> links;
  for (std::size_t close = text.find("]("); close != std::string::npos;
       close = text.find("](", close + 2)) {
    const auto open = text.rfind('[', close);
    if (open == std::string::npos || text.find(']', open) != close) continue;
    const auto end = text.find(')', close + 2);
    if (end == std::string::npos) continue;
    std::string target = text.substr(close + 2, end - close - 2);
    if (const auto space = target.find(' '); space != std::string::npos) target.resize(space);
    const auto before = text.begin() + static_cast<std::ptrdiff_t>(close);
    const int line = 1 + static_cast<int>(std::count(text.begin(), before, '\n'));
    links.push_back({line, target});
  }
  return links;
}

// Punctuation outside ASCII that GitHub drops from anchors: general punctuation, CJK symbols
// and punctuation, and the full-width forms of ASCII punctuation.
bool droppedNonAscii(std::uint32_t cp) {
  return (cp >= 0x2000 && cp <= 0x206F) || (cp >= 0x3000 && cp <= 0x303F) ||
         (cp >= 0xFF01 && cp <= 0xFF0F) || (cp >= 0xFF1A && cp <= 0xFF20) ||
         (cp >= 0xFF3B && cp <= 0xFF40) || (cp >= 0xFF5B && cp <= 0xFF65);
}

// GitHub's anchor for a heading: lower case, spaces to '-', punctuation other than '-' and '_'
// dropped, letters of other scripts (CJK among them) kept.
std::string anchorOf(const std::string& heading) {
  std::string anchor;
  for (std::size_t i = 0; i < heading.size();) {
    const auto c = static_cast<unsigned char>(heading[i]);
    if (c < 0x80) {
      if (std::isalnum(c) || c == '-' || c == '_') anchor += static_cast<char>(std::tolower(c));
      else if (c == ' ') anchor += '-';
      ++i;
      continue;
    }
    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::uint32_t cp = length == 1 ? c : c & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < heading.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(heading[i + k]) & 0x3F);
    if (!droppedNonAscii(cp)) anchor += heading.substr(i, length);
    i += length;
  }
  return anchor;
}

// The anchors of a page's headings, a repeated one numbered as GitHub does ("x", "x-1", ...).
std::set<std::string> anchorsIn(const std::string& markdown) {
  std::set<std::string> anchors;
  std::map<std::string, int> seen;
  // Headings are read from the text itself (their code spans count), outside fences only.
  std::istringstream lines(markdown);
  bool fenced = false;
  std::string line;
  while (std::getline(lines, line)) {
    if (startsWith(line, "```")) {
      fenced = !fenced;
      continue;
    }
    if (fenced || !startsWith(line, "#")) continue;
    const auto text = line.find_first_not_of('#');
    if (text == std::string::npos || line[text] != ' ') continue;
    std::string anchor = anchorOf(line.substr(text + 1));
    if (const int n = seen[anchor]++; n > 0) anchor += "-" + std::to_string(n);
    anchors.insert(anchor);
  }
  return anchors;
}

std::vector<fs::path> documentationPages() {
  const fs::path source(TAVELO_SOURCE_DIR);
  std::vector<fs::path> pages{source / "README.md"};
  for (const auto& entry : fs::directory_iterator(source / "docs"))
    if (entry.path().extension() == ".md") pages.push_back(entry.path());
  std::sort(pages.begin() + 1, pages.end());
  return pages;
}

TEST(DocLinks, AnchorsFollowGitHubsRule) {
  struct Case {
    std::string heading;
    std::string anchor;
  } cases[] = {
      {"When the phone is away", "when-the-phone-is-away"},
      {"tavelo-send --stdin", "tavelo-send---stdin"},
      {"The pages stay the program's own", "the-pages-stay-the-programs-own"},
      {"Building: installer and zip", "building-installer-and-zip"},
      {"`tavelo_queue_soak` (by hand)", "tavelo_queue_soak-by-hand"},
      {"Tavelo键盘", "tavelo键盘"},
      {"首次使用：配对…", "首次使用配对"},
  };
  for (const auto& c : cases) EXPECT_EQ(anchorOf(c.heading), c.anchor) << c.heading;
}

TEST(DocLinks, FindsLinksAndImagesButNothingInCode) {
  struct Case {
    std::string markdown;
    std::vector<std::string> targets;
  } cases[] = {
      {"see [the tools](docs/tools.md#tavelo-key).", {"docs/tools.md#tavelo-key"}},
      {"![a picture](docs/pairing.png)", {"docs/pairing.png"}},
      {"[a text that runs\nover a line end](#away) and [b](b.md \"title\")", {"#away", "b.md"}},
      {"`[not](a link)` and\n```sh\n[nor](this)\n```\n[but](this.md)", {"this.md"}},
      {"[x] a box, [y](https://example.org)", {"https://example.org"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    for (const auto& link : linksIn(c.markdown)) found.push_back(link.target);
    EXPECT_EQ(found, c.targets) << c.markdown;
  }
}

// Every relative link of the README and of docs/*.md names a file that exists, and its
// #anchor a heading of that file; every page under docs/ is reachable from the README.
TEST(DocLinks, EveryRelativeLinkLeadsSomewhere) {
  const auto pages = documentationPages();
  ASSERT_GT(pages.size(), 1u) << "no pages under docs/";
  std::set<fs::path> linkedFromReadme;
  for (const auto& page : pages) {
    for (const auto& link : linksIn(readFile(page))) {
      const auto& target = link.target;
      if (startsWith(target, "http://") || startsWith(target, "https://") ||
          startsWith(target, "mailto:"))
        continue;
      const std::string where = page.filename().string() + ":" + std::to_string(link.line) +
                                ": (" + target + ")";
      const auto hash = target.find('#');
      const std::string file = target.substr(0, hash);
      const fs::path resolved =
          file.empty() ? page : (page.parent_path() / file).lexically_normal();
      if (!fs::exists(resolved)) {
        ADD_FAILURE() << where << " names no file";
        continue;
      }
      if (page == pages.front()) linkedFromReadme.insert(resolved);
      if (hash == std::string::npos) continue;
      const std::string anchor = target.substr(hash + 1);
      EXPECT_TRUE(anchorsIn(readFile(resolved)).count(anchor))
          << where << " names no heading of " << resolved.filename().string();
    }
  }
  for (auto page = pages.begin() + 1; page != pages.end(); ++page)
    EXPECT_TRUE(linkedFromReadme.count(page->lexically_normal()))
        << page->filename().string() << " is not linked from the README";
}

}  // namespace
}  // namespace tavelo
