// Writing and reading back a 1 MiB private area through eZub.so to a
// simulated device, against the floor: the same bytes copied through a Unix
// socket pair in 64 KiB messages, there and back.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "device/device_control.h"
#include "device/plugin_center.h"
#include "platform/paths.h"
#include "tests/device/devsim_process.h"
#include "wire/usb_protocol.h"

namespace {

constexpr std::size_t kArea = 1024 * 1024;
// With 65536-byte transfers the 1 MiB area splits into exactly 16, so the loops over kArea /
// kChunk leave no remainder.
constexpr std::size_t kChunk = velk::usb::kTransferSize;

void BM_EzubSimWriteReadBack(benchmark::State& state) {
  // Components are loaded from the program folder, so it is set before the plugin center is asked
  // for the transport.
  plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
  auto* transport = static_cast<const DeviceTransport*>(
      velk::RequestPluginInterface(velk::LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
  velk::test::DevSim sim;
  if (transport == nullptr || !sim.WaitFor("plugged velk0")) {
    state.SkipWithError("no transport or simulator");
    return;
  }
  void* handle = nullptr;
  if (transport->Zub_Open(&handle, sim.PathOf("velk0").c_str()) != 0) {
    state.SkipWithError("cannot open the simulated device");
    return;
  }
  std::vector<unsigned char> image(kArea);
  // The pattern is the low byte of i * 7, so byte 37 holds 259 - 256 = 3. It differs from the
  // zeros that back starts with.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<unsigned char>(i * 7);
  std::vector<unsigned char> back(kArea);
  for (auto _ : state) {
    for (std::size_t k = 0; k < kArea / kChunk; ++k) {
      // The position counts in steps of 512 bytes, 128 to a transfer: k = 1 writes at 128 and k =
      // 15 at 1920. The read below must use the same positions.
      if (velk::EZub_Dev_Write(transport, handle, static_cast<std::uint32_t>(128 * k),
                               image.data() + k * kChunk) != 0) {
        state.SkipWithError("write failed");
        break;
      }
    }
    for (std::size_t k = 0; k < kArea / kChunk; ++k) {
      if (velk::EZub_Dev_Read(transport, handle, static_cast<std::uint32_t>(128 * k),
                              back.data() + k * kChunk) != 0) {
        state.SkipWithError("read failed");
        break;
      }
    }
    benchmark::DoNotOptimize(back.data());
  }
  // Compared after the loop to keep the check out of the measured time; it sees what the last
  // iteration read.
  if (back != image) state.SkipWithError("read back differs");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kArea);
  transport->Zub_Close(&handle);
}
// Real time is used because much of the work happens in the simulator, whose CPU time this
// thread's clock does not count.
BENCHMARK(BM_EzubSimWriteReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

// One command's round trips without bulk data: what each command costs
// beyond moving its bytes.
void BM_EzubSimHandshake(benchmark::State& state) {
  plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
  auto* transport = static_cast<const DeviceTransport*>(
      velk::RequestPluginInterface(velk::LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
  velk::test::DevSim sim;
  void* handle = nullptr;
  // The order matters: the device is opened only once the simulator has reported it plugged.
  if (transport == nullptr || !sim.WaitFor("plugged velk0") ||
      transport->Zub_Open(&handle, sim.PathOf("velk0").c_str()) != 0) {
    state.SkipWithError("cannot open the simulated device");
    return;
  }
  unsigned char reply[32];
  for (auto _ : state) {
    if (velk::EZub_Dev_ShankeHand(transport, handle, reply) != 0) state.SkipWithError("failed");
  }
  transport->Zub_Close(&handle);
}
BENCHMARK(BM_EzubSimHandshake)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: a peer thread takes 1 MiB in 64 KiB messages and sends it back.
void BM_SocketPairCopy(benchmark::State& state) {
  int fds[2];
  // SOCK_SEQPACKET keeps message boundaries, so one recv takes one whole 64 KiB send and the peer
  // can treat any other count as the end.
  if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) {
    state.SkipWithError("socketpair failed");
    return;
  }
  // The peer mirrors the measured loop: it stores all 16 messages before sending the first one
  // back, so the two sides never both wait to send.
  std::thread peer([fd = fds[1]] {
    std::vector<unsigned char> store(kArea);
    for (;;) {
      for (std::size_t k = 0; k < kArea / kChunk; ++k) {
        if (recv(fd, store.data() + k * kChunk, kChunk, 0) != static_cast<ssize_t>(kChunk)) return;
      }
      for (std::size_t k = 0; k < kArea / kChunk; ++k) {
        if (send(fd, store.data() + k * kChunk, kChunk, 0) != static_cast<ssize_t>(kChunk)) return;
      }
    }
  });
  std::vector<unsigned char> image(kArea, 0x5A);
  std::vector<unsigned char> back(kArea);
  for (auto _ : state) {
    for (std::size_t k = 0; k < kArea / kChunk; ++k)
      send(fds[0], image.data() + k * kChunk, kChunk, 0);
    for (std::size_t k = 0; k < kArea / kChunk; ++k)
      recv(fds[0], back.data() + k * kChunk, kChunk, 0);
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kArea);
  // The shutdown makes the peer's blocked recv return 0, which ends its thread. Without it join
  // would wait forever, and fds[1] stays open until the peer has stopped using it.
  shutdown(fds[0], SHUT_RDWR);
  close(fds[0]);
  peer.join();
  close(fds[1]);
}
BENCHMARK(BM_SocketPairCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
