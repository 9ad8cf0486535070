/* How a simulated device is reached: one Unix sequenced-packet socket per
 * device in the simulator folder, or a loopback TCP port the device's entry
 * there names (wire/sim_entry.h). Every bulk transfer is one message that
 * starts with this 8-byte header, and the device closes the connection when
 * it leaves the bus. On TCP the host first sends the device's secret, and
 * messages follow each other on the stream: 'O' and 'D' carry as many
 * payload bytes as their length says, 'A' carries none (wire/sim_channel.h).
 *   host -> device  'O' + payload                  bulk-out transfer
 *   device -> host  'A', result, length accepted   answer to each 'O'
 *   device -> host  'D', result, length + payload  bulk-in transfer
 * A device puts its bulk-in transfers on the wire as soon as it has them
 * (the data and status phases that follow a command), the way a device
 * fills its endpoint buffer; a host receive takes the next one. A device
 * that has stopped answering sends nothing, and the host times out.
 * This is the link's wire format, shared by the simulator
 * (sim/sim_server.cpp) and the transport's link over it
 * (components/eZub/sim_link.cpp); plain C so both can use it.
 * Where the sockets are and what they are called: wire/sim_names.h. */
#ifndef VELK_WIRE_SIM_MESSAGES_H
#define VELK_WIRE_SIM_MESSAGES_H

#include <stdint.h>

#define VELK_SIM_HEADER_SIZE 8
#define VELK_SIM_MAX_PAYLOAD 65536u

#define VELK_SIM_OUT 'O'
#define VELK_SIM_ACK 'A'
#define VELK_SIM_DATA 'D'

#define VELK_SIM_RESULT_OK 0
#define VELK_SIM_RESULT_STALL 1

/* Header bytes: 0 kind, 1 result, 2-3 zero, 4-7 length (little-endian). */
static inline void VelkSimPutHeader(uint8_t* h, uint8_t kind, uint8_t result, uint32_t length) {
  h[0] = kind;
  h[1] = result;
  h[2] = 0;
  h[3] = 0;
  h[4] = (uint8_t)length;
  h[5] = (uint8_t)(length >> 8);
  h[6] = (uint8_t)(length >> 16);
  h[7] = (uint8_t)(length >> 24);
}

static inline uint32_t VelkSimHeaderLength(const uint8_t* h) {
  return (uint32_t)h[4] | (uint32_t)h[5] << 8 | (uint32_t)h[6] << 16 | (uint32_t)h[7] << 24;
}

#endif
