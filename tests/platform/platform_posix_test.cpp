// File services against the rules of a POSIX system: modes, owners,
// symbolic links and named pipes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <tuple>
#include <vector>

#include "platform/debug_out.h"
#include "platform/dir_listing.h"
#include "platform/file_reader.h"
#include "platform/file_identity.h"
#include "platform/file_replacement.h"
#include "platform/files.h"
#include "platform/open_file.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

TEST(Files, AtomicWriteReplacesWholeFileAndKeepsMode) {
  TempDir dir;
  const std::string path = dir.File("velkids.ini");
  WriteBytes(path, "old content that is longer");
  chmod(path.c_str(), 0640);
  ASSERT_TRUE(plat::WriteFileAtomically(path, "new"));
  std::string got;
  ASSERT_TRUE(plat::ReadWholeFile(path, got));
  EXPECT_EQ(got, "new");
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left behind.
  int entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
  // A folder that does not exist fails and creates nothing.
  EXPECT_FALSE(plat::WriteFileAtomically(dir.File("no/such/file"), "x"));
  EXPECT_FALSE(plat::ReadWholeFile(path, got, 2));  // larger than the limit
  {
    // A save that does not wait for its rename still replaces the file
    // whole and leaves nothing behind.
    const plat::RenameNotAwaited lazy(true);
    EXPECT_TRUE(plat::RenameNotAwaited::Active());
    ASSERT_TRUE(plat::WriteFileAtomically(path, "newer"));
    ASSERT_TRUE(plat::ReadWholeFile(path, got));
    EXPECT_EQ(got, "newer");
    entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, 1);
  }
  EXPECT_FALSE(plat::RenameNotAwaited::Active());
  EXPECT_FALSE(plat::RenameNotAwaited(false).Active());
}

// Holes are not read but come out as zeros; what the file holds elsewhere
// is read as a plain read gives it.
TEST(Files, ReadingSkipsHolesAndGivesTheFileAsItIs) {
  TempDir dir;
  struct Piece {
    std::uint64_t at;
    std::string bytes;
  };
  struct Case {
    const char* name;
    std::uint64_t size;
    std::vector<Piece> pieces;
  } cases[] = {
      {"empty", 0, {}},
      {"only a hole", 1 << 20, {}},
      {"data at the start, in the middle and at the end",
       1 << 20,
       {{0, std::string(5000, 'a')}, {300000, "middle"}, {(1 << 20) - 3, "end"}}},
      {"no hole", 10, {{0, "0123456789"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.File("image");
    std::remove(path.c_str());
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(c.size)), 0);
    for (const Piece& p : c.pieces) {
      ASSERT_EQ(::pwrite(fd, p.bytes.data(), p.bytes.size(), static_cast<off_t>(p.at)),
                static_cast<ssize_t>(p.bytes.size()));
    }
    ::close(fd);
    std::string plain;
    ASSERT_TRUE(plat::ReadWholeFile(path, plain, 2 << 20));
    std::vector<unsigned char> skipped;
    ASSERT_TRUE(plat::ReadFileSkippingHoles(path, skipped));
    EXPECT_EQ(std::string(skipped.begin(), skipped.end()), plain);
  }
  std::vector<unsigned char> none{1};
  EXPECT_FALSE(plat::ReadFileSkippingHoles(dir.File("missing"), none));
  EXPECT_TRUE(none.empty());
}

// A save through a symbolic link replaces the shared file it leads to, and
// the new file keeps the old one's mode, owner and group.
TEST(Files, AtomicWriteFollowsLinksAndKeepsModeAndOwner) {
  TempDir dir;
  fs::create_directory(dir.File("shared"));
  const std::string target = dir.File("shared/station.ini");
  WriteBytes(target, "old");
  ASSERT_EQ(chmod(target.c_str(), 0640), 0);
  // Another owner and group where this process may give them (as root).
  struct stat before {};
  if (geteuid() == 0) {
    ASSERT_EQ(chown(target.c_str(), 12345, 23456), 0);
  }
  ASSERT_EQ(stat(target.c_str(), &before), 0);
  const std::string link = dir.File("velkids.ini");
  ASSERT_EQ(symlink("shared/station.ini", link.c_str()), 0);

  for (const std::string& path : {target, link}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(plat::WriteFileAtomically(path, path));
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a file";
    EXPECT_EQ(dir.Read("shared/station.ini"), path);
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, before.st_uid);
    EXPECT_EQ(st.st_gid, before.st_gid);
  }
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"shared", "station.ini", "velkids.ini"}));
}

