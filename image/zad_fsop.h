// The file-system operation layer: a local work folder (the root) stands for
// an image's root directory. CZadFsop holds the root and the file
// operations on names relative to it; CZadFatFsop opens FAT images into the
// root through the extended file-system library and rebuilds the image from
// it with the image builder.
#pragma once

#include <cstdint>

#include "device/plugin_manager.h"
#include "image/fsop_ex_fun.h"
#include "platform/debug_out.h"
#include "platform/paths.h"

// BuildImage's result when no image was built: no image was opened, or the
// builder could not be started or did not end with 0. The image file then
// holds its old content, which must not be sent to a device as if it held
// the new values.
inline constexpr int kBuildImageFailed = 187;
// OpenImage's result when the image cannot be opened into the work folder:
// the extended file-system library is missing, the image is not a volume
// it reads, or the work folder's path does not fit. Nothing was written.
inline constexpr int kOpenImageFailed = 29;

class CZadFsop {
 public:
  // Obtains the plug-in manager; the root stays empty.
  CZadFsop();
  virtual ~CZadFsop();
  CZadFsop(const CZadFsop&) = delete;
  CZadFsop& operator=(const CZadFsop&) = delete;

  // Opens the image at imagePath into the work folder workDir. Returns 0,
  // or kOpenImageFailed when the image cannot be opened.
  virtual int OpenImage(const char* imagePath, const char* workDir, int size) = 0;
  // Copies the file name (relative to the root, "/" or "\" between folders)
  // to destination, replacing a file there. Returns 0, or 134 when the copy
  // fails (with a diagnostic line).
  virtual int DownLoadFile(const char* name, const char* destination);
  // Copies source to name under the root, replacing a file there. Returns
  // 0, or 152 when the copy fails (with a diagnostic line).
  virtual int UpLoadFile(const char* source, const char* name);
  // Deletes the file name under the root. Returns 0, or 169 when it cannot.
  virtual int RemoveFile(const char* name);
  // Removes the folder name under the root with everything in it. Returns 0.
  virtual int RemoveDir(const char* name);
  // Rebuilds the image from the root. Returns 0, or kBuildImageFailed.
  virtual int BuildImage(const char* path) = 0;

  const char* RootPath() const { return m_szRootPath; }

 protected:
  // The full local path of a name relative to the root, in out (260 bytes).
  // False when the root is not set, the result would exceed 259
  // characters, or a ".." part would lead outside the root.
  bool ComposePath(const char* name, char* out) const;
  // Writes "ADMFsop: <message>" to the debug channel.
  static void Diagnose(const char* format, ...) VELK_PRINTF_LIKE(1, 2);

  char m_szRootPath[plat::kMaxPath];
  const PluginManager* m_pPluginMan;
};

class CZadFatFsop : public CZadFsop {
 public:
  // Obtains the extended file-system library through the plug-in manager.
  CZadFatFsop();
  // Removes the work folder when OpenImage set one.
  ~CZadFatFsop() override;

  // Opens the image, writes the image description beside the work folder
  // (the folder's path with ".ini" added), creates the folder and copies
  // the image's root into it, beside files already there. Returns 0, or
  // kOpenImageFailed when the image cannot be opened or the library is missing (nothing is
  // written then). size is not used.
  int OpenImage(const char* imagePath, const char* workDir, int size) override;
  // Runs the image builder on the description, with the folder part of path
  // (when it has one) as the current folder meanwhile, and waits for it.
  // Returns 0 when the builder ended with 0. kBuildImageFailed when no image
  // was opened (nothing is run then) or the builder is missing or fails: the
  // image is left as it was, with a diagnostic line.
  int BuildImage(const char* path) override;

 protected:
  const FSOpExFun* m_pFSOpExFun;
  VelkVolume m_hImage;
};
