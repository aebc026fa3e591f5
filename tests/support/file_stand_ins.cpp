/*
 * Builds a table of things that can sit at a path in place of a small regular file. Each row joins
 * a description and a Chinese phrase to a function that creates the thing.
 */
#include "support/file_stand_ins.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_profile.h"

namespace tavelo::testing {

const std::vector<FileStandIn>& fileStandIns() {
  namespace fs = std::filesystem;
  static const std::vector<FileStandIn> standIns = {
      {"a symbolic link to /dev/zero", "是符号链接",
       [](const std::string& path, const std::string&) { fs::create_symlink("/dev/zero", path); }},
      {"a FIFO", "不是普通文件",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
       }},
      {"a file of 4097 bytes", "超过 4096 字节",
       [](const std::string& path, const std::string& content) {
         // Pads to one byte over 4096: content of 100 bytes gets 3997 spaces. The content must not
         // exceed 4097 bytes, or the unsigned subtraction wraps around.
         writeWholeFile(path, content + std::string(4097 - content.size(), ' '));
       }},
      {"an empty folder", "不是普通文件",
       [](const std::string& path, const std::string&) { fs::create_directories(path); }},
      {"a symbolic link to a regular file", "是符号链接",
       [](const std::string& path, const std::string& content) {
         writeWholeFile(path + ".target", content);
         fs::create_symlink(path + ".target", path);
       }},
  };
  return standIns;
}

}  // namespace tavelo::testing
