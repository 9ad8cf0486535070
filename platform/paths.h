// Paths and the program folder. Stored paths (configuration, paths inside an
// image) keep backslashes; wherever a path meets the local file system it is
// turned into the native form first.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat {

inline constexpr std::size_t kMaxPath = 260;  // buffer size: 259 bytes and a NUL

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
inline constexpr const char* kLibrarySuffix = ".dll";
inline constexpr const char* kProgramSuffix = ".exe";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr const char* kLibrarySuffix = ".so";
inline constexpr const char* kProgramSuffix = "";
#endif

// Whether c separates the parts of a native path: '/' everywhere, and '\\'
// too on Windows.
inline bool IsPathSeparator(char c) { return c == '/' || c == kPathSeparator; }

// Maps every backslash to the native separator.
std::string NativePath(std::string_view path);

// The folder of the running program, with a trailing separator; empty when
// it cannot be found.
std::string ProgramFolder();

// The folder the running program's file lies in, with a trailing
// separator, as the system tells it (one implementation per system); empty
// when it cannot be found. ProgramFolder adds the tests' override.
std::string RunningProgramFolder();

// Makes ProgramFolder (and so ProgramFilePath) answer with folder instead of
// the real program folder; an empty text restores the real one. Tests use it
// to run a station out of a temporary folder.
void SetProgramFolderForTesting(std::string folder);

}  // namespace plat

// The running program's folder followed by name, stored in dest (a buffer of
// 260 bytes, always NUL-terminated). Returns the length stored; 0 when the
// result would not fit (dest is then empty).
int ProgramFilePath(const char* name, char* dest);
