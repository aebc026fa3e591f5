#include <gtest/gtest.h>

#include "core/json/json_writer.h"

namespace tavelo {
namespace {

TEST(JsonWriter, StringEscapesAreSafeInsideHtml) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"abc", R"("abc")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"<script>&", R"("\u003cscript\u003e\u0026")"},
      {"\u2028\u2029", R"("\u2028\u2029")"},
      {"\n\r\t\x01", R"("\n\r\t\u0001")"},
      {"你好😀", "\"你好😀\""},
      {"a\xffz\xe4\xbd", R"("a\ufffdz\ufffd\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonStringLiteral(c.in), c.out) << c.in;
}

TEST(JsonWriter, ObjectIsCompactWithMembersInByteOrder) {
  const Payload body = {{"ts", std::string("1700000000")},
                        {"delete", std::int64_t{2}},
                        {"insert", std::string("p")},
                        {"keyId", std::string("desktop-v1")},
                        {"nonce", std::string("00")},
                        {"sig", std::string("c2ln")},
                        {"Z", std::int64_t{-5}}};
  EXPECT_EQ(
      writeJsonObject(body),
      R"({"Z":-5,"delete":2,"insert":"p","keyId":"desktop-v1","nonce":"00","sig":"c2ln","ts":"1700000000"})");
  EXPECT_EQ(writeJsonObject({}), "{}");
}

}  // namespace
}  // namespace tavelo
