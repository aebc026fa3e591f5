// How tavelo-device applies accepted commands to its text, sent through the desktop's own
// delivery path (postSigned) so that every step is the real one. Like a phone's input method it
// keeps "/input" text as composing text, which "/insert" and "/key/return" commit in its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devicelink/post_signed.h"
#include "support/device_process.h"
#include "support/temp_profile.h"

namespace tavelo::testing {
namespace {

struct Step {
  const char* what;
  const char* path;
  Payload payload;
  std::string expected;  // the device's text afterwards
  std::string printed;   // the line the device prints for it
};

TEST(DeviceBuffer, CommandsEditTheTextByCodePoints) {
  TempProfile profile;
  DeviceProcess device(profile.writePublicKeyFile(profile.installNewKey()));
  ASSERT_TRUE(device.started());

  const std::vector<Step> steps = {
      {"insert appends when nothing composes",
       "/insert",
       {{"text", "ab"}},
       "ab",
       "[/insert] \"ab\""},
      {"an emoji", "/insert", {{"text", "😀"}}, "ab😀", "[/insert] \"ab😀\""},
      {"the emoji is one code point",
       "/delete",
       {{"count", std::int64_t{1}}},
       "ab",
       "[/delete] \"ab\""},
      {"return appends a line feed",
       "/key/return",
       {{"text", "x"}},
       "abx\n",
       "[/key/return] \"abx\\n\""},
      {"return with empty text",
       "/key/return",
       {{"text", ""}},
       "abx\n\n",
       "[/key/return] \"abx\\n\\n\""},
      {"line feeds are code points",
       "/delete",
       {{"count", std::int64_t{2}}},
       "abx",
       "[/delete] \"abx\""},
      {"input composes after the committed text",
       "/input",
       {{"delete", std::int64_t{0}}, {"insert", "yz"}},
       "abxyz",
       "[/input] \"abxyz\""},
      {"input adds to the composing text",
       "/input",
       {{"delete", std::int64_t{0}}, {"insert", "中文"}},
       "abxyz中文",
       "[/input] \"abxyz中文\""},
      {"input that only deletes",
       "/input",
       {{"delete", std::int64_t{2}}, {"insert", ""}},
       "abxyz",
       "[/input] \"abxyz\""},
      {"insert commits its text in the composing text's place",
       "/insert",
       {{"text", "yz"}},
       "abxyz",
       "[/insert] \"abxyz\""},
      {"input after a commit composes anew",
       "/input",
       {{"delete", std::int64_t{0}}, {"insert", "e\u0301"}},
       "abxyze\u0301",
       "[/input] \"abxyze\u0301\""},
      {"the accent is a code point of its own",
       "/delete",
       {{"count", std::int64_t{1}}},
       "abxyze",
       "[/delete] \"abxyze\""},
      {"an input delete beyond the composing text goes on into the committed text",
       "/input",
       {{"delete", std::int64_t{3}}, {"insert", "Q"}},
       "abxQ",
       "[/input] \"abxQ\""},
      {"insert replaces a different composing text",
       "/insert",
       {{"text", "R"}},
       "abxR",
       "[/insert] \"abxR\""},
      {"input composes again",
       "/input",
       {{"delete", std::int64_t{0}}, {"insert", "st"}},
       "abxRst",
       "[/input] \"abxRst\""},
      {"delete goes through the composing text into the committed text",
       "/delete",
       {{"count", std::int64_t{3}}},
       "abx",
       "[/delete] \"abx\""},
      {"input composes after a delete",
       "/input",
       {{"delete", std::int64_t{0}}, {"insert", "uv"}},
       "abxuv",
       "[/input] \"abxuv\""},
      {"return commits its text in the composing text's place, then a line feed",
       "/key/return",
       {{"text", "UV"}},
       "abxUV\n",
       "[/key/return] \"abxUV\\n\""},
      {"input composes after the line feed",
       "/input",
       {{"delete", std::int64_t{0}}, {"insert", "w"}},
       "abxUV\nw",
       "[/input] \"abxUV\\nw\""},
      {"an empty insert takes the composing text away",
       "/insert",
       {{"text", ""}},
       "abxUV\n",
       "[/insert] \"abxUV\\n\""},
      {"count larger than the text",
       "/delete",
       {{"count", std::int64_t{200}}},
       "",
       "[/delete] \"\""},
      {"delete on empty text", "/delete", {{"count", std::int64_t{1}}}, "", "[/delete] \"\""},
      {"input deleting more than there is",
       "/input",
       {{"delete", std::int64_t{5}}, {"insert", "é"}},
       "é",
       "[/input] \"é\""},
      {"insert of the composed text leaves it once",
       "/insert",
       {{"text", "é"}},
       "é",
       "[/insert] \"é\""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const Error err = postSigned(device.address(), "POST", step.path, step.payload);
    ASSERT_FALSE(err.failed()) << err.message();
    EXPECT_EQ(device.text(), step.expected);
    const std::string out = device.output();
    EXPECT_TRUE(out.ends_with("\n" + step.printed + "\n")) << out;
  }
  const auto entries = device.logEntries();
  ASSERT_EQ(entries.size(), steps.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(entries[i]["path"], steps[i].path);
    EXPECT_EQ(entries[i]["verdict"], "accepted");
  }
}

}  // namespace
}  // namespace tavelo::testing
