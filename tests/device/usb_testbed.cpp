/*
 * Plays one or more USB devices to libusb and libudev through umockdev: text records fill the fake
 * /sys, and each served device has an ioctl handler with a State of its own. Handle takes that
 * State's mutex and passes a usbfs request on. A submitted URB goes through the strict device into
 * File, which queues it as done or waiting; Reap hands out done URBs, after Ripen has finished
 * slow ones that are due, and Discard ends waiting ones. Claims and driver changes work on flags
 * apart from the transfers. The test's switches take the same mutex, so they never change a State
 * in mid-request.
 */
#include "usb_testbed.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#include "device/device_notice.h"
#include "sim/private_area.h"

namespace velk::test {

namespace {

// Device, configuration, interface (mass storage, bulk-only) and two bulk
// endpoints of 512 bytes (StrictUsbDevice::kMaxPacket): 0x81 in, 0x02 out. Vendor and product are
// made up.
constexpr unsigned char kDescriptors[] = {
    0x12, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x40, 0x55,
    0xF0, 0x1F, 0x5E, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,  // device
    0x09, 0x02, 0x20, 0x00, 0x01, 0x01, 0x00, 0x80, 0x32,  // configuration
    0x09, 0x04, 0x00, 0x00, 0x02, 0x08, 0x06, 0x50, 0x00,  // interface
    0x07, 0x05, 0x81, 0x02, 0x00, 0x02, 0x00,              // bulk in
    0x07, 0x05, 0x02, 0x02, 0x00, 0x02, 0x00,              // bulk out
};

// Two lowercase digits per byte, high half first and without separators, as umockdev's H: records
// want them: 0x5E gives "5e".
std::string Hex(const unsigned char* p, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    s += digits[p[i] >> 4];
    s += digits[p[i] & 15];
  }
  return s;
}

// Builds umockdev's record format: P: is the path below /sys, N: the node below /dev, E: a udev
// property, A: a sysfs attribute, H: a binary attribute in hex. Address 2 gives the node
// bus/usb/001/002 but the sysfs name 1-2, without padding. The doubled backslash writes a literal
// \n into an attribute's value, since a real line break would end the record.
std::string Description(int address, bool marked, const std::string& serial) {
  char node[32];
  std::snprintf(node, sizeof node, "bus/usb/001/%03d", address);
  std::string text = "P: /devices/pci0000:00/usb1/1-" + std::to_string(address) + "\n";
  text += std::string("N: ") + node + "\n";
  text += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
  text += std::string("E: DEVNAME=/dev/") + node + "\n";
  text += "E: BUSNUM=001\nE: DEVNUM=" + std::to_string(address) + "\n";
  // Vendor, product and release in hex without leading zeros. They have to agree with the
  // little-endian bytes in kDescriptors (55 F0, 1F 5E, 00 01) and with the idVendor and idProduct
  // attributes below.
  text += "E: PRODUCT=f055/5e1f/100\n";
  if (marked) text += std::string("E: ") + kDeviceClassProperty + "=" + kDeviceClassText + "\n";
  text += "A: busnum=1\\n\nA: devnum=" + std::to_string(address) + "\\n\n";
  text += "A: idVendor=f055\\n\nA: idProduct=5e1f\\n\n";
  // Without a serial number the attribute is missing altogether, not present and empty.
  if (!serial.empty()) text += "A: serial=" + serial + "\\n\n";
  text += "A: bConfigurationValue=1\\n\nA: speed=480\\n\n";
  text += "H: descriptors=" + Hex(kDescriptors, sizeof kDescriptors) + "\n";
  return text;
}

// The mass-storage driver a kernel binds to a bulk-only interface.
constexpr char kStorageDriver[] = "usb-storage";

}  // namespace

// One URB the device holds: submitted and not yet reaped.
struct Urb {
  // Both pointers are references this entry owns until State::Release drops them; copying an Urb
  // between the queues takes no new reference.
  UMockdevIoctlData* urb = nullptr;
  UMockdevIoctlData* buffer = nullptr;
  bool timed = false;  // waits for a slow answer, due at due
  std::chrono::steady_clock::time_point due{};
};

