/*
 * Gives image tests their input files and a verdict on finished images by outside tools. The tool
 * runs go through Shell, which fixes the environment and folds both output streams into one
 * string; the fsck, mdir, mcopy and find helpers then reduce that string or the exit code to a
 * value a test can compare. WriteTree turns a path-to-content map into files by way of MakeDirs
 * and WriteFile. The state kept between calls is the path of the private HOME folder, set by the
 * first Shell call.
 */
#include "tests/image/test_util.h"

#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace imagetest {

namespace {

std::string g_home;

// A nonzero result stops the nftw walk, so the first entry that cannot be removed ends the
// removal.
int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

// FTW_DEPTH visits the contents before their folder, which remove() needs because it takes only
// empty folders. FTW_PHYS reports a symbolic link itself, so the tree it leads to is left alone. A
// missing path is no error here, since the result is dropped.
void RemoveTree(const std::string& path) {
  ::nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

CommandResult Shell(const std::string& command) {
  if (g_home.empty()) {
    // The static object lives until the program exits, so later calls share one HOME.
    static ::TempDir home;
    g_home = home.path();
  }
  // Exported, so that every command of a list sees the same environment.
  const std::string full =
      "export HOME=" + g_home +
      " MTOOLSRC=/dev/null TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 PATH=$PATH:/usr/sbin:/sbin; { " +
      command + "; } 2>&1";
  CommandResult result;
  FILE* pipe = ::popen(full.c_str(), "r");
  // The result still holds its default exit code of -1, so a shell that could not be started does
  // not pass for success.
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  // Reading to the end of the output comes first; pclose waits for the shell, which could
  // otherwise be stuck on a full pipe.
  const int status = ::pclose(pipe);
  // A shell ended by a signal has no exit status and is reported as -1.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing file and an empty one both give an empty string; use Exists to tell them apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Creates the parents from the top down: "/a/b" makes "/a", then "/a/b". Starting at 1 skips the
// leading slash of an absolute path. The result of mkdir is ignored because most prefixes normally
// exist already.
void MakeDirs(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') ::mkdir(path.substr(0, at).c_str(), 0777);
  }
}

// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Keys must not be empty, because the last character decides between folder and file. Parents are
// made for both kinds, so the map's order does not matter.
void WriteTree(const std::string& root, const FileTree& tree) {
  MakeDirs(root);
  for (const auto& [name, content] : tree) {
    const std::string path = root + "/" + name;
    if (name.back() == '/') {
      MakeDirs(path.substr(0, path.size() - 1));
      continue;
    }
    MakeDirs(path.substr(0, path.rfind('/')));
    WriteFile(path, content);
  }
}

FileTree SampleTree() {
  std::string big;
  // 7 and 26 share no factor, so the text runs through the whole alphabet (a, h, o, v, c, ...)
  // before it repeats after 26 bytes.
  for (int i = 0; i < 70000; ++i) big += static_cast<char>('a' + (i * 7) % 26);
  return {
      {"SN.TXT", "SN0001\r\n"},
      {"mac.txt", "00:11:22:33:44:55"},
      {"A long file name with blanks.txt", "long"},
      {"MixedCase.Txt", "mixed"},
      {"中文名字.txt", "中文内容"},
      {".hidden", "dot"},
      {"two.dots.here", "dots"},
      {"empty.bin", ""},
      {"sub/deeper/big.bin", big},
      {"sub/inner.txt", "inner"},
      {"sub/空目录/", ""},
      {"emptydir/", ""},
  };
}

bool PokeLength(const std::string& image) {
  // Opening for both reading and writing keeps the content and fails if the file does not exist.
  std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
  file.seekg(0, std::ios::end);
  const auto length = static_cast<std::uint32_t>(file.tellg());
  // Low byte first: a length of 1474560 (0x168000) is stored as 00 80 16 00.
  const char bytes[4] = {static_cast<char>(length & 0xFF), static_cast<char>((length >> 8) & 0xFF),
                         static_cast<char>((length >> 16) & 0xFF), static_cast<char>(length >> 24)};
  file.seekp(1024);
  file.write(bytes, sizeof bytes);
  // Flushing before the state is read lets a failed write show up in the result. An earlier
  // failure also sticks in the stream and gives false.
  file.flush();
  return static_cast<bool>(file);
}

std::string FsckProblems(const std::string& image) {
  const CommandResult r = Shell("fsck.fat -n '" + image + "'");
  std::istringstream lines(r.output);
  std::string line;
  std::string problems;
  while (std::getline(lines, line)) {
    // rfind with position 0 tests only the start of the line, so the tool's name further along
    // does not hide a message.
    if (line.rfind("fsck.fat ", 0) == 0) continue;
    if (line.find(" files, ") != std::string::npos && line.find(" clusters") != std::string::npos)
      continue;
    problems += line + "\n";
  }
  if (r.exitCode != 0) problems += "exit code " + std::to_string(r.exitCode) + "\n";
  return problems;
}

int FsckEntryBits(const std::string& image) {
  const CommandResult r = Shell("fsck.fat -n -v '" + image + "'");
  for (int bits : {12, 16, 32}) {
    if (r.output.find(std::to_string(bits) + " bit entries") != std::string::npos) return bits;
  }
  return 0;
}

int StrictMdir(const std::string& image, bool recursive) {
  return Shell(std::string("mdir ") + (recursive ? "-/ " : "") + "-a -i '" + image + "' ::")
      .exitCode;
}

std::map<std::string, long long> FileTimes(const std::string& dir) {
  std::map<std::string, long long> times;
  // The cd happens in the child shell and leaves the test's own working folder alone. If it fails,
  // its message does not parse as a number and the map stays empty.
  std::istringstream lines(Shell("cd '" + dir + "' && find . -type f -printf '%T@ %P\\n'").output);
  long long seconds = 0;
  std::string name;
  while (lines >> seconds && std::getline(lines, name)) {
    if (!name.empty() && name.front() == ' ') name.erase(0, 1);
    // find prints fractions ("1700000000.0000000000"): the integer part was read.
    const std::size_t space = name.find(' ');
    // After 1700000000 is read, the rest is ".0000000000 sub/inner.txt". Cutting at the first
    // blank leaves the path, and later blanks within a file name survive.
    if (space != std::string::npos && name.front() == '.') name = name.substr(space + 1);
    times[name] = seconds;
  }
  return times;
}

std::string McopyDiff(const std::string& image, const std::string& expectedDir,
                      const std::string& outDir, bool skipCheck) {
  // Files left from an earlier copy would show up in diff as differences.
  RemoveTree(outDir);
  MakeDirs(outDir);
  // Set in front of mcopy, the variable holds for that one command and not for the diff.
  const std::string env = skipCheck ? "MTOOLS_SKIP_CHECK=1 " : "";
  const CommandResult copy = Shell(env + "mcopy -s -m -n -i '" + image + "' ::/ '" + outDir + "'");
  if (copy.exitCode != 0) return "mcopy failed: " + copy.output;
  const CommandResult diff = Shell("diff -r '" + expectedDir + "' '" + outDir + "'");
  return diff.exitCode == 0 ? std::string() : diff.output;
}

void WriteDescription(const std::string& path, const std::string& image, const std::string& format,
                      const std::string& size, const std::string& root) {
  std::string text =
      "[system]\r\nver=100\r\ndate=2009-7-03\r\nID=5e0b3f92-a7d4-4b18-86c3-d2e94f170a6c\r\n"
      "[fsinfo]\r\ndisccnt=1\r\ndisc0=c\r\n[c]\r\ndisc=c\r\nfsname=" +
      image + "\r\n";
  // An empty format or size leaves its line out altogether instead of writing a key without a
  // value.
  if (!format.empty()) text += "format=" + format + "\r\n";
  if (!size.empty()) text += "size=" + size + "\r\n";
  text += "attr=0\r\nrootcnt=1\r\nroot0=" + root + "\r\n";
  WriteFile(path, text);
}

std::string ProgramDir() { return VELKSN_PROGRAM_DIR; }

}  // namespace imagetest
