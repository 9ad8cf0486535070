// velk-usbvm-device: a burn-mode unit on a real USB stack. In the test
// guest, dummy_hcd joins a gadget controller to the guest's own host
// controller; this program makes a configfs gadget with one FunctionFS
// function (interface 08/06/50, bulk endpoints 0x81 and 0x02 of 512 bytes)
// and plays the device model behind its endpoints, with the wire rules of
// the strict test device: a refused phase halts its endpoint, and only the
// bulk-only reset (or a port reset) brings the device back to waiting for a
// command block. On that reset it gives up the answer it had queued for
// the host (FunctionFS takes the request back), as device firmware empties
// its endpoint; dummy_hcd may have taken the bytes already and hands them
// to the host's next read, as a device that keeps them would.
//
//   velk-usbvm-device [--serial TEXT] [--fault SPEC]... [--refuse-reset]
//                     [--vid HEX] [--pid HEX]
//
// Plugs the unit at once; SIGTERM or SIGINT unplugs it and ends. A device
// that vanishes (fault "vanish") unplugs itself and waits to be ended.
// Each thing the host does to it is a line on standard output ("plugged",
// "bulk-only reset", "port reset", "vanished", "unplugged").
#include <fcntl.h>
#include <linux/usb/ch9.h>
#include <linux/usb/functionfs.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/device_model.h"
#include "sim/private_area.h"
#include "tests/device/strict_usb_device.h"
#include "wire/usb_protocol.h"