// A file or folder made read-only is not replaced, also for a process that
// could write it anyway (root): the save fails with a debug line.
TEST(Files, AtomicWriteRefusesReadOnlyFilesAndFolders) {
  struct Case {
    const char* what;
    mode_t fileMode;
    mode_t folderMode;
  } cases[] = {{"file 0444", 0444, 0755}, {"folder 0555", 0644, 0555}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::create_directory(dir.File("station"));
    const std::string path = dir.File("station/velkids.ini");
    WriteBytes(path, "old");
    ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(dir.File("station").c_str(), c.folderMode), 0);
    std::vector<std::string> lines;
    const plat::DebugSink old =
        plat::SetDebugSink([&](std::string_view t) { lines.emplace_back(t); });
    EXPECT_FALSE(plat::WriteFileAtomically(path, "new"));
    plat::SetDebugSink(old);
    EXPECT_EQ(dir.Read("station/velkids.ini"), "old");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("velkids.ini"), std::string::npos) << lines[0];
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.fileMode);
    ASSERT_EQ(chmod(dir.File("station").c_str(), 0755), 0);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.File("station"))) ++entries;
    EXPECT_EQ(entries, 1);
  }
}

// A named pipe at either end of a copy is refused at once: opening it would
// wait for its other end, and with it the user-interface thread.
TEST(Files, CopyRefusesPipesWithoutWaiting) {
  TempDir dir;
  const std::string file = dir.Write("file", "content");
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(symlink(pipe.c_str(), dir.File("link-to-pipe").c_str()), 0);
  ASSERT_EQ(symlink(file.c_str(), dir.File("link-to-file").c_str()), 0);
  struct Case {
    const char* what;
    std::string from;
    std::string to;
    bool copied;
  } cases[] = {
      {"pipe as source", pipe, dir.File("out1"), false},
      {"link to a pipe as source", dir.File("link-to-pipe"), dir.File("out2"), false},
      {"pipe as destination", file, pipe, false},
      {"link to a pipe as destination", file, dir.File("link-to-pipe"), false},
      {"folder as source", dir.path(), dir.File("out3"), false},
      {"link to a file as source", dir.File("link-to-file"), dir.File("out4"), true},
  };
  for (const Case& c : cases) {
    auto copy =
        std::async(std::launch::async, [&c] { return plat::CopyFileReplacing(c.from, c.to); });
    if (copy.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
      ADD_FAILURE() << c.what << ": the copy waits for the pipe's other end";
      const int both = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);  // lets the waiting open return
      copy.wait();
      ::close(both);
    }
    EXPECT_EQ(copy.get(), c.copied) << c.what;
  }
  EXPECT_EQ(dir.Read("out4"), "content");
  for (const char* none : {"out1", "out2", "out3"})
    EXPECT_FALSE(fs::exists(dir.File(none))) << none;
}

// The readers behind list files, velkids.ini and the language file refuse
// a named pipe at once and say so: opening it for reading would wait for a
// writer, and the station would never get past its start.
TEST(Files, ReadersRefusePipesWithoutWaiting) {
  TempDir dir;
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ASSERT_EQ(symlink(pipe.c_str(), dir.File("link-to-pipe").c_str()), 0);
  const std::string file = dir.Write("file", "content");
  struct Case {
    std::string path;
    plat::OpenRefusal refusal;
  } cases[] = {
      {pipe, plat::OpenRefusal::kNotRegular},
      {dir.File("link-to-pipe"), plat::OpenRefusal::kNotRegular},
      {dir.path(), plat::OpenRefusal::kNotRegular},
      {dir.File("missing"), plat::OpenRefusal::kMissing},
      {file + "/below-a-file", plat::OpenRefusal::kMissing},
      {file, plat::OpenRefusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto read = std::async(std::launch::async, [&c] {
      plat::FileReader reader;
      plat::OpenRefusal refusal = plat::OpenRefusal::kFailed;
      const bool opened = reader.Open(c.path, &refusal);
      std::string content;
      const bool whole = plat::ReadWholeFile(c.path, content);
      return std::tuple(opened, refusal, whole, content);
    });
    if (read.wait_for(std::chrono::seconds(3)) == std::future_status::timeout) {
      ADD_FAILURE() << "the read waits for the pipe's other end";
      const int both = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);  // lets the waiting open return
      read.wait();
      ::close(both);
    }
    const auto [opened, refusal, whole, content] = read.get();
    const bool regular = c.refusal == plat::OpenRefusal::kNone;
    EXPECT_EQ(opened, regular);
    EXPECT_EQ(refusal, c.refusal);
    EXPECT_EQ(whole, regular);
    EXPECT_EQ(content, regular ? "content" : "");
  }
}

