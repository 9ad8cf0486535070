/* Types shared by the two file-system library interfaces. */
#ifndef VELK_IMAGE_FS_TYPES_H
#define VELK_IMAGE_FS_TYPES_H

#include <stdint.h>

/* A volume handle: 0 is never a valid one. */
typedef uint32_t VelkVolume;
/* A file handle of FSOpFun: 0 and VELK_INVALID_FILE both mean failure. */
typedef uint32_t VelkFile;
#define VELK_INVALID_FILE ((VelkFile)0xFFFFFFFFu)

/* FAT type codes, as GetVolumeInfo reports them and FormatVolume takes them. */
#define VELK_FAT_TYPE_FAT12 0
#define VELK_FAT_TYPE_FAT16 1
#define VELK_FAT_TYPE_FAT32 2

/* Text sizes of the interfaces: 259 characters and a NUL. */
#define VELK_FS_TEXT_SIZE 260

#endif
