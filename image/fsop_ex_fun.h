/* FSOpExFun: the interface of the extended FAT volume library Dskap_ex,
 * shared by the station and the library. The station calls the entries by
 * position. Paths are narrow text in the station's code page. */
#ifndef VELK_IMAGE_FSOP_EX_FUN_H
#define VELK_IMAGE_FSOP_EX_FUN_H

#include "image/fs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct FSOpExFun {
  /* 0: Opens the image file at path and checks its FAT volume. Returns a
   * handle; 0 when the file cannot be read or holds no valid FAT volume. */
  VelkVolume (*OpenVolume)(const char* path);
  /* 1: Importing into a volume is not served: returns -1, changes nothing. */
  int32_t (*ImportTree)(VelkVolume volume, const char* localDir, const char* directory);
  /* 2: Closes the volume. Returns 0, or 1 for a bad handle. */
  int32_t (*CloseVolume)(VelkVolume volume);
  /* 3: Copies the files and folders of directory inside the volume ("\" for
   * its root) into the local folder localDir (created when missing),
   * replacing files of the same name. Entries whose name cannot be a local
   * name, or whose data is damaged (chains out of range, looping or shared
   * with another entry), are left out. Returns 0 when everything was copied;
   * 1 for a bad handle, 2 for a directory not found, 3 when some entry was
   * left out or could not be written. */
  int32_t (*ExportTree)(VelkVolume volume, const char* directory, const char* localDir);
  /* 4: Fills the FAT type code (0 FAT12, 1 FAT16, 2 FAT32), the volume size
   * in bytes (sectors times sector size, capped at 0xFFFFFFFF) and text (260
   * bytes: the volume label, cut on a character boundary); any of the three
   * may be null. Returns 0, or 1 for a bad handle (nothing filled). */
  int32_t (*GetVolumeInfo)(VelkVolume volume, int32_t* type, uint32_t* size, char* text);
} FSOpExFun;

#ifdef __cplusplus
}
#endif

#endif
