// The Windows implementations against the rules of Windows paths and of
// the system's own services: drives, network shares and \\?\ forms,
// devices such as NUL, the read-only attribute, the process list and
// starting programs. Run under wine by the cross-build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/dir_listing.h"
#include "platform/file_identity.h"
#include "platform/file_reader.h"
#include "platform/file_replacement.h"
#include "platform/files.h"
#include "platform/input_wait.h"
#include "platform/paths.h"
#include "platform/process_list.h"
#include "platform/program_run.h"
#include "platform/shared_library.h"
#include "tests/support/code_page_guard.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

int EntriesIn(const std::string& folder) {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(folder)) ++n;
  return n;
}

TEST(WindowsPaths, FolderOfEveryFormOfPath) {
  struct Case {
    const char* path;
    const char* folder;
  } cases[] = {
      {"C:\\station\\velkids.ini", "C:\\station"},
      {"C:\\velkids.ini", "C:\\"},
      {"C:velkids.ini", "C:"},
      {"C:/station/velkids.ini", "C:/station"},
      {"velkids.ini", "."},
      {"\\velkids.ini", "\\"},
      {"\\\\server\\share\\velkids.ini", "\\\\server\\share\\"},
      {"\\\\server\\share\\station\\velkids.ini", "\\\\server\\share\\station"},
      {"\\\\?\\C:\\velkids.ini", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\station\\velkids.ini", "\\\\?\\C:\\station"},
      {"\\\\?\\UNC\\server\\share\\velkids.ini", "\\\\?\\UNC\\server\\share\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(plat::FolderOfPath(c.path), c.folder) << c.path;
  // In GBK the trail byte of 0x815C is a backslash, not a separator.
  CodePageGuard gbk(936);
  EXPECT_EQ(plat::FolderOfPath("C:\\\x81\x5C.ini"), "C:\\");
  EXPECT_EQ(plat::FolderOfPath("C:\\a\\\x81\x5C\\b.ini"), "C:\\a\\\x81\x5C");
}

TEST(WindowsPaths, ProgramFolderIsTheExecutablesAndNativePathKeepsBackslashes) {
  const std::string folder = plat::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  EXPECT_TRUE(fs::exists(folder + "platform_tests.exe")) << folder;
  EXPECT_EQ(plat::NativePath("privatedata\\a\\b"), "privatedata\\a\\b");
}

// One file spelled in other letter cases, with '/' and "..", is one file
// with one resolved name; a file not there yet resolves beside its folder.
TEST(WindowsPaths, SpellingsOfOneFileResolveAlike) {
  TempDir dir;
  const std::string file = dir.Write("Velkids.ini", "x");
  fs::create_directory(dir.File("sub"));
  const std::string other = dir.path() + "\\SUB\\..\\velkids.INI";
  EXPECT_TRUE(plat::SameFile(file, other));
  EXPECT_FALSE(plat::SameFile(file, dir.Write("other.ini", "x")));
  EXPECT_FALSE(plat::SameFile(file, dir.File("missing")));
  const std::string resolved = plat::ResolvedPath(file);
  ASSERT_FALSE(resolved.empty());
  EXPECT_EQ(resolved, plat::ResolvedPath(other));
  EXPECT_EQ(resolved.find('/'), std::string::npos) << resolved;
  const std::string absent = plat::ResolvedPath(dir.File("sub/new.ini"));
  EXPECT_EQ(absent, plat::FolderOfPath(plat::ResolvedPath(dir.File("sub/x"))) + "\\new.ini");
  EXPECT_EQ(plat::ResolvedPath(dir.File("no/such/new.ini")), "");
}

// Devices and folders are refused at once by every reader and by a copy;
// a path below a file is missing.
TEST(WindowsFiles, ReadersAndCopiesRefuseDevicesAndFolders) {
  TempDir dir;
  const std::string file = dir.Write("file", "content");
  struct Case {
    std::string path;
    plat::OpenRefusal refusal;
  } cases[] = {
      {"NUL", plat::OpenRefusal::kNotRegular},
      {"\\\\.\\NUL", plat::OpenRefusal::kNotRegular},
      {dir.path(), plat::OpenRefusal::kNotRegular},
      {dir.File("missing"), plat::OpenRefusal::kMissing},
      {file, plat::OpenRefusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    plat::FileReader reader;
    plat::OpenRefusal refusal = plat::OpenRefusal::kFailed;
    const bool regular = c.refusal == plat::OpenRefusal::kNone;
    EXPECT_EQ(reader.Open(c.path, &refusal), regular);
    EXPECT_EQ(refusal, c.refusal);
    std::string content;
    EXPECT_EQ(plat::ReadWholeFile(c.path, content), regular);
    if (regular) {
      EXPECT_EQ(content, "content");
      char middle[3] = {};
      ASSERT_TRUE(reader.ReadAt(2, middle, 2));
      EXPECT_STREQ(middle, "nt");
      EXPECT_FALSE(reader.ReadAt(6, middle, 2));  // past the end
    }
  }
  EXPECT_FALSE(plat::CopyFileReplacing("NUL", dir.File("out1")));
  EXPECT_FALSE(plat::CopyFileReplacing(file, "NUL"));
  EXPECT_FALSE(plat::CopyFileReplacing(dir.path(), dir.File("out2")));
  EXPECT_TRUE(plat::CopyFileReplacing(file, dir.Write("out3", "older and longer")));
  EXPECT_EQ(dir.Read("out3"), "content");
  EXPECT_FALSE(fs::exists(dir.File("out1")));
  EXPECT_FALSE(fs::exists(dir.File("out2")));
}

TEST(WindowsFiles, AtomicWriteReplacesAndRefusesReadOnlyFiles) {
  TempDir dir;
  const std::string path = dir.Write("velkids.ini", "old content that is longer");
  ASSERT_TRUE(plat::WriteFileAtomically(path, "new"));
  EXPECT_EQ(dir.Read("velkids.ini"), "new");
  EXPECT_EQ(EntriesIn(dir.path()), 1);  // no temporary file left
  EXPECT_TRUE(plat::WriteFileAtomically(dir.File("fresh.ini"), "made"));
  EXPECT_EQ(dir.Read("fresh.ini"), "made");
  EXPECT_FALSE(plat::WriteFileAtomically(dir.File("no/such/file"), "x"));

  std::vector<std::string> lines;
  const plat::DebugSink old =
      plat::SetDebugSink([&](std::string_view t) { lines.emplace_back(t); });
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(plat::WriteFileAtomically(path, "newer"));
  fs::create_directory(dir.File("velkids.ini.d"));
  EXPECT_FALSE(plat::WriteFileAtomically(dir.File("velkids.ini.d"), "folder"));
  plat::SetDebugSink(old);
  fs::permissions(path, fs::perms::owner_all);
  EXPECT_EQ(dir.Read("velkids.ini"), "new");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("read-only"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("a directory"), std::string::npos) << lines[1];
  EXPECT_EQ(EntriesIn(dir.path()), 3);
}

TEST(WindowsFiles, SaveLeftoversAreRemovedAndNothingElse) {
  TempDir dir;
  const std::string ini = dir.Write("velkids.ini", "[option]\r\n");
  std::string temp;
  const int fd = plat::CreateSaveTemporary(ini, true, temp);
  ASSERT_GE(fd, 0);
  _close(fd);
  EXPECT_EQ(plat::FolderOfPath(temp), plat::FolderOfPath(ini));
  const std::vector<std::string> removed = {temp, dir.Write("velkids.ini.velksn-tmp-a1B2c3", "x")};
  const std::vector<std::string> kept = {
      dir.Write("velkids.ini.velksn-tmp-a1B2c", "x"),
      dir.Write("velkids.ini.velksn-tmp-a1-2c3", "x"),
      dir.Write("other.ini.velksn-tmp-a1B2c3", "x"),
      dir.File("velkids.ini.velksn-tmp-folder"),
  };
  fs::create_directory(dir.File("velkids.ini.velksn-tmp-folder"));
  EXPECT_EQ(plat::RemoveSaveLeftovers(ini), 2);
  for (const std::string& p : removed) EXPECT_FALSE(fs::exists(p)) << p;
  for (const std::string& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(ini));
}

// Names outside the ANSI code page of the machine reach the system whole
// through the wide-character calls when the station's code page is UTF-8.
TEST(WindowsFiles, ChineseNamesThroughTheActiveCodePage) {
  TempDir dir;
  CodePageGuard utf8(plat::kCodePageUtf8);
  const std::string name = "\xE4\xB8\xAD\xE6\x96\x87.txt";  // 中文.txt
  std::ofstream(fs::path(dir.path()) / fs::path(u8"\u4E2D\u6587.txt"), std::ios::binary) << "zh";
  plat::DirListing listing;
  ASSERT_TRUE(listing.Open(dir.path()));
  std::vector<std::string> names;
  for (plat::ListedEntry e; listing.Next(e);) names.push_back(e.name);
  EXPECT_EQ(listing.EndError(), 0);
  EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), ".."), names.end());
  std::string content;
  EXPECT_TRUE(plat::ReadWholeFile(dir.path() + "\\" + name, content));
  EXPECT_EQ(content, "zh");
  EXPECT_TRUE(plat::CreateFolder(dir.path() + "\\" + name + ".d"));
  EXPECT_TRUE(fs::is_directory(fs::path(dir.path()) / fs::path(u8"\u4E2D\u6587.txt.d")));
}

std::string SystemProgram(const char* name) {
  wchar_t folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  return fs::path(std::wstring(folder, n) + L"\\" + fs::path(name).wstring()).string();
}

// The exit code comes back, also from a program whose path has blanks (the
// command line quotes it).
TEST(WindowsPrograms, RunWaitsAndGivesTheExitCode) {
  const std::string cmd = SystemProgram("cmd.exe");
  ASSERT_TRUE(fs::exists(cmd)) << cmd;
  EXPECT_EQ(plat::RunProgramAndWait(cmd, "/c exit 7"), 7);
  // A copy of this program in a folder with blanks, its report asked for
  // under a name with blanks: both reach it whole.
  TempDir dir;
  fs::create_directory(dir.File("with blanks"));
  const std::string copy = dir.path() + "\\with blanks\\copy of tests.exe";
  fs::copy_file(plat::ProgramFolder() + "platform_tests.exe", copy);
  const std::string report = dir.path() + "\\with blanks\\the report.xml";
  EXPECT_EQ(
      plat::RunProgramAndWait(
          copy, "--gtest_filter=Sha256.IsSpentAfterFinal \"--gtest_output=xml:" + report + "\""),
      0);
  EXPECT_TRUE(fs::exists(report));
  EXPECT_EQ(plat::RunProgramAndWait(dir.File("missing.exe"), ""), -1);
  EXPECT_EQ(plat::RunProgramAndWait(dir.path(), ""), -1);
}

TEST(WindowsPrograms, ProcessListKnowsTheSystemsProgramsInAnyCase) {
  // The service manager runs on every Windows system, and under wine.
  EXPECT_EQ(plat::IsProcessRunning("services.exe"), 1);
  EXPECT_EQ(plat::IsProcessRunning("SERVICES.EXE"), 1);
  EXPECT_EQ(plat::IsProcessRunning("services"), 0);  // the name carries its .exe
  EXPECT_EQ(plat::IsProcessRunning("velk-no-such-program.exe"), 0);
  EXPECT_EQ(plat::IsProcessRunning(""), 0);
}

TEST(WindowsPrograms, LibrariesLoadOrSayWhyNot) {
  std::string why;
  void* kernel = plat::LoadSharedLibrary(SystemProgram("kernel32.dll").c_str(), why);
  ASSERT_NE(kernel, nullptr) << why;
  EXPECT_TRUE(why.empty());
  EXPECT_NE(plat::FindLibraryFunction(kernel, "GetTickCount"), nullptr);
  EXPECT_EQ(plat::FindLibraryFunction(kernel, "VelkNoSuchFunction"), nullptr);
  TempDir dir;
  const std::string missing = dir.File("Dskap.dll");
  EXPECT_EQ(plat::LoadSharedLibrary(missing.c_str(), why), nullptr);
  EXPECT_NE(why.find("Dskap.dll"), std::string::npos) << why;
  EXPECT_GT(why.size(), missing.size() + 2) << why;  // the system's reason follows
}

// A pipe with something in it, or whose writer has gone, is ready; Wake
// ends every wait from then on.
TEST(WindowsInput, PipeReadyAndWake) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(_pipe(ends, 256, O_BINARY), 0);
  plat::InputWait wait;
  ASSERT_EQ(_write(ends[1], "x", 1), 1);
  EXPECT_EQ(wait.Wait(ends[0], nullptr), plat::kInputReady);
  char c = 0;
  EXPECT_EQ(plat::ReadInput(ends[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  _close(ends[1]);
  EXPECT_EQ(wait.Wait(ends[0], nullptr), plat::kInputReady);
  EXPECT_EQ(plat::ReadInput(ends[0], &c, 1), 0);
  _close(ends[0]);
  ASSERT_TRUE(wait.Wake());
  EXPECT_EQ(wait.Wait(-1, nullptr), plat::kWokenUp);
}

// An input that cannot be looked into (a device, or wine's pipe from a Unix
// process) is handed out as ready and its read may wait for ever: Wake then
// says that the reader cannot be woken, so that nobody waits for it. A file
// never makes the read wait.
TEST(WindowsInput, WakeRefusesWhenTheReadMayWaitForEver) {
  TempDir dir;
  const std::string file = dir.File("input.txt");
  ASSERT_TRUE(plat::WriteFileAtomically(file, "x"));
  for (const auto& [name, wakes] :
       {std::pair<std::string, bool>{file, true}, std::pair<std::string, bool>{"NUL", false}}) {
    SCOPED_TRACE(name);
    const int fd = _open(name.c_str(), _O_RDONLY | _O_BINARY);
    ASSERT_GE(fd, 0);
    plat::InputWait wait;
    EXPECT_EQ(wait.Wait(fd, nullptr), plat::kInputReady);
    EXPECT_EQ(wait.Wake(), wakes);
    _close(fd);
  }
}

}  // namespace