struct UsbTestbed::State {
  // Set only in the main device's State. Those in others_ leave it null and are attached to the
  // main one's test bed.
  UMockdevTestbed* testbed = nullptr;
  UMockdevIoctlBase* handler = nullptr;
  // The model is built on the area and the device on the model, so this order of members matters:
  // destruction runs backwards and takes the device down first.
  sim::MemoryArea area{1024 * 1024};
  std::unique_ptr<sim::DeviceModel> model;
  std::unique_ptr<StrictUsbDevice> device;
  std::mutex mutex;
  std::deque<Urb> done;     // completed, waiting to be reaped
  // An untimed entry leaves only through Discard; a timed one also through Ripen once it is due.
  std::deque<Urb> waiting;  // not answered (yet)
  bool shortReads = false;
  bool refusesBulkOnlyReset = false;
  bool storageDriverLoaded = false;  // binds to the interface whenever it is free
  bool storageBound = false;
  // Never true together with storageBound: each step that sets one makes sure the other is false.
  bool claimed = false;
  bool heldElsewhere = false;  // another program has claimed the interface
  // Counts real changes only: a disconnect that finds no driver bound adds nothing.
  int detaches = 0;
  int attaches = 0;

  // Copes with a URB whose buffer was never resolved, as when Submit finds the device gone.
  // Clearing the entry makes a second call harmless.
  static void Release(Urb& u) {
    if (u.buffer != nullptr) umockdev_ioctl_data_unref(u.buffer);
    if (u.urb != nullptr) umockdev_ioctl_data_unref(u.urb);
    u = Urb{};
  }

  static usbdevfs_urb* Of(const Urb& u) { return reinterpret_cast<usbdevfs_urb*>(u.urb->data); }

  // Files a URB by what the device made of it.
  void File(Urb u, const StrictUsbDevice::Result& r) {
    usbdevfs_urb* urb = Of(u);
    std::size_t actual = r.actual;
    // Only reads that moved something are shortened: 512 becomes 511, 0 stays 0, and writes and
    // control transfers on endpoint 0 keep their count.
    if (shortReads && (urb->endpoint & 0x80) != 0 && actual > 0) --actual;
    // Stored before the outcome is looked at, so that a URB left waiting already carries the
    // partial count it returns with if it is discarded.
    urb->actual_length = static_cast<int>(actual);
    switch (r.kind) {
      case StrictUsbDevice::Result::kDone:
        urb->status = 0;
        break;
      case StrictUsbDevice::Result::kStall:
        // A transfer's failure travels in the URB as a negative errno, as usbfs reports it; the
        // submit request itself still succeeds.
        urb->status = -EPIPE;
        break;
      case StrictUsbDevice::Result::kOverflow:
        urb->status = -EOVERFLOW;
        break;
      case StrictUsbDevice::Result::kGone:
        urb->status = -ENODEV;
        break;
      case StrictUsbDevice::Result::kWait:
        // A delay of 0 means that no answer is coming, so due is then ignored. With 200 the URB
        // ripens at the first reap 200 ms or more from now.
        u.timed = r.delayMs != 0;
        u.due = std::chrono::steady_clock::now() + std::chrono::milliseconds(r.delayMs);
        waiting.push_back(u);
        return;
    }
    done.push_back(u);
  }

  // A control transfer on endpoint 0: the 8-byte setup packet leads the
  // buffer. Only bulk-only transport's reset request is known.
  StrictUsbDevice::Result Control(const Urb& u) {
    using Result = StrictUsbDevice::Result;
    if (device->gone()) return {Result::kGone};
    if (device->silent()) return {Result::kWait};
    const auto* setup = reinterpret_cast<const unsigned char*>(u.buffer->data);
    // The length is tested first so that the setup bytes are read only when all 8 are there. 0x21
    // is a class request from host to interface, 0xFF the reset itself; anything else stalls.
    if (Of(u)->buffer_length < 8 || setup[0] != 0x21 || setup[1] != 0xFF || refusesBulkOnlyReset) {
      return {Result::kStall};
    }
    device->BulkOnlyReset();
    return {Result::kDone};
  }

