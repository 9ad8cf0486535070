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

// Whether part of a path names a device rather than a file wherever
// Windows meets it (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in any
// case, also with an extension or trailing blanks): a file written there
// would leave its folder for the device.
bool IsDeviceName(std::string_view part);

// Maps every backslash to the native separator.
std::string NativePath(std::string_view path);

// The folder of the running program, with a trailing separator; empty when
// it cannot be found.
std::string ProgramFolder();

// The folder the running program's file lies in, with a trailing
// separator, as the system tells it (one implementation per system); empty
// when it cannot be found. ProgramFolder adds the tests' override.
std::string RunningProgramFolder();

// The user's own folder for the data of the program called name, with a
// trailing separator (one implementation per system): on Linux
// $XDG_DATA_HOME/<name in lower case>/, or ~/.local/share/<...>/ when that
// variable is unset or not an absolute path; on Windows
// %LOCALAPPDATA%\<name>\. Empty when the system names no such place (no
// home folder). The folder need not exist.
std::string UserDataFolder(std::string_view name);

// Makes ProgramFolder (and so ProgramFilePath) answer with folder instead of
// the real program folder; an empty text restores the real one. Tests use it
// to run a station out of a temporary folder.
void SetProgramFolderForTesting(std::string folder);

// The station folder: where the station's own files (velkids.ini, the list
// positions it saves, the image and staging folders, the burn record) are
// read and written, with a trailing separator. It is the program folder
// unless SetStationFolder named another; empty when neither is known.
std::string StationFolder();

// Makes folder the station folder, apart from the program folder; an empty
// text makes the program folder the station folder again.
void SetStationFolder(std::string folder);

// A path as velkids.ini gives it (list files), made usable here: a relative
// path counts from the station folder when one apart from the program
// folder is set, and from the current folder otherwise; any other path is
// returned as it is.
std::string StationRelativePath(std::string_view path);

}  // namespace plat

// The running program's folder followed by name, stored in dest (a buffer of
// 260 bytes, always NUL-terminated). Returns the length stored; 0 when the
// result would not fit (dest is then empty).
int ProgramFilePath(const char* name, char* dest);

// The same for the station folder (plat::StationFolder): the station's own
// files, never its programs or components.
int StationFilePath(const char* name, char* dest);
