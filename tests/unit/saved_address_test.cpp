#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "settings/saved_address.h"
#include "support/file_stand_ins.h"
#include "support/run_tool.h"
#include "support/temp_profile.h"

namespace tavelo {
namespace {

using testing::readWholeFile;
using testing::TempProfile;
using testing::writeWholeFile;

// Built by hand rather than taken from ipConfigPath, so the save test can compare the two; the
// other tests then rely on that place.
std::string filePath(const TempProfile& p) {
  return p.appDir() + "/last_ip.txt";
}

TEST(SavedAddress, ReadsTheStoredAddressTrimmed) {
  // The address has 8 bytes and 4088 spaces follow, so the file is exactly 4096 bytes long and
  // must still be read. The string has to outlive the table, which keeps only its c_str().
  const std::string atTheLimit = "10.0.0.3" + std::string(4096 - 8, ' ');
  struct Case {
    const char* content;  // nullptr: no file
    std::string address;
  } cases[] = {
      {nullptr, ""},
      {atTheLimit.c_str(), "10.0.0.3"},
      {"", ""},
      {"  10.0.0.2\r\n", "10.0.0.2"},
      {"\ufeff10.0.0.2", "\ufeff10.0.0.2"},
      {"\u3000a\nb\u3000", "a\nb"},
  };
  for (const auto& c : cases) {
    // A new profile for each case, so that the "no file" case can't see a file from another one.
    TempProfile profile;
    if (c.content) writeWholeFile(filePath(profile), c.content);
    const auto got = savedIP();
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, c.address);
  }
}

TEST(SavedAddress, SaveWritesTheTrimmedAddressOwnerOnly) {
  TempProfile profile;
  ASSERT_EQ(ipConfigPath().value(), filePath(profile));
  ASSERT_FALSE(saveIP(" 10.0.0.2 ").failed());
  EXPECT_EQ(readWholeFile(filePath(profile)), "10.0.0.2");
  struct stat st {};
  // The mask 0777 leaves out the file type bits that st_mode also carries. 0600 lets the owner
  // alone read and write; the folder needs 0700, as entering it takes the execute bit.
  ASSERT_EQ(::stat(filePath(profile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(profile.appDir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Saving an empty address leaves an empty file instead of failing, and reading it gives the same
  // "" as having no file.
  ASSERT_FALSE(saveIP("").failed());
  EXPECT_EQ(readWholeFile(filePath(profile)), "");
  EXPECT_EQ(savedIP().value(), "");
}

TEST(SavedAddress, ConcurrentSavesLeaveOneWholeAddress) {
  TempProfile profile;
  // Address i is one letter repeated 4000 + 100 * i times, so both letter and length tell the
  // writers apart. If 4000 times 'a' were written over 4700 times 'h' without truncation, 700 'h'
  // would remain and match no entry.
  std::vector<std::string> addresses;
  for (int i = 0; i < 8; ++i)
    addresses.push_back(std::string(4000 + i * 100, static_cast<char>('a' + i)));
  std::vector<std::thread> threads;
  for (const auto& a : addresses) {
    // The threads hold references into addresses. That works because the vector is complete before
    // the first thread starts and outlives the joins.
    threads.emplace_back([&a] {
      for (int k = 0; k < 50; ++k) EXPECT_FALSE(saveIP(a).failed());
    });
  }
  for (auto& t : threads) t.join();
  const std::string content = readWholeFile(filePath(profile));
  EXPECT_NE(std::find(addresses.begin(), addresses.end(), content), addresses.end())
      << "mixed content of " << content.size() << " bytes";
}

TEST(SavedAddress, ErrorsOfTheFolderLookupAndTheFileSystemComeBack) {
  TempProfile profile;
  ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("HOME");
  // With both variables unset there is no base from which to find the settings folder, so reading
  // fails here instead of answering "nothing saved".
  EXPECT_TRUE(savedIP().error().failed());
  EXPECT_TRUE(saveIP("10.0.0.2").failed());

  ::setenv("XDG_CONFIG_HOME", profile.configDir().c_str(), 1);
  writeWholeFile(profile.configDir() + "/tavelokeyboard", "a file where the folder should be");
  EXPECT_TRUE(saveIP("10.0.0.2").failed());
  EXPECT_EQ(savedIP().value(), "");  // a folder on the path missing reads as nothing saved
}

// savedIP on a thread of its own, so that a reader waiting on a FIFO fails the test instead of
// holding it: past the guard the FIFO gets a writer, which lets the waiting open go on.
Result<std::string> savedIPWithinGuard(const std::string& path) {
  // The task runs on the thread started below; its future passes on the result, or an exception,
  // and can be waited on with a time limit.
  std::packaged_task<Result<std::string>()> task(savedIP);
  auto done = task.get_future();
  std::thread reader(std::move(task));
  if (done.wait_for(testing::kToolHangGuard) != std::future_status::ready) {
    ADD_FAILURE() << "savedIP still waits on " << path;
    // O_NONBLOCK keeps this open from hanging in its turn: with no reader at the FIFO it fails at
    // once. With one waiting it succeeds, and the close then gives that reader end of file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  reader.join();
  return done.get();
}

// One stand-in: refused with the file named, then replaced by the next save. (A function of
// its own, so that a failed ASSERT ends only this case.)
void expectRefusedThenReplaced(const testing::FileStandIn& standIn) {
  SCOPED_TRACE(standIn.name);
  TempProfile profile;
  const std::string path = filePath(profile);
  std::filesystem::create_directories(profile.appDir());
  standIn.put(path, "10.0.0.9");

  const auto refused = savedIPWithinGuard(path);
  // The dereference in the message is evaluated only when the assertion fails, which is when
  // refused holds a value.
  ASSERT_FALSE(refused.ok()) << "read \"" << *refused << "\"";
  const std::string& message = refused.error().message();
  EXPECT_TRUE(message.starts_with("保存的地址文件 " + path + " ")) << message;
  EXPECT_NE(message.find(standIn.refusal), std::string::npos) << message;
  EXPECT_NE(message.find("请删除它"), std::string::npos) << message;

  const Error saved = saveIP("10.0.0.7");
  ASSERT_FALSE(saved.failed()) << saved.message();
  struct stat st {};
  // lstat looks at the entry itself. stat would follow a symbolic link and report its regular
  // target, so a link left in place would pass.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the save went through what stood there";
  const auto read = savedIP();
  ASSERT_TRUE(read.ok()) << read.error().message();
  EXPECT_EQ(*read, "10.0.0.7");
  if (std::filesystem::exists(path + ".target")) {
    EXPECT_EQ(readWholeFile(path + ".target"), "10.0.0.9") << "the link's target was written";
  }
}

TEST(SavedAddress, OnlyASmallRegularFileIsReadAndTheNextSaveReplacesWhatStoodThere) {
  for (const auto& standIn : testing::fileStandIns()) expectRefusedThenReplaced(standIn);
}

TEST(SavedAddress, AFolderHoldingFilesIsNeitherReadNorReplaced) {
  TempProfile profile;
  // Puts a file below last_ip.txt, which makes that name a folder with something in it. Reading
  // must then give an error, unlike a missing file, and saving must not clear the folder away.
  writeWholeFile(filePath(profile) + "/kept", "x");
  EXPECT_FALSE(savedIP().ok());
  const Error err = saveIP("10.0.0.7");
  ASSERT_TRUE(err.failed());
  EXPECT_NE(err.message().find(filePath(profile)), std::string::npos) << err.message();
  EXPECT_EQ(readWholeFile(filePath(profile) + "/kept"), "x");
}

}  // namespace
}  // namespace tavelo