  void Submit(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    Urb u;
    u.urb = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
    usbdevfs_urb* urb = Of(u);
    // A device that is already gone fails the submit itself, before the buffer is resolved, and
    // nothing is queued. One that goes during the transfer is reported through the URB's status
    // instead.
    if (device->gone()) {
      Release(u);
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return;
    }
    u.buffer = umockdev_ioctl_data_resolve(u.urb, offsetof(usbdevfs_urb, buffer),
                                           static_cast<gsize>(urb->buffer_length), nullptr);
    const auto size = static_cast<std::size_t>(urb->buffer_length);
    auto* bytes = reinterpret_cast<std::uint8_t*>(u.buffer->data);
    // Control comes first because endpoint 0 lacks the direction bit and would otherwise be taken
    // for a bulk write. Of the bulk endpoints, 0x81 has the bit and goes to In, 0x02 goes to Out.
    if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
      File(u, Control(u));
    } else if ((urb->endpoint & 0x80) != 0) {
      File(u, device->In(bytes, size));
    } else {
      File(u, device->Out(bytes, size));
    }
    umockdev_ioctl_client_complete(client, 0, 0);
  }

  // Slow answers whose time has come complete their URBs.
  void Ripen() {
    const auto now = std::chrono::steady_clock::now();
    for (auto it = waiting.begin(); it != waiting.end();) {
      // An answer due exactly now counts as ripe. Nothing but a reap calls this, so a slow answer
      // completes when the host next asks, not at the moment it falls due.
      if (!it->timed || it->due > now) {
        ++it;
        continue;
      }
      Urb u = *it;
      it = waiting.erase(it);
      u.timed = false;
      auto* bytes = reinterpret_cast<std::uint8_t*>(u.buffer->data);
      File(u, device->In(bytes, static_cast<std::size_t>(Of(u)->buffer_length), true));
    }
  }

  // Serves the blocking and the non-blocking request alike: with nothing done, both return EAGAIN
  // at once. URBs completed before the device went away are still handed out, and ENODEV follows
  // only when none are left.
  void Reap(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    Ripen();
    if (done.empty()) {
      umockdev_ioctl_client_complete(client, -1, device->gone() ? ENODEV : EAGAIN);
      return;
    }
    Urb u = done.front();
    done.pop_front();
    UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof(gpointer), nullptr);
    // The caller gets back the address of its own usbdevfs_urb, by which it recognizes the
    // transfer.
    umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
    umockdev_ioctl_client_complete(client, 0, 0);
    umockdev_ioctl_data_unref(slot);
    Release(u);
  }

  // libusb's timeout: the URB comes back with -ENOENT at the next reap,
  // with what it moved so far. A slow answer it gave up on still comes.
  void Discard(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    // The argument of this request is the URB's address in the test program, so it is compared
    // with the address each waiting URB was resolved from.
    const auto address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(arg->data));
    for (auto it = waiting.begin(); it != waiting.end(); ++it) {
      if (it->urb->client_addr == address) {
        Of(*it)->status = -ENOENT;
        if (it->timed) device->AnswerLate();
        // Copied to done before the erase destroys the entry. The loop has to end here, as the
        // erase invalidates its iterator.
        done.push_back(*it);
        waiting.erase(it);
        umockdev_ioctl_client_complete(client, 0, 0);
        return;
      }
    }
    // A URB that is already done ends up here too: it can't be discarded any more and comes back
    // at a reap with its real result.
    umockdev_ioctl_client_complete(client, -1, EINVAL);
  }

  void ClearHalt(UMockdevIoctlClient* client, UMockdevIoctlData* arg) {
    UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(unsigned int), nullptr);
    const unsigned endpoint = *reinterpret_cast<unsigned int*>(d->data);
    umockdev_ioctl_data_unref(d);
    if (device->gone()) {
      umockdev_ioctl_client_complete(client, -1, ENODEV);
      return;
    }
    device->ClearHalt(endpoint);
    umockdev_ioctl_client_complete(client, 0, 0);
  }

  // Who holds the interface: a kernel driver (storageBound), the test
  // program (claimed), or nobody. Detaching and attaching the driver go
  // through usbfs as they do on a real machine.
  void Driver(UMockdevIoctlClient* client, unsigned long request, UMockdevIoctlData* arg) {
    // Each branch only sets error and the flags; the single completion at the end turns a nonzero
    // error into -1 with that errno.
    int error = 0;
    if (device->gone()) {
      error = ENODEV;
    } else if (heldElsewhere &&
               (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_DISCONNECT_CLAIM)) {
      error = EBUSY;  // another program's claim is never taken over
    } else if (request == USBDEVFS_CLAIMINTERFACE) {
      // A plain claim never pushes the kernel driver out; the caller has to detach it first or use
      // the combined request below.
      if (storageBound) error = EBUSY;
      claimed = !storageBound;
    } else if (request == USBDEVFS_RELEASEINTERFACE) {
      // Releasing leaves the interface free. The storage driver comes back only with an explicit
      // USBDEVFS_CONNECT.
      claimed = false;
    } else if (request == USBDEVFS_GETDRIVER) {
      UMockdevIoctlData* d =
          umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_getdriver), nullptr);
      auto* query = reinterpret_cast<usbdevfs_getdriver*>(d->data);
      // As in usbfs, a claim by a program shows up as a driver named "usbfs", and ENODATA means
      // that nobody holds the interface.
      if (storageBound) {
        std::snprintf(query->driver, sizeof query->driver, "%s", kStorageDriver);
      } else if (claimed || heldElsewhere) {
        std::snprintf(query->driver, sizeof query->driver, "usbfs");
      } else {
        error = ENODATA;
      }
      umockdev_ioctl_data_unref(d);
    } else if (request == USBDEVFS_DISCONNECT_CLAIM) {
      UMockdevIoctlData* d =
          umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_disconnect_claim), nullptr);
      const auto* ask = reinterpret_cast<const usbdevfs_disconnect_claim*>(d->data);
      // The caller can name one driver that must not be detached. If that is the bound
      // "usb-storage", the request fails and changes nothing; with "usbfs" named, the storage
      // driver is detached and the interface claimed in one step.
      const bool spared = (ask->flags & USBDEVFS_DISCONNECT_CLAIM_EXCEPT_DRIVER) != 0 &&
                          storageBound && std::strcmp(ask->driver, kStorageDriver) == 0;
      if (spared) {
        error = EBUSY;
      } else {
        if (storageBound) ++detaches;
        storageBound = false;
        claimed = true;
      }
      umockdev_ioctl_data_unref(d);
    } else {  // USBDEVFS_IOCTL: connect or disconnect the kernel driver
      UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_ioctl), nullptr);
      const int code = reinterpret_cast<const usbdevfs_ioctl*>(d->data)->ioctl_code;
      umockdev_ioctl_data_unref(d);
      if (code == static_cast<int>(USBDEVFS_DISCONNECT)) {
        if (!storageBound) error = ENODATA;
        if (storageBound) ++detaches;
        storageBound = false;
      } else if (code == static_cast<int>(USBDEVFS_CONNECT)) {
        // Connecting succeeds without effect when the driver is not loaded or is already bound, so
        // attaches grows only on a real bind.
        if (claimed) {
          error = EBUSY;
        } else if (storageDriverLoaded && !storageBound) {
          storageBound = true;
          ++attaches;
        }
      } else {
        error = ENOTTY;
      }
    }
    umockdev_ioctl_client_complete(client, error != 0 ? -1 : 0, error);
  }

  // TRUE means the request has been completed here, FALSE leaves it to umockdev. The lock is held
  // for the whole request, and the mutex is not recursive, so the methods called from here must
  // not lock it again.
  gboolean Handle(UMockdevIoctlClient* client) {
    std::lock_guard<std::mutex> lock(mutex);
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
    switch (request) {
      case USBDEVFS_GET_CAPABILITIES: {
        UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof(guint32), nullptr);
        // Scatter-gather, continuation, no packet size limit, reap after
        // disconnect: a 64 KiB transfer goes as one URB.
        *reinterpret_cast<guint32*>(d->data) = 0x0F;
        umockdev_ioctl_client_complete(client, 0, 0);
        umockdev_ioctl_data_unref(d);
        return TRUE;
      }
      case USBDEVFS_CLEAR_HALT:
        ClearHalt(client, arg);
        return TRUE;
      case USBDEVFS_RESET:
      case USBDEVFS_RESETEP:
        // Only a port reset reaches the device; an endpoint reset is acknowledged and changes
        // nothing.
        if (request == USBDEVFS_RESET && !device->gone()) device->PortReset();
        umockdev_ioctl_client_complete(client, device->gone() ? -1 : 0,
                                       device->gone() ? ENODEV : 0);
        return TRUE;
      case USBDEVFS_CLAIMINTERFACE:
      case USBDEVFS_RELEASEINTERFACE:
      case USBDEVFS_GETDRIVER:
      case USBDEVFS_IOCTL:
      case USBDEVFS_DISCONNECT_CLAIM:
        Driver(client, request, arg);
        return TRUE;
      case USBDEVFS_SUBMITURB:
        Submit(client, arg);
        return TRUE;
      case USBDEVFS_REAPURB:
      case USBDEVFS_REAPURBNDELAY:
        Reap(client, arg);
        return TRUE;
      case USBDEVFS_DISCARDURB:
        Discard(client, arg);
        return TRUE;
      default:
        return FALSE;
    }
  }

  // The signal carries a bare State pointer, so a State must stay at its address while its handler
  // is in use. It lives on the heap, so moving its unique_ptr into others_ is no problem.
  static gboolean OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
    return static_cast<State*>(self)->Handle(client);
  }
};

