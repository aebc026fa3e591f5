// The pairing page's handler on real key settings in a temporary profile: which page comes
// next for each message, creating a key only where none exists, replacing only one that cannot
// be read, and two windows at once.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "commands/pairing.h"
#include "core/text/base64.h"
#include "devicelink/failure_text.h"
#include "devicelink/signing_key.h"
#include "platform/files.h"
#include "settings/signing_key_store.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

using State = PairingView::State;
using Page = PairingStep::Page;

// Reads the key back through the settings, so a page's key can be compared with what was really
// stored. A key that cannot be read records a failure and yields an empty string instead of
// dereferencing the failed result.
std::string storedPublicKey() {
  auto key = desktopPrivateKey();
  EXPECT_TRUE(key.ok()) << key.error().message();
  return key.ok() ? base64Encode(key->publicPoint()) : std::string();
}

// Masks off the file type bits, so a regular file's 0100600 compares as 0600. The struct starts
// zeroed: when stat fails, the result is 0 and a caller's comparison with 0600 or 0700 fails too.
unsigned modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

TEST(Pairing, OnlyThePairingPagesMessagesAreItsOwn) {
  // The field name may differ in case ("Action"), but its value must match exactly, so
  // "Pairing.Create" is refused. Only the action decides: an insert whose text happens to be
  // "pairing.create" is still an insert. A bare JSON string, text that is not JSON and empty input
  // all give nullopt.
  const struct {
    const char* message;
    std::optional<PairingRequest> request;
  } cases[] = {
      {R"({"action":"pairing.create"})", PairingRequest::Create},
      {R"({"action":"pairing.continue"})", PairingRequest::Continue},
      {R"({"action":"pairing.later"})", PairingRequest::Later},
      {R"({"action":"pairing.recreate"})", PairingRequest::Recreate},
      {R"({"Action":"pairing.later","ip":"","text":""})", PairingRequest::Later},
      {R"({"action":"insert","ip":"10.0.0.2","text":"pairing.create"})", std::nullopt},
      {R"({"action":"pairing.remove"})", std::nullopt},
      {R"({"action":"Pairing.Create"})", std::nullopt},
      {R"("pairing.create")", std::nullopt},
      {"not json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(pairingRequestOf(c.message), c.request);
  }
}

// What the profile holds before the request: no setting at all, a freshly installed key, or a
// damaged file in the setting's place.
enum class Profile { NoKey, Key, Unreadable };

TEST(Pairing, EachRequestLeadsToItsPageAndOnlyRecreateReplacesAnUnreadableKey) {
  const struct {
    const char* name;
    Profile profile;
    std::optional<PairingRequest> request;  // nullopt: the program starts
    Page page;
    // Rows that lead to the input page put NoKey here only to fill the field; it is not compared
    // for them.
    State state;            // when page is Pairing
    bool replaced = false;  // the stored setting is a new, readable key afterwards
  } cases[] = {
      {"start without a key", Profile::NoKey, std::nullopt, Page::Pairing, State::NoKey},
      {"start with a key", Profile::Key, std::nullopt, Page::Input, State::NoKey},
      {"start with an unreadable key", Profile::Unreadable, std::nullopt, Page::Pairing,
       State::Unreadable},
      {"create without a key", Profile::NoKey, PairingRequest::Create, Page::Pairing,
       State::KeyShown},
      {"create with a key shows it", Profile::Key, PairingRequest::Create, Page::Pairing,
       State::KeyShown},
      {"create with an unreadable key", Profile::Unreadable, PairingRequest::Create, Page::Pairing,
       State::Unreadable},
      {"recreate an unreadable key", Profile::Unreadable, PairingRequest::Recreate, Page::Pairing,
       State::KeyShown, true},
      {"recreate with a readable key shows it", Profile::Key, PairingRequest::Recreate,
       Page::Pairing, State::KeyShown},
      {"recreate without a key creates one", Profile::NoKey, PairingRequest::Recreate,
       Page::Pairing, State::KeyShown},
      {"continue", Profile::Key, PairingRequest::Continue, Page::Input, State::NoKey},
      {"continue past an unreadable key", Profile::Unreadable, PairingRequest::Continue,
       Page::Input, State::NoKey},
      {"later", Profile::NoKey, PairingRequest::Later, Page::Input, State::NoKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each row, so a key created by one row cannot be found by the next.
    TempProfile profile;
    const std::string path = profile.appDir() + "/signing-key";
    std::string before;
    if (c.profile == Profile::Key) profile.installNewKey();
    if (c.profile == Profile::Unreadable) {
      // Private as the setting must be, and damaged.
      std::filesystem::create_directories(profile.appDir());
      writeWholeFile(path, "tavelo-signing-key v1\nzz\n");
      // Replaces whatever modes the folder and file were created with by exactly 0700 and 0600,
      // which leaves the content as the reason the key is unreadable.
      std::filesystem::permissions(profile.appDir(), std::filesystem::perms::owner_all);
      std::filesystem::permissions(
          path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
    // Without a key there is no file to read yet, so the content is kept only for the other two
    // profiles.
    if (c.profile != Profile::NoKey) before = readWholeFile(path);

    const PairingStep step = c.request ? handlePairingRequest(*c.request) : startupStep();
    EXPECT_EQ(step.page, c.page);
    if (c.page == Page::Pairing) {
      EXPECT_EQ(step.view.state, c.state);
    }
    // Exactly one rule applies to a row: the setting was replaced, it kept its bytes, or none was
    // made. A key created where none existed matches no branch and is checked below through the
    // page that shows it.
    if (c.replaced) {
      EXPECT_NE(readWholeFile(path), before) << "the unreadable key was kept";
      EXPECT_TRUE(desktopPrivateKey().ok()) << "the new key cannot be read";
    } else if (c.profile != Profile::NoKey) {
      // Comparing whole files also catches a readable key being swapped for another readable one,
      // which a successful read alone would miss.
      EXPECT_EQ(readWholeFile(path), before) << "the stored key changed";
    } else if (c.request != PairingRequest::Create && c.request != PairingRequest::Recreate) {
      auto exists = signingKeyExists();
      ASSERT_TRUE(exists.ok());
      EXPECT_FALSE(*exists) << "a key was made without the user's word";
    }
    if (c.page == Page::Pairing && c.state == State::KeyShown) {
      EXPECT_EQ(step.view.publicKey, storedPublicKey());
      EXPECT_EQ(step.view.keyId, "desktop-v1");
      EXPECT_EQ(modeOf(path), 0600u);
      EXPECT_EQ(modeOf(profile.appDir()), 0700u);
    }
    if (c.page == Page::Pairing && c.state == State::Unreadable) {
      EXPECT_NE(step.view.message.find(path), std::string::npos) << step.view.message;
      EXPECT_NE(step.view.message.find("tavelo-key generate --force"), std::string::npos)
          << step.view.message;
    }
    const std::string html = stepHTML(step);
    // The create button's id is expected on the pairing page in all its states, including the one
    // that already shows a key.
    EXPECT_NE(html.find(c.page == Page::Input ? "id=\"inputForm\"" : "id=\"createButton\""),
              std::string::npos);
  }
}

// The setting's place is taken by a folder holding a file: it cannot be read, and nothing can
// be renamed over it (an empty folder would be replaced), so the recreate fails and the page
// says why, next to the read error.
TEST(Pairing, RecreateThatCannotStoreStaysOnTheUnreadablePageWithTheReason) {
  TempProfile profile;
  std::filesystem::create_directories(profile.appDir() + "/signing-key");
  writeWholeFile(profile.appDir() + "/signing-key/kept", "x");
  const PairingStep step = handlePairingRequest(PairingRequest::Recreate);
  EXPECT_EQ(step.page, Page::Pairing);
  ASSERT_EQ(step.view.state, State::Unreadable);
  // The view keeps two texts apart: message holds why the setting cannot be read, failure why
  // recreating it did not work.
  EXPECT_FALSE(step.view.message.empty());
  EXPECT_TRUE(step.view.failure.starts_with("重新创建签名密钥失败: ")) << step.view.failure;
  // The failed attempt must leave what stood in the setting's place.
  EXPECT_TRUE(std::filesystem::is_directory(profile.appDir() + "/signing-key"));
  EXPECT_NE(stepHTML(step).find("重新创建签名密钥失败: "), std::string::npos);
}

TEST(Pairing, ShownKeyIdComesFromTheEnvironmentTrimmedAndEscaped) {
  TempProfile profile;
  profile.installNewKey();
  ::setenv("TAVELO_KEY_ID", "  desk<b>\"&'  ", 1);
  const PairingStep step = handlePairingRequest(PairingRequest::Create);
  ::unsetenv("TAVELO_KEY_ID");
  // The view holds the ID trimmed but otherwise raw; escaping happens when the HTML is built.
  EXPECT_EQ(step.view.keyId, "desk<b>\"&'");
  // The variable is already unset, so the ID in the HTML has to come from the view. The ">" before
  // it and "</code>" after it prove that no outer spaces are left.
  const std::string html = stepHTML(step);
  EXPECT_NE(html.find(">desk&lt;b&gt;&quot;&amp;&#39;</code>"), std::string::npos);
  EXPECT_EQ(html.find("desk<b>"), std::string::npos);
}

TEST(Pairing, CreateThatCannotStoreStaysOnThePageWithTheReason) {
  TempProfile profile;
  writeWholeFile(profile.configDir() + "/tavelokeyboard", "a file where the folder belongs");
  const PairingStep step = handlePairingRequest(PairingRequest::Create);
  EXPECT_EQ(step.page, Page::Pairing);
  EXPECT_EQ(step.view.state, State::NoKey);
  // Here the reason for the failed create is in message, whereas a failed recreate puts it in
  // failure.
  EXPECT_TRUE(step.view.message.starts_with("创建签名密钥失败: ")) << step.view.message;
  const std::string html = stepHTML(step);
  EXPECT_NE(html.find("创建签名密钥失败: "), std::string::npos);
}

// Two windows confirm at the same moment: one key is stored and both show that one.
TEST(Pairing, ConcurrentCreatesLeaveOneKeyThatBothShow) {
  // Whether the two threads really overlap is up to the scheduler, so one round could pass by
  // running them in turn.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    TempProfile profile;
    PairingStep steps[2];
    // Each thread writes its own array element, and both are joined before the results are read,
    // so no lock is needed.
    std::thread a([&] { steps[0] = handlePairingRequest(PairingRequest::Create); });
    std::thread b([&] { steps[1] = handlePairingRequest(PairingRequest::Create); });
    a.join();
    b.join();
    const std::string stored = storedPublicKey();
    for (const auto& step : steps) {
      ASSERT_EQ(step.view.state, State::KeyShown) << step.view.message;
      // Had both threads stored a key of their own, the one overwritten would differ from the
      // stored key here.
      EXPECT_EQ(step.view.publicKey, stored);
    }
  }
}

TEST(Pairing, ExclusiveWriteHasOneWinnerAndNoLeftovers) {
  TempProfile profile;
  const std::string dir = profile.root() + "/race";
  ASSERT_FALSE(platform::makeDirs(dir).failed());
  const std::string path = dir + "/file";
  constexpr int kWriters = 8;
  // Three outcomes per writer: true for the one that made the file, false for one that found it
  // taken, empty when the call failed. Losing the race is not an error.
  std::vector<std::optional<bool>> won(kWriters);
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    writers.emplace_back([&, i] {
      auto r = platform::writeFileExclusive(path, "writer " + std::to_string(i));
      if (r.ok()) won[i] = *r;
    });
  }
  // All threads are joined before the first ASSERT, since returning early with a joinable thread
  // would end the process.
  for (auto& t : writers) t.join();
  int winners = 0;
  for (int i = 0; i < kWriters; ++i) {
    ASSERT_TRUE(won[i].has_value()) << "writer " << i << " failed";
    if (*won[i]) {
      ++winners;
      // The file must hold the winner's whole text; a loser writing over it would leave another
      // number.
      EXPECT_EQ(readWholeFile(path), "writer " + std::to_string(i));
    }
  }
  EXPECT_EQ(winners, 1);
  EXPECT_EQ(modeOf(path), 0600u);
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1) << "temporary files left behind";
}

// A window's command without a key points to the window's own pairing view, not to a console;
// a tool keeps the console's advice.
TEST(Pairing, ACommandWithoutAKeyNamesTheProgramsOwnStep) {
  TempProfile profile;
  // The address is well formed, so the command gets as far as the missing key.
  const std::string insert = R"({"action":"insert","ip":"127.0.0.1:9","text":"x"})";
  useFailureSteps({.signatureRefused = {}, .noReply = {}, .noKey = "还没有签名密钥。按 F1。"});
  EXPECT_EQ(handleUIAction(insert).message(), "还没有签名密钥。按 F1。");
  // Texts that already say what to do are shown as they are.
  const Error badAddress = handleUIAction(R"({"action":"insert","ip":"a b","text":"x"})");
  ASSERT_TRUE(badAddress.failed());
  EXPECT_TRUE(badAddress.message().starts_with("IP地址无效")) << badAddress.message();
  // The steps stay in force between calls. Clearing them brings back the default advice and keeps
  // this test's text out of later ones.
  useFailureSteps({});
  EXPECT_EQ(handleUIAction(insert).message(), keySettingMissing().message());
}

}  // namespace
}  // namespace tavelo::testing
