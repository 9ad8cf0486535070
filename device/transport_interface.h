/* The device transport interface, shared by the station and the eZub
 * component. The station reaches a burn-mode device only through this table,
 * by position; eZub fills it and dispatches on the kind of the device path
 * ("usb:" for a real device, "sim:" for a simulated one). */
#ifndef VELK_DEVICE_TRANSPORT_INTERFACE_H
#define VELK_DEVICE_TRANSPORT_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Transport error codes. They are negative so that they never collide with
 * the station's own positive result codes, which share one result value
 * with them. On failure the transport also leaves an errno value behind,
 * which the station reads as the platform's last-error code. */
#define ZUB_OK 0
#define ZUB_ERROR_INVALID (-1)   /* null handle address, null buffer, bad length */
#define ZUB_ERROR_PATH (-2)      /* device path of an unknown kind or malformed */
#define ZUB_ERROR_NOT_FOUND (-3) /* no device at that path */
#define ZUB_ERROR_ACCESS (-4)    /* the device may not be opened by this user */
#define ZUB_ERROR_BUSY (-5)      /* the device is held by someone else */
#define ZUB_ERROR_IO (-6)        /* the transfer failed */
#define ZUB_ERROR_TIMEOUT (-7)   /* the device did not answer in time */
#define ZUB_ERROR_NO_DEVICE (-8) /* the device went away */
#define ZUB_ERROR_STALL (-9)     /* the device refused the phase (endpoint halted) */
#define ZUB_ERROR_LENGTH (-10)   /* fewer or more bytes moved than asked for */
#define ZUB_ERROR_UNSUPPORTED (-11)

/* Path prefixes of the two device kinds. */
#define ZUB_PATH_USB "usb:"
#define ZUB_PATH_SIM "sim:"

/* Every entry takes the address of a handle variable first and returns 0 on
 * success or one of the error codes above. Calls on one handle never
 * overlap. */
typedef struct DeviceTransport {
  /* Opens the device at path and stores a non-null handle in *handle. */
  int32_t (*Zub_Open)(void** handle, const char* path);
  /* Closes the device and always sets *handle to null. */
  int32_t (*Zub_Close)(void** handle);
  /* Kept for the table's layout; always ZUB_ERROR_UNSUPPORTED. */
  int32_t (*Zub_Reserved)(void** handle);
  /* Sends length bytes; 0 only when all of them went out. *transferred gets
   * the count actually sent. */
  int32_t (*Zub_Send)(void** handle, const void* source, uint32_t length, uint32_t* transferred);
  /* Receives exactly length bytes; 0 only when all of them arrived.
   * *transferred gets the count actually received. */
  int32_t (*Zub_Recv)(void** handle, void* destination, uint32_t length, uint32_t* transferred);
  /* Opens the device at path exactly as Zub_Open does and closes it again,
   * writing to text (at most size bytes with its NUL) a line for each step
   * of the open, the failed one last. Returns what Zub_Open returned. For
   * the device check; null in a transport that has no such report. */
  int32_t (*Zub_DescribeOpen)(const char* path, char* text, uint32_t size);
} DeviceTransport;

#ifdef __cplusplus
}
#endif

#endif