// Looks for the library's name anywhere in the variable, so a full path or further preloaded
// libraries don't matter. An unset variable gives false.
bool UsbTestbed::Active() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

UsbTestbed::UsbTestbed(std::vector<sim::Fault> faults, std::vector<WireFault> wireFaults)
    : state_(std::make_unique<State>()) {
  state_->model = std::make_unique<sim::DeviceModel>(state_->area, std::move(faults));
  state_->device = std::make_unique<StrictUsbDevice>(*state_->model, std::move(wireFaults));
  state_->testbed = umockdev_testbed_new();
  state_->handler = umockdev_ioctl_base_new();
  g_signal_connect(state_->handler, "handle-ioctl", G_CALLBACK(&State::OnIoctl), state_.get());
  // The handler goes in before the device, so that an open right after the
  // device appears already meets it.
  umockdev_testbed_attach_ioctl(state_->testbed, "/dev/bus/usb/001/002", state_->handler, nullptr);
  sysPath_ = AddDevice(2, true);
}

// URBs submitted but never reaped still own their references and are released here. The States
// themselves are destroyed after this body, when the members go.
UsbTestbed::~UsbTestbed() {
  for (const std::unique_ptr<State>& other : others_) {
    for (Urb& u : other->done) State::Release(u);
    for (Urb& u : other->waiting) State::Release(u);
    g_object_unref(other->handler);
  }
  for (Urb& u : state_->done) State::Release(u);
  for (Urb& u : state_->waiting) State::Release(u);
  g_object_unref(state_->handler);
  g_object_unref(state_->testbed);
}

