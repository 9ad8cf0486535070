/*
 * Checks file access by explicit offset, the reasons given for a refused open, range copies
 * between two files, the temporary files behind a save, and the facts read about a path. The tests
 * work in a TempDir of their own and compare against the bytes found on disk after Close. Output
 * variables and errno are often preset to a value the call has to change, or has to leave alone on
 * failure.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/file_identity.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(OpenFile, ReadsWritesAndSizesAtAnyOffset) {
  TempDir dir;
  const std::string path = dir.Write("data", "old content that is longer");
  plat::OpenFile file;
  ASSERT_TRUE(file.Open(path, plat::OpenMode::kCreateNoLink));
  // Preset to a wrong value, so the 0 below must come from the call.
  std::uint64_t size = 99;
  ASSERT_TRUE(file.Size(size));
  EXPECT_EQ(size, 0u) << "opening for writing empties the file";
  // Writing at 4 in an empty file leaves bytes 0 to 3 as zeros, and SetSize(16) adds eight more
  // behind the text: 4 + 4 + 8 = 16.
  ASSERT_TRUE(file.WriteAt(4, "tail", 4));
  ASSERT_TRUE(file.SetSize(16));
  ASSERT_TRUE(file.Size(size));
  EXPECT_EQ(size, 16u);
  ASSERT_TRUE(file.Flush());
  plat::OpenFile moved = std::move(file);
  // The moved-from object is looked at on purpose: it must have given up the file, so that only
  // one object closes it.
  EXPECT_FALSE(file.IsOpen());
  EXPECT_TRUE(moved.Close());
  EXPECT_EQ(dir.Read("data"), std::string("\0\0\0\0tail", 8) + std::string(8, '\0'));

  plat::OpenFile reader;
  ASSERT_TRUE(reader.Open(path, plat::OpenMode::kRead));
  char got[4] = {};
  EXPECT_TRUE(reader.ReadAt(4, got, 4));
  EXPECT_EQ(std::string(got, 4), "tail");
  // A read of no bytes exactly at the end succeeds, since nothing is missing.
  EXPECT_TRUE(reader.ReadAt(16, got, 0));
  // 14 + 4 is 18, past the size of 16. The read fails as a whole instead of reporting a short
  // count.
  EXPECT_FALSE(reader.ReadAt(14, got, 4)) << "the file ends first";
  EXPECT_FALSE(reader.WriteAt(0, "x", 1)) << "opened for reading only";
}

// A read refuses what is no regular file with an error number a message
// can show (an export through a link: platform_posix_test.cpp).
TEST(OpenFile, RefusalsTellWhy) {
  TempDir dir;
  plat::OpenFile file;
  plat::OpenRefusal refusal = plat::OpenRefusal::kNone;
  // Cleared so that the EISDIR below is known to come from this open.
  errno = 0;
  EXPECT_FALSE(file.Open(dir.path(), plat::OpenMode::kRead, &refusal));
  EXPECT_EQ(refusal, plat::OpenRefusal::kNotRegular);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_FALSE(file.Open(dir.File("missing"), plat::OpenMode::kRead, &refusal));
  EXPECT_EQ(refusal, plat::OpenRefusal::kMissing);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(file.IsOpen());
  // Closing a file that is not open counts as success, so callers may close after a failed open.
  EXPECT_TRUE(file.Close());
}

TEST(OpenFile, CopyFromTakesARangeAndFailsWhenTheSourceEndsFirst) {
  TempDir dir;
  // 100010 bytes in all: the digits start at offset 100000.
  const std::string content = std::string(100000, 'a') + "0123456789";
  plat::OpenFile source;
  ASSERT_TRUE(source.Open(dir.Write("source", content), plat::OpenMode::kRead));
  plat::OpenFile target;
  ASSERT_TRUE(target.Open(dir.File("target"), plat::OpenMode::kCreateNoLink));
  ASSERT_TRUE(target.SetSize(8));
  // Takes 20 bytes from 99990, ten letters and ten digits, and puts them at offset 2. The target
  // grows beyond its 8 bytes to 22.
  ASSERT_TRUE(target.CopyFrom(source, 99990, 2, 20));
  // 99999 + 20 passes the source's end at 100010. The target offset of 30 lies behind the 22 bytes
  // compared below, so a partly done copy cannot disturb them.
  EXPECT_FALSE(target.CopyFrom(source, 99999, 30, 20));
  ASSERT_TRUE(target.Close());
  EXPECT_EQ(dir.Read("target").substr(0, 22),
            std::string("\0\0", 2) + std::string(10, 'a') + "0123456789");
}

TEST(OpenFile, SaveTemporaryIsNamedForLeftoversAndLeavesNothingOnFailure) {
  TempDir dir;
  const std::string path = dir.File("image.img");
  std::string temp;
  plat::OpenFile file;
  ASSERT_TRUE(plat::OpenSaveTemporary(path, temp, file));
  // The name starts with the full target path, which puts the temporary in the same folder.
  EXPECT_EQ(temp.rfind(path + plat::kSaveTemporaryInfix, 0), 0u) << temp;
  EXPECT_TRUE(file.WriteAt(0, "x", 1));
  EXPECT_TRUE(file.Close());
  // The count of 1 shows that the cleanup recognises names made by OpenSaveTemporary; the two have
  // to agree on the pattern.
  EXPECT_EQ(plat::RemoveSaveLeftovers(path), 1);

  EXPECT_FALSE(plat::OpenSaveTemporary(dir.File("missing/image.img"), temp, file));
  // temp still held the earlier name, so the failed call must have cleared it and callers cannot
  // remove a wrong file by it.
  EXPECT_TRUE(temp.empty());
  EXPECT_FALSE(file.IsOpen());
}

// Facts through a link and the link itself: platform_posix_test.cpp.
TEST(FileIdentity, FactsAndTheEntryItself) {
  TempDir dir;
  const std::string file = dir.Write("file", "12345");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  plat::FileFacts facts;
  ASSERT_TRUE(plat::FactsOfFile(file, facts));
  EXPECT_EQ(facts.kind, plat::FileKind::kRegular);
  EXPECT_EQ(facts.size, 5u);
  // Compared with the system's own stat value, in whole seconds.
  EXPECT_EQ(facts.modified, static_cast<std::int64_t>(st.st_mtime));
  EXPECT_EQ(plat::KindOfEntry(file), plat::FileKind::kRegular);
  EXPECT_EQ(plat::KindOfEntry(dir.path()), plat::FileKind::kDirectory);
  errno = 0;
  EXPECT_FALSE(plat::FactsOfFile(dir.File("missing"), facts));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(facts.kind, plat::FileKind::kRegular) << "untouched on failure";
}

}  // namespace
