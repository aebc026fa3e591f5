// The window core's decisions both shells draw: the title per catch-up state and which page
// the user sees.
#include <gtest/gtest.h>

#include <string>

#include "commands/pairing.h"
#include "window/page_stack.h"
#include "window/window_title.h"

namespace tavelo {
namespace {

TEST(WindowTitle, SaysWhetherAndWhyTheTextIsBeingRetried) {
  const struct {
    CatchUpState state;
    std::string title;
  } cases[] = {
      {kNotRetrying, "Tavelo键盘"},
      {kRetryingUnreachable, "Tavelo键盘 - 手机未响应，正在重试…"},
      {kRetryingBusy, "Tavelo键盘 - 手机暂时无法处理，正在重试…"},
  };
  for (const auto& c : cases) EXPECT_EQ(windowTitle(c.state), c.title) << c.state;
}

// The pairing page lies over the input page from the moment it is wanted, but shows only once
// its view exists; closed, the input page is what the user sees again.
TEST(PageStack, ThePairingPageShowsOnlyWhileWantedAndMade) {
  PageStack pages;
  EXPECT_EQ(pages.shown(true), WindowPage::Input);
  pages.openPairing();
  EXPECT_TRUE(pages.pairingOnTop());
  EXPECT_EQ(pages.shown(false), WindowPage::Input);
  EXPECT_EQ(pages.shown(true), WindowPage::Pairing);
  pages.closePairing();
  EXPECT_FALSE(pages.pairingOnTop());
  EXPECT_EQ(pages.shown(true), WindowPage::Input);

  EXPECT_EQ(PageStack::startPage({PairingStep::Page::Pairing, {}}), WindowPage::Pairing);
  EXPECT_EQ(PageStack::startPage({PairingStep::Page::Input, {}}), WindowPage::Input);
}

}  // namespace
}  // namespace tavelo