// The result is the P: path with "/sys" in front; the two have to be kept in step, as the other
// methods look the device up by it.
std::string UsbTestbed::AddDevice(int address, bool marked, const std::string& serial) {
  umockdev_testbed_add_from_string(state_->testbed, Description(address, marked, serial).c_str(),
                                   nullptr);
  return "/sys/devices/pci0000:00/usb1/1-" + std::to_string(address);
}

// Sets up a State as the constructor does, again with the handler attached before the device
// appears. The switches and counters of the public interface act on the main device only, not on
// this one.
std::string UsbTestbed::AddServedDevice(int address) {
  auto other = std::make_unique<State>();
  other->model = std::make_unique<sim::DeviceModel>(other->area, std::vector<sim::Fault>{});
  other->device = std::make_unique<StrictUsbDevice>(*other->model, std::vector<WireFault>{});
  other->handler = umockdev_ioctl_base_new();
  g_signal_connect(other->handler, "handle-ioctl", G_CALLBACK(&State::OnIoctl), other.get());
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", address);
  umockdev_testbed_attach_ioctl(state_->testbed, node, other->handler, nullptr);
  others_.push_back(std::move(other));
  return AddDevice(address, true);
}

void UsbTestbed::AddStorageInterface(const std::string& sysPath) {
  // A sysPath ending in /1-2 gives the interface name 1-2:1.0, that is configuration 1, interface
  // 0.
  const std::string name = sysPath.substr(sysPath.rfind('/') + 1) + ":1.0";
  // The P: record wants the path without "/sys", which sysPath must therefore start with. The
  // driver link climbs five levels from the interface's directory up to /sys, which fits the depth
  // of the paths AddDevice returns.
  const std::string text =
      "P: " + sysPath.substr(std::strlen("/sys")) + "/" + name +
      "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=" + kStorageDriver +
      "\nL: driver=../../../../../bus/usb/drivers/" + kStorageDriver + "\n";
  umockdev_testbed_add_from_string(state_->testbed, text.c_str(), nullptr);
}

