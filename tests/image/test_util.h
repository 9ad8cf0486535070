// Helpers for the image tests: files, and running the
// peers (fsck.fat, mtools, mkfs.fat) with a clean environment.
#pragma once

#include <map>
#include <string>

namespace imagetest {

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output and error together
};

// Runs command through the shell with HOME pointing at an empty folder, no
// mtools configuration, TZ=UTC and a UTF-8 locale.
CommandResult Shell(const std::string& command);

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void MakeDirs(const std::string& path);
bool Exists(const std::string& path);
void RemoveTree(const std::string& path);

// A tree of files by relative path ("a/b.txt"); a path ending in "/" is an
// (empty) folder.
using FileTree = std::map<std::string, std::string>;
void WriteTree(const std::string& root, const FileTree& tree);

// The standard content: long, mixed-case, lowercase 8.3, Chinese names,
// nested and empty folders, an empty file and a multi-cluster file.
FileTree SampleTree();

// Empty string when fsck.fat -n passes with exit 0 and prints nothing but
// its version line and the summary; otherwise what it said.
std::string FsckProblems(const std::string& image);
// The entry width fsck.fat -v reports: 12, 16 or 32; 0 when not found.
int FsckEntryBits(const std::string& image);
// Exit code of strict mdir (no MTOOLS_SKIP_CHECK), listing every folder
// with recursive set (mdir -/ reports an empty volume as "not found", so
// an empty one is listed flat).
int StrictMdir(const std::string& image, bool recursive = false);
// Modification times (seconds) of every file under dir, by relative path.
std::map<std::string, long long> FileTimes(const std::string& dir);
// Copies the image's root out with mcopy -s -m -n into outDir and compares
// it with expectedDir by diff -r; empty string when equal.
std::string McopyDiff(const std::string& image, const std::string& expectedDir,
                      const std::string& outDir, bool skipCheck = false);

// Writes the image's length as an unsigned 32-bit little-endian number
// into its bytes 1024 to 1027, as the burn does on its way to the device.
// False when the image cannot be written.
bool PokeLength(const std::string& image);

// Writes an image description as the station writes it.
void WriteDescription(const std::string& path, const std::string& image, const std::string& format,
                      const std::string& size, const std::string& root);

std::string ProgramDir();

}  // namespace imagetest
