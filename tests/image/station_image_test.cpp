// The station's side of the image: the description file, the folder
// helpers, and CZadFatFsop through the real plug-in manager, Dskap_ex and
// imgweld.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/plugin_center.h"
#include "image/dir_helpers.h"
#include "image/fsop_fun.h"
#include "image/image_description.h"
#include "image/zad_fsop.h"
#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/dir_listing.h"
#include "platform/paths.h"
#include "platform/program_run.h"
#include "tests/image/test_util.h"
#include "tests/support/temp_dir.h"

namespace {

using imagetest::Exists;
using imagetest::ReadFile;
using imagetest::Shell;
using imagetest::WriteFile;

// Debug lines written while it lives.
class DebugCapture {
 public:
  // SetDebugSink hands back the sink it replaces, which is kept for the destructor. The lambda
  // holds this, so the object must stay where it was built.
  DebugCapture() {
    previous_ = plat::SetDebugSink([this](std::string_view t) { text += std::string(t); });
  }
  ~DebugCapture() { plat::SetDebugSink(previous_); }
  std::string text;

 private:
  plat::DebugSink previous_;
};

TEST(ImageDescription, KeysInOrderWithTheFormatOfTheTypeCode) {
  TempDir dir;
  const std::string path = dir.File("privatedata.ini");
  WriteFile(path, "[old]\r\nstale=1\r\n");
  WriteImageDescription(path.c_str(), 1, "/p/tmp.data", "/p/private data", 1048576);
  // The whole file is compared, which also shows that the earlier [old] section is gone. Lines end
  // in CRLF, and the path with a space is written without quotes.
  EXPECT_EQ(ReadFile(path),
            "[system]\r\nver=100\r\ndate=2009-7-03\r\nID=5e0b3f92-a7d4-4b18-86c3-d2e94f170a6c\r\n"
            "[fsinfo]\r\ndisccnt=1\r\ndisc0=c\r\n"
            "[c]\r\ndisc=c\r\nfsname=/p/"
            "tmp.data\r\nformat=fat16\r\nsize=1048576\r\nattr=0\r\nrootcnt=1\r\n"
            "root0=/p/private data\r\n");
  struct Case {
    std::int32_t type;
    std::uint32_t size;
    const char* expected;
  };
  // Types 1 and 2 name a format, 0 and 3 leave the line out. 4294967295 must be written unsigned,
  // not as -1.
  for (const Case& c :
       {Case{2, 7, "fsname=i\r\nformat=fat32\r\nsize=7\r\n"}, Case{0, 1, "fsname=i\r\nsize=1\r\n"},
        Case{3, 4294967295u, "fsname=i\r\nsize=4294967295\r\n"}}) {
    EXPECT_EQ(WriteImageDescription(path.c_str(), c.type, "i", "r", c.size), 0);
    // The expected lines have to follow each other directly, so finding fsname=i right before
    // size=1 shows that no format line stands between them.
    EXPECT_NE(ReadFile(path).find(c.expected), std::string::npos) << c.type;
  }
}

class DirHelpersTest : public ::testing::Test {
 protected:
  TempDir dir;
};

// 213 is the answer for a path that is not a folder, be it missing or a plain file, and the plain
// file stays; a folder gives 0, empty or not.
TEST_F(DirHelpersTest, DeletePathRemovesTreesAndRefusesWhatItCannotList) {
  EXPECT_EQ(_DeletePath((dir.File("missing")).c_str()), 213);
  WriteFile(dir.File("plain"), "x");
  EXPECT_EQ(_DeletePath((dir.File("plain")).c_str()), 213);
  EXPECT_TRUE(Exists(dir.File("plain")));
  imagetest::MakeDirs(dir.File("empty"));
  EXPECT_EQ(_DeletePath((dir.File("empty")).c_str()), 0);
  EXPECT_FALSE(Exists(dir.File("empty")));
  imagetest::WriteTree(dir.File("tree"),
                       {{"a.txt", "a"}, {"b/c/d/e.txt", "e"}, {"b/f/", ""}, {"中文/g", "g"}});
  // A link to a folder outside is removed itself; what it points at stays.
  imagetest::WriteTree(dir.File("outside"), {{"keep.txt", "keep"}});
  ASSERT_EQ(::symlink((dir.File("outside")).c_str(), (dir.File("tree/b/link")).c_str()), 0);
  EXPECT_EQ(_DeletePath((dir.File("tree")).c_str()), 0);
  EXPECT_FALSE(Exists(dir.File("tree")));
  EXPECT_EQ(ReadFile(dir.File("outside/keep.txt")), "keep");
}

TEST_F(DirHelpersTest, WhatCannotBeDeletedStaysWithTheFoldersAboveIt) {
  imagetest::WriteTree(
      dir.File("tree"),
      {{"a/b/stuck.txt", "s"}, {"a/b/gone.txt", "g"}, {"a/c/gone.txt", "g"}, {"top.txt", "t"}});
  // An immutable file cannot be deleted even by root; where the file system
  // cannot mark one, there is nothing to show.
  if (Shell("chattr +i '" + (dir.File("tree/a/b/stuck.txt")) + "'").exitCode != 0)
    GTEST_SKIP() << "no chattr here";
  // The result is 0 although a file stays, so the return value does not tell a caller that the
  // whole tree is gone.
  EXPECT_EQ(_DeletePath((dir.File("tree")).c_str()), 0);
  // The mark has to come off before dir is destroyed, or the temporary folder could not be
  // removed.
  Shell("chattr -i '" + (dir.File("tree/a/b/stuck.txt")) + "'");
  EXPECT_TRUE(Exists(dir.File("tree/a/b/stuck.txt")));
  // One failure does not stop the walk: the other file in the same folder goes, and so does the
  // emptied a/c. Only a/b and a, which still hold something, stay.
  EXPECT_FALSE(Exists(dir.File("tree/a/b/gone.txt")));
  EXPECT_FALSE(Exists(dir.File("tree/a/c")));
  EXPECT_FALSE(Exists(dir.File("tree/top.txt")));
}

TEST_F(DirHelpersTest, CopyPathCopiesReplacesAndSkipsVersionControl) {
  // The names to skip are matched whole and with their case, below the top as well and for files
  // as well as folders: .git, sub/.svn and the file .repo are left out, while .GIT and .svn2 are
  // copied.
  imagetest::WriteTree(dir.File("src"), {{"a.txt", "new"},
                                         {"sub/b.txt", "b"},
                                         {".git/config", "g"},
                                         {"sub/.svn/x", "s"},
                                         {".repo", "r"},
                                         {".GIT/y", "y"},
                                         {".svn2", "2"}});
  imagetest::WriteTree(dir.File("dst"), {{"a.txt", "old"}, {"only.txt", "kept"}});
  _CopyPath((dir.File("src")).c_str(), (dir.File("dst")).c_str(), 1);
  EXPECT_EQ(ReadFile(dir.File("dst/a.txt")), "new");
  EXPECT_EQ(ReadFile(dir.File("dst/only.txt")), "kept");
  EXPECT_EQ(ReadFile(dir.File("dst/sub/b.txt")), "b");
  EXPECT_FALSE(Exists(dir.File("dst/.git")));
  EXPECT_FALSE(Exists(dir.File("dst/sub/.svn")));
  EXPECT_FALSE(Exists(dir.File("dst/.repo")));
  EXPECT_EQ(ReadFile(dir.File("dst/.GIT/y")), "y");
  EXPECT_EQ(ReadFile(dir.File("dst/.svn2")), "2");

  _CopyPath((dir.File("src")).c_str(), (dir.File("flat")).c_str(), 0);
  EXPECT_EQ(ReadFile(dir.File("flat/a.txt")), "new");
  EXPECT_FALSE(Exists(dir.File("flat/sub")));

  _CopyPath((dir.File("missing")).c_str(), (dir.File("created")).c_str(), 1);
  struct stat st {};
  ASSERT_EQ(::stat((dir.File("created")).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(DirHelpersTest, CopyPathReplacesALinkInsteadOfWritingThroughIt) {
  imagetest::WriteTree(dir.File("src"), {{"a.txt", "new"}});
  imagetest::WriteTree(dir.File("outside"), {{"keep.txt", "keep"}});
  imagetest::MakeDirs(dir.File("dst"));
  // The link has the name of a file to be copied, so a copy that opened the target for writing
  // would change outside/keep.txt.
  ASSERT_EQ(::symlink(dir.File("outside/keep.txt").c_str(), dir.File("dst/a.txt").c_str()), 0);
  _CopyPath(dir.File("src").c_str(), dir.File("dst").c_str(), 1);
  EXPECT_EQ(ReadFile(dir.File("dst/a.txt")), "new");
  EXPECT_EQ(ReadFile(dir.File("outside/keep.txt")), "keep");
  struct stat st {};
  // lstat looks at the entry itself; stat would follow a link and report a regular file in either
  // case.
  ASSERT_EQ(::lstat(dir.File("dst/a.txt").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(ProgramRun, ParametersSplitAsAWindowsCommandLine) {
  using V = std::vector<std::string>;
  EXPECT_EQ(plat::SplitParameters("\"/a b/x.ini\" \"/c/split_xxxx.zub\""),
            (V{"/a b/x.ini", "/c/split_xxxx.zub"}));
  EXPECT_EQ(plat::SplitParameters("  a   b "), (V{"a", "b"}));
  EXPECT_EQ(plat::SplitParameters("\"\" x"), (V{"", "x"}));
  // Two backslashes before a quote give one backslash, and the quote keeps its role, so the space
  // stays inside the argument.
  EXPECT_EQ(plat::SplitParameters("a\\\\\"b c\""), (V{"a\\b c"}));
  EXPECT_EQ(plat::SplitParameters("a\\\"b"), (V{"a\"b"}));
  EXPECT_EQ(plat::SplitParameters("c:\\dir\\f"), (V{"c:\\dir\\f"}));
}

// CZadFatFsop in a program folder of its own: the real Dskap_ex and
// imgweld, or a stand-in builder that records how it was started.
class ZadFatFsopTest : public ::testing::Test {
 protected:
  // The manager is loaded while the program folder is the build's; only then is the folder
  // switched to a private one filled with links. The tests can replace the builder there without
  // touching the build.
  void SetUp() override {
    plat::SetActiveCodePage(plat::kCodePageUtf8);
    program = dir.File("program");
    imagetest::MakeDirs(program);
    // The manager and the libraries load from the build's program folder.
    plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
    ASSERT_NE(velk::LoadPluginCenter(), nullptr);
    for (const char* name : {"Dskap_ex.so", "Dskap.so", "imgweld"}) {
      ASSERT_EQ(::symlink((std::string(VELKSN_PROGRAM_DIR) + "/" + name).c_str(),
                          (program + "/" + name).c_str()),
                0);
    }
    plat::SetProgramFolderForTesting(program);
    start = plat::CurrentFolder();
  }
  // The current folder is process-wide, so it is put back for the next test, and before dir, a
  // member, is destroyed.
  void TearDown() override {
    plat::SetCurrentFolder(start);
    plat::SetProgramFolderForTesting("");
  }

  // An empty image formatted the way the burn does, through Dskap.
  void Format(const std::string& image, std::uint32_t size) {
    const auto* fsop = static_cast<const FSOpFun*>(
        velk::RequestPluginInterface(velk::LoadPluginCenter(), VELK_ID_DSKAP, "Dskap"));
    ASSERT_NE(fsop, nullptr);
    std::remove(image.c_str());
    const VelkVolume v = fsop->OpenVolume(image.c_str());
    fsop->FormatVolume(v, 1, size, "DIREROD");
    fsop->CloseVolume(v);
  }

  void StandInBuilder() {
    // imgweld is a link to the real builder at this point; writing without removing it first would
    // overwrite the build's program.
    std::remove((program + "/imgweld").c_str());
    // printf repeats its format for each argument, so the record is the argument count, the
    // arguments and the current folder, each ended by a bar: 2|first|second|folder|.
    WriteFile(program + "/imgweld", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" \"$(pwd)\" > '" +
                                        (dir.File("started")) + "'\n");
    ::chmod((program + "/imgweld").c_str(), 0755);
  }

  TempDir dir;
  std::string program;
  std::string start;
};

TEST_F(ZadFatFsopTest, AnImageThatDoesNotOpenLeavesEverythingAlone) {
  WriteFile(dir.File("junk.img"), std::string(4096, 'j'));
  {
    CZadFatFsop fsop;
    EXPECT_EQ(fsop.OpenImage((dir.File("junk.img")).c_str(), (dir.File("work")).c_str(), 0),
              kOpenImageFailed);
    EXPECT_EQ(fsop.OpenImage((dir.File("missing.img")).c_str(), (dir.File("work")).c_str(), 0),
              kOpenImageFailed);
    EXPECT_STREQ(fsop.RootPath(), "");
    EXPECT_EQ(fsop.BuildImage(""), kBuildImageFailed);  // nothing to build from
  }
  EXPECT_FALSE(Exists(dir.File("work")));
  EXPECT_FALSE(Exists(dir.File("work.ini")));
}

TEST_F(ZadFatFsopTest, TheBurnRoundTrip) {
  const std::string image = dir.File("tmp.data");
  const std::string work = dir.File("privatedata");
  Format(image, 4 * 1024 * 1024);
  // The staged item files are there before the image is opened.
  imagetest::WriteTree(work, {{"SN.TXT", "SN0001"}, {"mac/地址.txt", "00:11:22:33:44:55"}});
  {
    // Lives in a scope of its own because its destructor deletes the work folder, which is checked
    // right after.
    CZadFatFsop fsop;
    ASSERT_EQ(fsop.OpenImage(image.c_str(), work.c_str(), 4 * 1024 * 1024), 0);
    EXPECT_STREQ(fsop.RootPath(), work.c_str());
    const std::string description = ReadFile(work + ".ini");
    EXPECT_NE(description.find("fsname=" + image + "\r\n"), std::string::npos);
    EXPECT_NE(description.find("format=fat16\r\nsize=4194304\r\n"), std::string::npos);
    EXPECT_NE(description.find("root0=" + work + "\r\n"), std::string::npos);
    EXPECT_EQ(ReadFile(work + "/SN.TXT"), "SN0001");
    // Kept as the tree to compare with, since the work folder is gone by the time mcopy runs.
    _CopyPath(work.c_str(), (dir.File("private")).c_str(), 1);
    EXPECT_EQ(fsop.BuildImage(""), 0);
    EXPECT_EQ(plat::CurrentFolder(), start);
  }
  EXPECT_FALSE(Exists(work));          // the work folder went with the object
  EXPECT_TRUE(Exists(work + ".ini"));  // the description stays for the next burn
  EXPECT_EQ(imagetest::FsckProblems(image), "");
  EXPECT_EQ(imagetest::StrictMdir(image), 0);
  EXPECT_EQ(imagetest::McopyDiff(image, dir.File("private"), dir.File("out")), "");

  // Opening the built image again brings its files beside new staged ones.
  imagetest::WriteTree(work, {{"new.txt", "new"}});
  CZadFatFsop again;
  // The work folder was deleted with the first object and only new.txt was staged since, so the
  // file under mac can come from nowhere but the image.
  ASSERT_EQ(again.OpenImage(image.c_str(), work.c_str(), 0), 0);
  EXPECT_EQ(ReadFile(work + "/new.txt"), "new");
  EXPECT_EQ(ReadFile(work + "/mac/地址.txt"), "00:11:22:33:44:55");
}

TEST_F(ZadFatFsopTest, BuildImageStartsTheBuilderAndRestoresTheFolder) {
  const std::string image = dir.File("tmp.data");
  Format(image, 1024 * 1024);
  StandInBuilder();
  CZadFatFsop fsop;
  ASSERT_EQ(fsop.OpenImage(image.c_str(), (dir.File("privatedata")).c_str(), 0), 0);
  // 1 MiB is FAT12: no "format" line.
  EXPECT_EQ(ReadFile(dir.File("privatedata.ini")).find("format="), std::string::npos);
  // With an empty name the builder runs in the current folder; its two arguments are the
  // description and a path in the program folder.
  EXPECT_EQ(fsop.BuildImage(""), 0);
  EXPECT_EQ(ReadFile(dir.File("started")), "2|" + (dir.File("privatedata.ini")) + "|" + program +
                                               "/split_xxxx.zub|" + start + "|");
  imagetest::MakeDirs(dir.File("elsewhere"));
  // The folder part of the name becomes the builder's current folder; the file itself does not
  // exist.
  EXPECT_EQ(fsop.BuildImage((dir.File("elsewhere/file")).c_str()), 0);
  EXPECT_NE(ReadFile(dir.File("started")).find("|" + (dir.File("elsewhere")) + "|"),
            std::string::npos);
  EXPECT_EQ(plat::CurrentFolder(), start);
  // A builder that refuses the content is a failure too.
  std::remove((program + "/imgweld").c_str());
  WriteFile(program + "/imgweld", "#!/bin/sh\necho 'too many files' >&2\nexit 2\n");
  ::chmod((program + "/imgweld").c_str(), 0755);
  EXPECT_EQ(fsop.BuildImage(""), kBuildImageFailed);
  // Without a builder the image is not built: a failure, and the folder is
  // restored all the same.
  std::remove((program + "/imgweld").c_str());
  DebugCapture capture;
  // Uses the other folder again, because with an empty name a current folder that was not restored
  // would go unnoticed.
  EXPECT_EQ(fsop.BuildImage((dir.File("elsewhere/file")).c_str()), kBuildImageFailed);
  EXPECT_EQ(plat::CurrentFolder(), start);
  EXPECT_NE(capture.text.find("ADMFsop: BuildImage: "), std::string::npos);
}

TEST_F(ZadFatFsopTest, FileOperationsOnNamesUnderTheRoot) {
  const std::string image = dir.File("tmp.data");
  Format(image, 1024 * 1024);
  CZadFatFsop fsop;
  ASSERT_EQ(fsop.OpenImage(image.c_str(), (dir.File("root")).c_str(), 0), 0);
  // The files go straight into the work folder: the operations below act on it, and the image is
  // not rebuilt here.
  imagetest::WriteTree(dir.File("root"), {{"a/b/item.txt", "value"}});
  EXPECT_EQ(fsop.DownLoadFile("a/b/item.txt", (dir.File("readitem.txt")).c_str()), 0);
  EXPECT_EQ(ReadFile(dir.File("readitem.txt")), "value");
  EXPECT_EQ(fsop.DownLoadFile("a\\b\\item.txt", (dir.File("readitem.txt")).c_str()), 0);
  {
    DebugCapture capture;
    EXPECT_EQ(fsop.DownLoadFile("a/b/missing.txt", (dir.File("x")).c_str()), 134);
    EXPECT_EQ(capture.text,
              "ADMFsop: DownLoadFile :  a/b/missing.txt <---> " + (dir.File("x")) + " \r\n");
    EXPECT_EQ(fsop.UpLoadFile((dir.File("nothing")).c_str(), "up.txt"), 152);
    // text still holds the line of the failed download, hence a search instead of an equality.
    EXPECT_NE(
        capture.text.find("ADMFsop: UpLoadFile :  " + (dir.File("nothing")) + " <---> up.txt \r\n"),
        std::string::npos);
  }
  WriteFile(dir.File("source.txt"), "up");
  EXPECT_EQ(fsop.UpLoadFile((dir.File("source.txt")).c_str(), "a/up.txt"), 0);
  EXPECT_EQ(ReadFile(dir.File("root/a/up.txt")), "up");
  EXPECT_EQ(fsop.RemoveFile("a/up.txt"), 0);
  EXPECT_EQ(fsop.RemoveFile("a/up.txt"), 169);
  // A missing folder counts as removed and gives 0, while a missing file gives 169.
  EXPECT_EQ(fsop.RemoveDir("no/such/folder"), 0);
  EXPECT_EQ(fsop.RemoveDir("a"), 0);
  EXPECT_FALSE(Exists(dir.File("root/a")));
  // Names never lead out of the root.
  WriteFile(dir.File("secret.txt"), "s");
  // secret.txt lies beside the root, where the name would lead if the two dots were followed. The
  // codes are those of a missing file.
  EXPECT_EQ(fsop.DownLoadFile("../secret.txt", (dir.File("y")).c_str()), 134);
  EXPECT_EQ(fsop.RemoveFile("../secret.txt"), 169);
  // 0 here does not mean that something was deleted; the file checked next must still be there.
  EXPECT_EQ(fsop.RemoveDir(".."), 0);
  EXPECT_TRUE(Exists(dir.File("secret.txt")));
}

}  // namespace