namespace {

using velk::test::StrictUsbDevice;

constexpr char kGadget[] = "/sys/kernel/config/usb_gadget/velk";
constexpr char kFunctionFs[] = "/run/velk-ffs";
constexpr char kController[] = "dummy_udc.0";
// Longer than any answer of the model.
constexpr std::size_t kAnswerRoom = velk::usb::kTransferSize + 1024;

std::atomic<bool> stopping{false};

void OnStop(int) { stopping = true; }
void OnWake(int) {}

void Say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// With VELKSN_USBVM_TRACE set, every bulk transfer is a line too.
void Trace(const char* what, std::size_t bytes, ssize_t done) {
  static const bool on = std::getenv("VELKSN_USBVM_TRACE") != nullptr;
  if (!on) return;
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::printf(
      "%s %zu: %zd%s at %lld us\n", what, bytes, done, done < 0 ? std::strerror(errno) : "",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
  std::fflush(stdout);
}

bool WriteFile(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// The descriptors FunctionFS takes: full and high speed, one interface
// with a bulk-in and a bulk-out endpoint each.
struct __attribute__((packed)) Endpoints {
  usb_interface_descriptor interface;
  usb_endpoint_descriptor_no_audio in;
  usb_endpoint_descriptor_no_audio out;
};

Endpoints EndpointsOf(std::uint16_t packet) {
  Endpoints e{};
  e.interface.bLength = sizeof e.interface;
  e.interface.bDescriptorType = USB_DT_INTERFACE;
  e.interface.bNumEndpoints = 2;
  e.interface.bInterfaceClass = USB_CLASS_MASS_STORAGE;
  e.interface.bInterfaceSubClass = 0x06;  // SCSI transparent
  e.interface.bInterfaceProtocol = 0x50;  // bulk-only
  e.interface.iInterface = 1;
  for (usb_endpoint_descriptor_no_audio* ep : {&e.in, &e.out}) {
    ep->bLength = sizeof *ep;
    ep->bDescriptorType = USB_DT_ENDPOINT;
    ep->bmAttributes = USB_ENDPOINT_XFER_BULK;
    ep->wMaxPacketSize = packet;
  }
  e.in.bEndpointAddress = 1 | USB_DIR_IN;
  e.out.bEndpointAddress = 2 | USB_DIR_OUT;
  return e;
}

bool WriteDescriptors(int ep0) {
  struct __attribute__((packed)) {
    usb_functionfs_descs_head_v2 head;
    std::uint32_t fsCount;
    std::uint32_t hsCount;
    Endpoints fs;
    Endpoints hs;
  } descriptors{};
  descriptors.head.magic = FUNCTIONFS_DESCRIPTORS_MAGIC_V2;
  descriptors.head.length = sizeof descriptors;
  descriptors.head.flags = FUNCTIONFS_HAS_FS_DESC | FUNCTIONFS_HAS_HS_DESC;
  descriptors.fsCount = 3;
  descriptors.hsCount = 3;
  descriptors.fs = EndpointsOf(64);
  descriptors.hs = EndpointsOf(StrictUsbDevice::kMaxPacket);
  struct __attribute__((packed)) {
    usb_functionfs_strings_head head;
    std::uint16_t language;
    char text[sizeof "burn mode"];
  } strings{};
  strings.head.magic = FUNCTIONFS_STRINGS_MAGIC;
  strings.head.length = sizeof strings;
  strings.head.str_count = 1;
  strings.head.lang_count = 1;
  strings.language = 0x0409;
  std::memcpy(strings.text, "burn mode", sizeof strings.text);
  return write(ep0, &descriptors, sizeof descriptors) == sizeof descriptors &&
         write(ep0, &strings, sizeof strings) == sizeof strings;
}

bool MakeGadget(const std::string& vid, const std::string& pid, const std::string& serial) {
  const std::string g = kGadget;
  for (const std::string& dir : {g, g + "/strings/0x409", g + "/configs/c.1",
                                 g + "/configs/c.1/strings/0x409", g + "/functions/ffs.velk"}) {
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  const bool ok = WriteFile(g + "/idVendor", "0x" + vid) &&
                  WriteFile(g + "/idProduct", "0x" + pid) &&
                  WriteFile(g + "/bcdDevice", "0x0100") && WriteFile(g + "/bcdUSB", "0x0200") &&
                  WriteFile(g + "/strings/0x409/manufacturer", "VelkSN test") &&
                  WriteFile(g + "/strings/0x409/product", "burn-mode unit") &&
                  WriteFile(g + "/strings/0x409/serialnumber", serial) &&
                  WriteFile(g + "/configs/c.1/strings/0x409/configuration", "burn");
  if (!ok) return false;
  const std::string link = g + "/configs/c.1/ffs.velk";
  if (symlink((g + "/functions/ffs.velk").c_str(), link.c_str()) != 0 && errno != EEXIST) {
    return false;
  }
  mkdir(kFunctionFs, 0755);
  return mount("velk", kFunctionFs, "functionfs", 0, nullptr) == 0 || errno == EBUSY;
}

void RemoveGadget() {
  const std::string g = kGadget;
  unlink((g + "/configs/c.1/ffs.velk").c_str());
  umount(kFunctionFs);
  for (const std::string& dir : {g + "/configs/c.1/strings/0x409", g + "/configs/c.1",
                                 g + "/functions/ffs.velk", g + "/strings/0x409", g}) {
    rmdir(dir.c_str());
  }
}

// The unit: its model behind the strict wire rules, the endpoint files,
// and the thread that moves the bulk data.
class Unit {
 public:
  Unit(std::vector<velk::sim::Fault> faults, bool refusesReset)
      : area_(1024 * 1024),
        model_(area_, std::move(faults)),
        device_(model_, {}),
        refusesReset_(refusesReset) {}

  bool Open() {
    ep0_ = open((std::string(kFunctionFs) + "/ep0").c_str(), O_RDWR | O_CLOEXEC);
    if (ep0_ < 0 || !WriteDescriptors(ep0_)) return false;
    in_ = open((std::string(kFunctionFs) + "/ep1").c_str(), O_RDWR | O_CLOEXEC);
    out_ = open((std::string(kFunctionFs) + "/ep2").c_str(), O_RDWR | O_CLOEXEC);
    return in_ >= 0 && out_ >= 0;
  }

  void Start() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    worker_ = std::thread([this] { Bulk(); });
    pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);
  }

  // Serves endpoint 0 until stopped.
  void Control() {
    usb_functionfs_event events[4];
    while (!stopping) {
      const ssize_t n = read(ep0_, events, sizeof events);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;
      }
      for (ssize_t i = 0; i < n / static_cast<ssize_t>(sizeof events[0]); ++i) Event(events[i]);
    }
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ended_ = true;
    }
    changed_.notify_all();
    while (worker_.joinable()) {
      pthread_kill(worker_.native_handle(), SIGUSR1);
      std::unique_lock<std::mutex> lock(mutex_);
      if (changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return workerDone_; })) {
        lock.unlock();
        worker_.join();
      }
    }
    for (int fd : {in_, out_, ep0_}) {
      if (fd >= 0) close(fd);
    }
  }

 private:
  void Event(const usb_functionfs_event& e) {
    switch (e.type) {
      case FUNCTIONFS_ENABLE: {
        std::lock_guard<std::mutex> lock(mutex_);
        if (enabledOnce_) {
          // Enabled again: the host reset the port, or the unit was
          // plugged in again.
          device_.PortReset();
          ++generation_;
          Say("port reset");
        }
        enabledOnce_ = enabled_ = true;
        changed_.notify_all();
        break;
      }
      case FUNCTIONFS_DISABLE: {
        std::lock_guard<std::mutex> lock(mutex_);
        enabled_ = false;
        ++generation_;
        changed_.notify_all();
        break;
      }
      case FUNCTIONFS_SETUP:
        Setup(e.u.setup);
        break;
      default:
        break;
    }
    if (e.type == FUNCTIONFS_DISABLE) Interrupt();
  }

  void Setup(const usb_ctrlrequest& request) {
    const bool in = (request.bRequestType & USB_DIR_IN) != 0;
    bool silent = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      silent = device_.silent() || device_.gone();
    }
    if (silent) return;  // a device that answers nothing answers no request either
    if (request.bRequestType == 0x21 && request.bRequest == 0xFF && !refusesReset_) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        // The host clears both halts right after the reset (that request
        // never reaches a gadget function: the controller answers it).
        device_.BulkOnlyReset();
        device_.ClearHalt(StrictUsbDevice::kEndpointIn);
        device_.ClearHalt(StrictUsbDevice::kEndpointOut);
        ++generation_;
      }
      changed_.notify_all();
      Trace("reset", 0, 0);
      Interrupt();
      ioctl(in_, FUNCTIONFS_FIFO_FLUSH);
      if (read(ep0_, nullptr, 0) == 0) Say("bulk-only reset");
      return;
    }
    if (request.bRequestType == 0xA1 && request.bRequest == 0xFE) {
      Say("get max lun");
      const std::uint8_t maxLun = 0;
      if (write(ep0_, &maxLun, 1) != 1) Say("get max lun: not answered");
      return;
    }
    // Anything else is refused: a transfer in the wrong direction stalls
    // endpoint 0.
    if (in) {
      if (read(ep0_, nullptr, 0) < 0) return;
    } else if (write(ep0_, nullptr, 0) < 0) {
      return;
    }
  }

  // Makes the bulk thread give up the transfer it waits in (FunctionFS
  // dequeues it) until it has seen the change.
  void Interrupt() {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (seen_ == generation_ || waiting_ || workerDone_) return;
      }
      pthread_kill(worker_.native_handle(), SIGUSR1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void Halt(int fd) {
    std::uint8_t byte = 0;
    // FunctionFS halts an endpoint on a transfer in its wrong direction.
    if (fd == in_) {
      if (read(fd, &byte, 1) < 0) return;
    } else if (write(fd, &byte, 1) < 0) {
      return;
    }
  }

  void Vanish() {
    Say("vanished");
    WriteFile(std::string(kGadget) + "/UDC", "\n");
  }

  // Moves the bulk data: hands out what the device has for the host, else
  // takes the next transfer from it, packet-exact so that transfers never
  // run into each other.
  void Bulk() {
    std::vector<std::uint8_t> buffer(kAnswerRoom);
    std::size_t dataOutLeft = 0;  // of the data phase under way
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex_);
      waiting_ = true;
      changed_.wait(lock, [this] { return ended_ || enabled_; });
      waiting_ = false;
      seen_ = generation_;
      if (ended_) break;
      const unsigned generation = generation_;
      if (device_.gone()) {
        lock.unlock();
        WaitForChange(generation);
        continue;
      }
      StrictUsbDevice::Result r = device_.In(buffer.data(), buffer.size());
      if (r.kind == StrictUsbDevice::Result::kGone) {
        lock.unlock();
        Vanish();
        continue;
      }
      if (r.kind == StrictUsbDevice::Result::kStall) {
        lock.unlock();
        Halt(in_);
        WaitForChange(generation);
        continue;
      }
      if (r.actual > 0) {
        lock.unlock();
        // Interrupted by a reset, or taken: either way the loop goes on.
        Trace("in", r.actual, write(in_, buffer.data(), r.actual));
        continue;
      }
      if (device_.silent()) {
        lock.unlock();
        WaitForChange(generation);
        continue;
      }
      if (generation != started_) {
        started_ = generation;
        dataOutLeft = 0;
      }
      const std::size_t ask = dataOutLeft > 0 ? std::min(dataOutLeft, buffer.size())
                                              : std::size_t{StrictUsbDevice::kMaxPacket};
      lock.unlock();
      const ssize_t got = read(out_, buffer.data(), ask);
      Trace("out", ask, got);
      if (got < 0) continue;  // a reset, or the function went down
      lock.lock();
      if (generation_ != generation) continue;
      velk::usb::DecodedCommand command;
      const bool commandBlock = dataOutLeft == 0;
      r = device_.Out(buffer.data(), static_cast<std::size_t>(got));
      if (commandBlock && r.kind == StrictUsbDevice::Result::kDone &&
          velk::usb::DecodeCommandBlock(buffer.data(), static_cast<std::size_t>(got), command) &&
          !velk::usb::DataPhaseIn(command.command)) {
        dataOutLeft = command.dataLength;
        if (dataOutLeft > 0 && RefusesDataOut()) {
          lock.unlock();
          RefuseDataOut(generation, dataOutLeft, buffer);
          dataOutLeft = 0;
          continue;
        }
      } else if (!commandBlock) {
        dataOutLeft -= std::min(dataOutLeft, static_cast<std::size_t>(got));
      }
      lock.unlock();
      if (r.kind == StrictUsbDevice::Result::kGone) {
        Vanish();
      } else if (r.kind == StrictUsbDevice::Result::kStall) {
        if (commandBlock) Say("refused command block");
        Halt(out_);
        if (commandBlock) Halt(in_);
        dataOutLeft = 0;
      }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    workerDone_ = true;
    changed_.notify_all();
  }

  // True when the faults refuse the data-out phase just announced.
  bool RefusesDataOut() const {
    const velk::sim::Fault* f = model_.PlannedFault(velk::sim::Phase::kData);
    return f != nullptr &&
           (f->kind == velk::sim::FaultKind::kStall || f->kind == velk::sim::FaultKind::kSilent ||
            f->kind == velk::sim::FaultKind::kVanish);
  }

  // Refuses a data-out phase as hardware does, while the host's transfer is
  // under way: a unit that leaves takes half of the data first, the others
  // none. The model then decides on stand-in bytes (it refuses them
  // whatever they are), and the endpoint halts, or the unit goes quiet or
  // leaves.
  void RefuseDataOut(unsigned generation, std::size_t length, std::vector<std::uint8_t>& buffer) {
    const velk::sim::Fault* f = model_.PlannedFault(velk::sim::Phase::kData);
    if (f != nullptr && f->kind == velk::sim::FaultKind::kVanish) {
      const std::size_t half =
          length / 2 / StrictUsbDevice::kMaxPacket * StrictUsbDevice::kMaxPacket;
      Trace("out", half, half > 0 ? read(out_, buffer.data(), half) : 0);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (generation_ != generation) return;
    std::fill(buffer.begin(), buffer.end(), 0);
    const StrictUsbDevice::Result r = device_.Out(buffer.data(), std::min(length, buffer.size()));
    lock.unlock();
    if (r.kind == StrictUsbDevice::Result::kGone) {
      Vanish();
    } else if (r.kind == StrictUsbDevice::Result::kStall) {
      Halt(out_);
      // The failed status block it owes is not queued: dummy_hcd cannot
      // take a queued answer back, and would hand it to the first command
      // after the reset that the host recovers with.
      WaitForChange(generation);
    }
  }

  // Waits for a reset (or the end) before the bulk thread goes on.
  void WaitForChange(unsigned generation) {
    std::unique_lock<std::mutex> lock(mutex_);
    waiting_ = true;
    changed_.wait(lock, [this, generation] { return ended_ || generation_ != generation; });
    waiting_ = false;
  }

  velk::sim::MemoryArea area_;
  velk::sim::DeviceModel model_;
  StrictUsbDevice device_;
  bool refusesReset_;
  int ep0_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool enabled_ = false;
  bool enabledOnce_ = false;
  bool ended_ = false;
  bool workerDone_ = false;
  bool waiting_ = false;     // the bulk thread waits for a change, in no transfer
  unsigned generation_ = 0;  // counts resets and the function going down
  unsigned seen_ = 0;        // the generation the bulk thread last saw
  unsigned started_ = 0;     // the generation the data-out count belongs to
  std::thread worker_;
};

