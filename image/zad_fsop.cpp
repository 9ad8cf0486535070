#include "image/zad_fsop.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "device/plugin_center.h"
#include "image/dir_helpers.h"
#include "image/image_description.h"
#include "platform/codepage.h"
#include "platform/debug_out.h"
#include "platform/dir_listing.h"
#include "platform/program_run.h"

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// True when a relative name holds a ".." part, which would lead out of the
// root.
bool ClimbsOut(const std::string& name) {
  // Looks at one part between separators per round. Only a part that is exactly ".." counts:
  // "a/../b" is refused although it would stay inside the root, while "a..b" passes.
  std::size_t at = 0;
  while (at <= name.size()) {
    std::size_t end = at;
    while (end < name.size() && !IsSeparator(name[end])) ++end;
    if (name.compare(at, end - at, "..") == 0 && end - at == 2) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

CZadFsop::CZadFsop() : m_pPluginMan(velk::LoadPluginCenter()) {
  std::memset(m_szRootPath, 0, sizeof m_szRootPath);
}

CZadFsop::~CZadFsop() = default;

void CZadFsop::Diagnose(const char* format, ...) {
  char message[plat::kMaxPath];
  char wide[4 * plat::kMaxPath];
  va_list args;
  va_start(args, format);
  std::vsnprintf(wide, sizeof wide, format, args);
  va_end(args);
  plat::CopyBounded(message, wide);  // cut on a character boundary
  char line[plat::kMaxPath];
  std::snprintf(wide, sizeof wide, "ADMFsop: %s\r\n", message);
  plat::CopyBounded(line, wide);
  plat::DebugWrite(line);
}

bool CZadFsop::ComposePath(const char* name, char* out) const {
  // Emptied first, so a caller that gets false holds an empty string and not uninitialised bytes.
  out[0] = '\0';
  // With an empty root the result would begin with the separator and name something at the top of
  // the file system.
  if (name == nullptr || m_szRootPath[0] == '\0') return false;
  std::string relative(name);
  if (ClimbsOut(relative)) return false;
  for (char& c : relative) {
    if (IsSeparator(c)) c = plat::kPathSeparator;
  }
  const std::string full = plat::NativePath(m_szRootPath) + plat::kPathSeparator + relative;
  // The limit leaves room for the NUL that the copy below takes along.
  if (full.size() >= plat::kMaxPath) return false;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return true;
}

int CZadFsop::DownLoadFile(const char* name, const char* destination) {
  char full[plat::kMaxPath];
  // The tests run left to right: full is used as a path only after ComposePath has filled it.
  if (destination == nullptr || !ComposePath(name, full) ||
      !plat::CopyFileReplacing(full, plat::NativePath(destination))) {
    Diagnose("DownLoadFile :  %s <---> %s ", name ? name : "", destination ? destination : "");
    return 134;
  }
  return 0;
}

int CZadFsop::UpLoadFile(const char* source, const char* name) {
  char full[plat::kMaxPath];
  if (source == nullptr || !ComposePath(name, full) ||
      !plat::CopyFileReplacing(plat::NativePath(source), full)) {
    Diagnose("UpLoadFile :  %s <---> %s ", source ? source : "", name ? name : "");
    return 152;
  }
  return 0;
}

int CZadFsop::RemoveFile(const char* name) {
  char full[plat::kMaxPath];
  if (!ComposePath(name, full) || !plat::DeleteFileAt(full)) return 169;
  return 0;
}

int CZadFsop::RemoveDir(const char* name) {
  char full[plat::kMaxPath];
  // The result of _DeletePath is dropped, so a folder that is missing or refused also ends in 0.
  if (ComposePath(name, full)) _DeletePath(full);
  return 0;
}

CZadFatFsop::CZadFatFsop() : m_pFSOpExFun(nullptr), m_hImage(0) {
  // The base constructor has already set m_pPluginMan by now. A null result is kept and makes
  // OpenImage return 29.
  m_pFSOpExFun = static_cast<const FSOpExFun*>(
      velk::RequestPluginInterface(m_pPluginMan, VELK_ID_DSKAP_EX, "Dskap_ex"));
}

CZadFatFsop::~CZadFatFsop() {
  // The root is set only after the volume has opened, so a refused OpenImage on a new object
  // leaves the caller's folder alone.
  if (m_szRootPath[0] != '\0') _DeletePath(m_szRootPath);
}

int CZadFatFsop::OpenImage(const char* imagePath, const char* workDir, int /*size*/) {
  if (m_pFSOpExFun == nullptr) {
    Diagnose("OpenImage: the extended file-system library is not available");
    return kOpenImageFailed;
  }
  // A work folder that does not fit the root's buffer would be cut into
  // some other folder's name: refuse it like an image that does not open.
  if (imagePath == nullptr || workDir == nullptr || std::strlen(workDir) >= plat::kMaxPath - 4)
    return kOpenImageFailed;
  m_hImage = m_pFSOpExFun->OpenVolume(imagePath);
  if (m_hImage == 0) return kOpenImageFailed;
  plat::CopyBounded(m_szRootPath, workDir);

  std::int32_t type = 0;
  std::uint32_t volumeSize = 0;
  char text[VELK_FS_TEXT_SIZE];
  std::memset(text, 0, sizeof text);
  m_pFSOpExFun->GetVolumeInfo(m_hImage, &type, &volumeSize, text);
  const std::string description = std::string(m_szRootPath) + ".ini";
  WriteImageDescription(description.c_str(), type, imagePath, m_szRootPath, volumeSize);

  plat::CreateFolder(plat::NativePath(m_szRootPath));
  m_pFSOpExFun->ExportTree(m_hImage, "\\", m_szRootPath);
  m_pFSOpExFun->CloseVolume(m_hImage);
  m_hImage = 0;
  return 0;
}

int CZadFatFsop::BuildImage(const char* path) {
  if (m_szRootPath[0] == '\0') {  // no description was written
    Diagnose("BuildImage: no image was opened");
    return kBuildImageFailed;
  }
  // Read before the switch below, because the current folder belongs to the whole process and has
  // to be put back after the builder ends, whether it succeeded or not.
  const std::string previous = plat::CurrentFolder();
  const std::string given = path != nullptr ? path : "";
  const std::size_t cut = given.find_last_of("\\/");
  if (cut != std::string::npos) plat::SetCurrentFolder(plat::NativePath(given.substr(0, cut)));

  char builder[plat::kMaxPath];
  char second[plat::kMaxPath];
  const std::string builderName = std::string("imgweld") + plat::kProgramSuffix;
  ProgramFilePath(builderName.c_str(), builder);
  StationFilePath("split_xxxx.zub", second);
  char parameters[3 * plat::kMaxPath];
  // The quotes keep a path with spaces together as one argument.
  std::snprintf(parameters, sizeof parameters, "\"%s.ini\" \"%s\"", m_szRootPath, second);
  // A builder that could not run or failed leaves the image with its old
  // content: that must reach the burn as a failure, never as a success.
  const int exitCode = plat::RunProgramAndWait(builder, parameters);
  if (exitCode != 0) Diagnose("BuildImage: %s ended with %d", builder, exitCode);

  if (!previous.empty()) plat::SetCurrentFolder(previous);
  return exitCode == 0 ? 0 : kBuildImageFailed;
}