void UsbTestbed::RemoveDevice(const std::string& sysPath) {
  umockdev_testbed_remove_device(state_->testbed, sysPath.c_str());
}

void UsbTestbed::Uevent(const std::string& sysPath, const char* action) {
  if (std::strcmp(action, "remove") == 0) {
    // udev broadcasts a removal with what the kernel says of the device and
    // what rules matching that added; a rule that matched the device's
    // sysfs attributes finds them gone, so the class mark is not among it.
    std::string properties;
    // A file that can't be opened leaves the properties empty, so send a removal while the device
    // is still in /sys, before RemoveDevice.
    if (FILE* f = std::fopen((sysPath + "/uevent").c_str(), "r")) {
      char line[512];
      while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, kDeviceClassProperty, std::strlen(kDeviceClassProperty)) != 0) {
          properties += line;
        }
      }
      std::fclose(f);
    }
    // The event takes its properties from this file. The change stays there, so a later event for
    // the same path lacks the mark as well.
    umockdev_testbed_set_attribute(state_->testbed, sysPath.c_str(), "uevent", properties.c_str());
  }
  umockdev_testbed_uevent(state_->testbed, sysPath.c_str(), action);
}

void UsbTestbed::KeepAnswersAcrossReset() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->device->KeepAnswersOnReset();
}

void UsbTestbed::ShortenReads() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Applies to URBs filed after this; those already done keep their length.
  state_->shortReads = true;
}

void UsbTestbed::BindStorageDriver() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->storageDriverLoaded = true;
  // If the test program already holds the interface, the driver is only loaded and binds at a
  // later connect request. Binding here does not count as an attach.
  state_->storageBound = !state_->claimed;
}

UsbTestbed::DriverMoves UsbTestbed::driverMoves() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return {state_->detaches, state_->attaches, state_->storageBound};
}

void UsbTestbed::HoldForAnotherProgram() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // An existing claim by the test program is not withdrawn; only new claims fail.
  state_->heldElsewhere = true;
}

void UsbTestbed::RefuseBulkOnlyReset() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->refusesBulkOnlyReset = true;
}

UsbTestbed::Recoveries UsbTestbed::recoveries() const {
  // One lock for all three counters, so they belong to the same moment.
  std::lock_guard<std::mutex> lock(state_->mutex);
  return {state_->device->clearHalts(), state_->device->bulkOnlyResets(),
          state_->device->portResets()};
}

}  // namespace velk::test