int Usage(const char* why) {
  std::fprintf(stderr, "velk-usbvm-device: %s\n%s", why,
               "usage: velk-usbvm-device [--serial TEXT] [--fault SPEC]... [--refuse-reset]\n"
               "                         [--vid HEX] [--pid HEX]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string serial = "VELKVM0001";
  std::string vid = "f055";
  std::string pid = "5e1f";
  std::vector<velk::sim::Fault> faults;
  bool refusesReset = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--refuse-reset") {
      refusesReset = true;
      continue;
    }
    if (value == nullptr) return Usage(("missing value after " + arg).c_str());
    ++i;
    if (arg == "--serial") {
      serial = value;
    } else if (arg == "--vid") {
      vid = value;
    } else if (arg == "--pid") {
      pid = value;
    } else if (arg == "--fault") {
      velk::sim::Fault fault;
      if (!velk::sim::ParseFault(value, fault)) return Usage(("unknown fault: " + arg).c_str());
      faults.push_back(fault);
    } else {
      return Usage(("unknown option " + arg).c_str());
    }
  }
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  struct sigaction wake {};
  wake.sa_handler = OnWake;  // no SA_RESTART: a waiting transfer returns EINTR
  sigaction(SIGUSR1, &wake, nullptr);

  if (!MakeGadget(vid, pid, serial)) {
    std::perror("velk-usbvm-device: gadget");
    RemoveGadget();
    return 1;
  }
  Unit unit(std::move(faults), refusesReset);
  if (!unit.Open()) {
    std::perror("velk-usbvm-device: functionfs");
    RemoveGadget();
    return 1;
  }
  unit.Start();
  if (!WriteFile(std::string(kGadget) + "/UDC", kController)) {
    std::perror("velk-usbvm-device: plug");
  } else {
    Say("plugged");
  }
  unit.Control();
  WriteFile(std::string(kGadget) + "/UDC", "\n");
  Say("unplugged");
  unit.Stop();
  RemoveGadget();
  return 0;
}