// What a save killed before its rename leaves beside the file goes at the
// next start; anything else of a similar name stays.
TEST(Files, SaveLeftoversAreRemovedAndNothingElse) {
  TempDir dir;
  const std::string ini = dir.Write("velkids.ini", "[option]\r\n");
  // A leftover under the very name a save makes.
  std::string made = plat::SaveTemporaryTemplate(ini);
  const int fd = ::mkstemp(made.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::vector<std::string> removed = {made, dir.Write("velkids.ini.velksn-tmp-a1B2c3", "x")};
  const std::vector<std::string> kept = {
      dir.Write("velkids.ini.velksn-tmp-a1B2c", "x"),    // five characters
      dir.Write("velkids.ini.velksn-tmp-a1B2c3~", "x"),  // seven
      dir.Write("velkids.ini.velksn-tmp-a1-2c3", "x"),   // not a letter or digit
      dir.Write("velkids.ini.backup", "x"),
      dir.Write("velkids.ini.a1B2c3", "x"),
      dir.Write("other.ini.velksn-tmp-a1B2c3", "x"),
      dir.Write("tmp.data.velksn-tmp-a1B2c3", "x"),  // another file's
      dir.File("velkids.ini.velksn-tmp-folder"),
      dir.File("velkids.ini.velksn-tmp-link01"),
  };
  fs::create_directory(dir.File("velkids.ini.velksn-tmp-folder"));
  ASSERT_EQ(symlink(ini.c_str(), dir.File("velkids.ini.velksn-tmp-link01").c_str()), 0);

  EXPECT_EQ(plat::RemoveSaveLeftovers(ini), 2);
  for (const std::string& p : removed) EXPECT_FALSE(fs::exists(p)) << p;
  for (const std::string& p : kept) EXPECT_TRUE(fs::exists(fs::symlink_status(p))) << p;
  EXPECT_TRUE(fs::exists(ini));

  // Through a symbolic link: the saves wrote beside the file it leads to.
  TempDir other;
  ASSERT_EQ(symlink(ini.c_str(), other.File("velkids.ini").c_str()), 0);
  const std::string beside = dir.Write("velkids.ini.velksn-tmp-Z9y8X7", "x");
  EXPECT_EQ(plat::RemoveSaveLeftovers(other.File("velkids.ini")), 1);
  EXPECT_FALSE(fs::exists(beside));
}

// An export writes through no link; facts follow links, KindOfEntry does
// not.
TEST(OpenFile, LinksAreNotWrittenThroughButFollowedForFacts) {
  TempDir dir;
  const std::string target = dir.Write("target", "keep");
  ASSERT_EQ(::symlink(target.c_str(), dir.File("link").c_str()), 0);
  plat::OpenFile file;
  EXPECT_FALSE(file.Open(dir.File("link"), plat::OpenMode::kCreateNoLink));
  EXPECT_EQ(dir.Read("target"), "keep");

  plat::FileFacts facts;
  ASSERT_TRUE(plat::FactsOfFile(dir.File("link"), facts));
  EXPECT_EQ(facts.kind, plat::FileKind::kRegular);
  EXPECT_EQ(facts.size, 4u);
  EXPECT_EQ(plat::KindOfEntry(dir.File("link")), plat::FileKind::kSymbolicLink);
}

}  // namespace
