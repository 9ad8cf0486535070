/* FSOpFun: the interface of the FAT volume library Dskap, shared by the
 * station and the library. The station calls the entries by position. Paths
 * are narrow text in the station's code page; paths inside a volume take
 * "\" or "/" between folders. */
#ifndef VELK_IMAGE_FSOP_FUN_H
#define VELK_IMAGE_FSOP_FUN_H

#include "image/fs_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Access, sharing, disposition and attribute values OpenFile understands. */
#define VELK_ACCESS_READ 0x80000000u
#define VELK_SHARE_READ_WRITE 3u
#define VELK_OPEN_EXISTING 3u
#define VELK_ATTRIBUTE_NORMAL 0x80u
/* Seek origins. */
#define VELK_SEEK_BEGIN 0u
#define VELK_SEEK_CURRENT 1u
#define VELK_SEEK_END 2u
#define VELK_INVALID_POSITION 0xFFFFFFFFu

/* The security-attributes record OpenFile takes (12 bytes); not used. */
typedef struct VelkSecurityAttributes {
  uint32_t length;
  uint32_t descriptor;
  int32_t inherit;
} VelkSecurityAttributes;

typedef struct FSOpFun {
  /* 0: Opens the image file at path. Returns a handle, also for a missing
   * file or one holding no valid volume (FormatVolume can make one there);
   * 0 only for a missing or over-long path or when all handles are taken. */
  VelkVolume (*OpenVolume)(const char* path);
  /* 1: Writes an empty FAT volume of size bytes labelled label (at most 11
   * characters; null or empty gives "DIREROD") into the handle's file,
   * replacing the file whole. type 2 asks for FAT32; any other type takes
   * the type the size gives: FAT16 whenever the size allows one, FAT12 below
   * that, FAT32 above. Returns 0; 1 for a bad handle, 2 for a size or type
   * that cannot be formatted, 3 when the file cannot be written (the old
   * file is then untouched). */
  int32_t (*FormatVolume)(VelkVolume volume, int32_t type, uint32_t size, const char* label);
  /* 2: Opens the file at path inside the volume for reading. Only read
   * access and disposition 3 (open existing) are served. Returns a file
   * handle; VELK_INVALID_FILE when the volume holds no valid FAT, the file
   * is missing, is a folder, its cluster chain is damaged, or write access
   * or another disposition was asked for. */
  VelkFile (*OpenFile)(VelkVolume volume, const char* path, uint32_t access, uint32_t sharing,
                       const VelkSecurityAttributes* security, uint32_t disposition,
                       uint32_t attributes, uintptr_t templateFile);
  /* 3: Moves the file position by distance (and *high, when high is not
   * null, as the upper 32 bits of a signed 64-bit distance) from origin 0
   * start, 1 current, 2 end. Returns the low 32 bits of the new position and
   * stores the high ones in *high; VELK_INVALID_POSITION for a bad handle,
   * origin or a position before the start (the position is then kept). */
  uint32_t (*SeekFile)(VelkVolume volume, VelkFile file, int32_t distance, int32_t* high,
                       uint32_t origin);
  /* 4: Writing is not served: returns -1 and changes nothing. */
  int32_t (*WriteFile)(VelkVolume volume, VelkFile file, const void* buffer, uint32_t count);
  /* 5: Reads up to count bytes at the file position into buffer and moves
   * the position on. Returns the number of bytes read (0 at the end); -1 for
   * a bad handle or a damaged chain. */
  int32_t (*ReadFile)(VelkVolume volume, VelkFile file, void* buffer, uint32_t count);
  /* 6: The file's length in bytes; VELK_INVALID_POSITION for a bad handle. */
  uint32_t (*GetFileSize)(VelkVolume volume, VelkFile file);
  /* 7: Closes the file handle. Returns 0, or 1 for a bad handle. */
  int32_t (*CloseFile)(VelkVolume volume, VelkFile file);
  /* 8: Closes the volume and every file still open on it. Returns 0, or 1
   * for a bad handle. */
  int32_t (*CloseVolume)(VelkVolume volume);
} FSOpFun;

#ifdef __cplusplus
}
#endif

#endif
