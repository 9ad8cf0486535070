#include "sim/sim_server.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/files.h"
#include "platform/socket_folder.h"
#include "wire/sim_link.h"
#include "wire/sim_names.h"

namespace velk::sim {

struct SimServer::Device {
  std::string name;
  std::string socketPath;
  std::unique_ptr<PrivateArea> area;
  std::unique_ptr<DeviceModel> model;
  int listenFd = -1;
  int connFd = -1;
  bool removalDue = false;  // unplugged at removeAt
  std::chrono::steady_clock::time_point removeAt{};
};

namespace {

// Fills addr with path; false when it does not fit.
bool SocketAddress(const std::string& path, sockaddr_un& addr) {
  addr = sockaddr_un{};
  if (path.size() >= sizeof addr.sun_path) return false;
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// True when the host end of connection fd has hung up.
bool HungUp(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace

bool ParseAfterFinish(const std::string& text, DeviceOptions& options) {
  const std::size_t colon = text.find(':');
  const std::string mode = text.substr(0, colon);
  int ms = -1;
  if (colon != std::string::npos) {
    const std::string digits = text.substr(colon + 1);
    if (digits.empty() || digits.size() > 7 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    ms = std::stoi(digits);
  }
  if (mode == "leave" && colon == std::string::npos) {
    options.afterFinish = AfterFinish::kLeave;
  } else if (mode == "stay") {
    options.afterFinish = AfterFinish::kStay;
  } else if (mode == "return") {
    options.afterFinish = AfterFinish::kReturn;
  } else {
    return false;
  }
  options.removeAfterMs = ms;
  return true;
}

SimServer::SimServer(std::string folder, DeviceOptions options,
                     std::function<void(const std::string&)> say)
    : folder_(std::move(folder)), options_(std::move(options)), say_(std::move(say)),
      buffer_(VELK_SIM_HEADER_SIZE + VELK_SIM_MAX_PAYLOAD + 1) {}

SimServer::~SimServer() { UnplugAll(); }

bool SimServer::ValidName(const std::string& name) {
  if (name.empty() || name.size() > 64 || name[0] == '.') return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

namespace {

// Gives the unit a serial number of its own unless it has one already (a
// unit plugged again, not fresh). Sixteen hexadecimal digits from the
// system's random source: fresh units never share one.
bool KeepUnitSerial(const std::string& path) {
  std::string serial;
  if (plat::ReadWholeFile(path, serial, 64) && !serial.empty()) return true;
  std::random_device random;
  char text[17];
  std::snprintf(text, sizeof text, "%08X%08X", static_cast<unsigned>(random()),
                static_cast<unsigned>(random()));
  return plat::WriteFileAtomically(path, text);
}

}  // namespace

bool SimServer::Plug(const std::string& name, bool fresh, std::string& error) {
  if (!ValidName(name)) {
    error = "invalid device name";
    return false;
  }
  if (Plugged(name)) {
    error = "already plugged";
    return false;
  }
  auto d = std::make_unique<Device>();
  d->name = name;
  d->socketPath = folder_ + "/" + wire::DeviceSocketName(name);
  const std::string pending = folder_ + "/" + wire::PendingSocketName(name);
  const std::string areaPath = folder_ + "/" + name + ".area";
  sockaddr_un addr{};
  if (!SocketAddress(pending, addr)) {  // the longer of the two names
    error = "socket path too long: " + d->socketPath;
    return false;
  }
  // A socket that another simulator serves stays; one that nobody accepts
  // on any more (left by a simulator that died) is replaced below.
  if (plat::ProbeSocket(d->socketPath) == plat::SocketState::kAccepting) {
    error = "served by another simulator: " + d->socketPath;
    return false;
  }
  const std::string serialPath = folder_ + "/" + wire::DeviceSerialName(name);
  if (fresh) {
    unlink(areaPath.c_str());
    unlink((areaPath + ".flag").c_str());
    unlink(serialPath.c_str());
  }
  d->area = OpenFileArea(areaPath, options_.areaSize);
  if (!d->area) {
    error = "cannot open " + areaPath + ": " + std::strerror(errno);
    return false;
  }
  if (!KeepUnitSerial(serialPath)) {
    error = "cannot write " + serialPath + ": " + std::strerror(errno);
    return false;
  }
  d->model = std::make_unique<DeviceModel>(*d->area, options_.faults);
  d->listenFd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (d->listenFd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // The socket accepts under its pending name first and is then renamed
  // into place in one step: whoever sees NAME.sock appear can connect at
  // once, and a dead socket of that name is replaced without being removed
  // first, which a watcher would take for the device leaving.
  unlink(pending.c_str());
  if (bind(d->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      chmod(pending.c_str(), 0600) != 0 || listen(d->listenFd, 4) != 0 ||
      rename(pending.c_str(), d->socketPath.c_str()) != 0) {
    error = "cannot listen on " + d->socketPath + ": " + std::strerror(errno);
    close(d->listenFd);
    unlink(pending.c_str());
    return false;
  }
  devices_[name] = std::move(d);
  say_("plugged " + name);
  return true;
}

void SimServer::ClearDeadSockets() {
  for (const std::string& name : plat::ListSockets(folder_)) {
    if (!wire::IsDeviceSocketName(name) && !wire::IsPendingSocketName(name)) continue;
    const std::string path = folder_ + "/" + name;
    if (plat::ProbeSocket(path) == plat::SocketState::kRefusing && unlink(path.c_str()) == 0) {
      say_("cleared " + name);
    }
  }
}

void SimServer::Drop(Device& d) {
  if (d.connFd >= 0) close(d.connFd);
  d.connFd = -1;
  d.model->Reset();
}

bool SimServer::Unplug(const std::string& name) {
  auto it = devices_.find(name);
  if (it == devices_.end()) return false;
  Device& d = *it->second;
  // The socket goes first: that is what the station sees as the removal.
  unlink(d.socketPath.c_str());
  close(d.listenFd);
  if (d.connFd >= 0) close(d.connFd);
  devices_.erase(it);
  say_("unplugged " + name);
  return true;
}

void SimServer::UnplugAll() {
  // Unplug erases the entry its name lives in, so it gets a copy.
  while (!devices_.empty()) {
    const std::string name = devices_.begin()->first;
    Unplug(name);
  }
}

void SimServer::Accept(Device& d) {
  const int fd = accept4(d.listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  // A host that has hung up holds the device no longer, even when its
  // hang-up has not been served yet: one that only looked whether the
  // device is there, or closed it just before opening it again.
  if (d.connFd >= 0 && HungUp(d.connFd)) Drop(d);
  if (d.connFd >= 0) {
    close(fd);  // the device is held by another connection
    return;
  }
  d.connFd = fd;
  d.model->Reset();
}

namespace {

// Up to three answers to one host transfer: the acknowledgement and the
// data and status phases the device then has ready. They leave in one call,
// so the host finds them all waiting when it wakes.
class Answers {
 public:
  // An acknowledgement of length accepted bytes.
  void Ack(std::uint8_t result, std::size_t length) { Add(VELK_SIM_ACK, result, nullptr, 0, length); }
  // Bulk-in data of n bytes.
  void Data(std::uint8_t result, const std::uint8_t* payload, std::size_t n) {
    Add(VELK_SIM_DATA, result, payload, n, n);
  }
  // Sends them all; false when the connection failed.
  bool Send(int fd) {
    mmsghdr msgs[kMax] = {};
    for (std::size_t i = 0; i < count_; ++i) {
      msgs[i].msg_hdr.msg_iov = entries_[i].iov;
      msgs[i].msg_hdr.msg_iovlen = entries_[i].iov[1].iov_len != 0 ? 2 : 1;
    }
    std::size_t sent = 0;
    while (sent < count_) {
      const int n = sendmmsg(fd, msgs + sent, static_cast<unsigned>(count_ - sent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    count_ = 0;
    return true;
  }

 private:
  void Add(std::uint8_t kind, std::uint8_t result, const std::uint8_t* payload, std::size_t n,
           std::size_t length) {
    Entry& e = entries_[count_++];
    VelkSimPutHeader(e.header, kind, result, static_cast<std::uint32_t>(length));
    e.iov[0] = {e.header, VELK_SIM_HEADER_SIZE};
    e.iov[1] = {const_cast<std::uint8_t*>(payload), n};
  }

  static constexpr std::size_t kMax = 3;
  struct Entry {
    std::uint8_t header[VELK_SIM_HEADER_SIZE];
    iovec iov[2];
  };
  Entry entries_[kMax];
  std::size_t count_ = 0;
};

}  // namespace

SimServer::Served SimServer::Serve(Device& d) {
  const ssize_t n = recv(d.connFd, buffer_.data(), buffer_.size(), MSG_TRUNC);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return Served::kNothing;
    Drop(d);
    return Served::kNothing;
  }
  if (n == 0) {
    Drop(d);  // the host closed the device
    return Served::kNothing;
  }
  DeviceModel& model = *d.model;
  const auto size = static_cast<std::size_t>(n);
  std::uint8_t* payload = buffer_.data() + VELK_SIM_HEADER_SIZE;
  Outcome outcome = Outcome::kStall;  // malformed or oversized messages are refused
  if (size >= VELK_SIM_HEADER_SIZE && size < buffer_.size() && buffer_[0] == VELK_SIM_OUT &&
      VelkSimHeaderLength(buffer_.data()) == size - VELK_SIM_HEADER_SIZE) {
    outcome = model.Out(payload, size - VELK_SIM_HEADER_SIZE);
  }
  if (outcome == Outcome::kSilent) return Served::kOne;
  if (outcome == Outcome::kGone) return Served::kLeft;
  Answers answers;
  if (outcome == Outcome::kStall) {
    answers.Ack(VELK_SIM_RESULT_STALL, 0);
    if (!answers.Send(d.connFd)) Drop(d);
    return Served::kOne;
  }
  answers.Ack(VELK_SIM_RESULT_OK, size - VELK_SIM_HEADER_SIZE);
  // Whatever the command has for the host goes out with the acknowledgement,
  // phase by phase: the data phase into the (consumed) receive buffer, the
  // status block into its own.
  std::uint8_t status[usb::kStatusBlockSize];
  bool stays = true;
  for (std::size_t want = model.PendingIn(); want != 0; want = model.PendingIn()) {
    std::uint8_t* into = model.StatusNext() ? status : payload;
    std::size_t produced = 0;
    outcome = model.In(into, want, produced);
    if (outcome == Outcome::kSilent) break;
    if (outcome == Outcome::kGone) {
      stays = false;
      break;
    }
    answers.Data(outcome == Outcome::kOk ? VELK_SIM_RESULT_OK : VELK_SIM_RESULT_STALL, into,
                 produced);
    if (outcome != Outcome::kOk) break;
  }
  if (!answers.Send(d.connFd)) {
    Drop(d);
    return Served::kOne;
  }
  if (!stays) return Served::kLeft;
  return model.finished() ? Served::kFinished : Served::kOne;
}

bool SimServer::ServeBurst(Device& d) {
  // A host mid-command sends its next transfer within microseconds of the
  // answer; looking for it a little while costs less than going back to
  // sleep in poll and being woken again, which would double each round trip.
  // The burst is capped so that other devices and the control input are
  // never kept waiting for long.
  using Clock = std::chrono::steady_clock;
  constexpr auto kLinger = std::chrono::microseconds(100);
  constexpr auto kMaxBurst = std::chrono::milliseconds(5);
  const auto start = Clock::now();
  auto until = start + kLinger;
  while (d.connFd >= 0 && !d.model->silent() && Clock::now() - start < kMaxBurst) {
    switch (Serve(d)) {
      case Served::kLeft: return false;
      case Served::kFinished:
        finished_.push_back(d.name);
        return true;
      case Served::kOne: until = Clock::now() + kLinger; break;
      case Served::kNothing:
        if (Clock::now() >= until) return true;
        break;
    }
  }
  return true;
}

int SimServer::Poll(int timeoutMs, std::vector<pollfd>& extra) {
  // Devices due to be taken off go before the lists are made.
  const int due = UnplugDue();
  // The lists are kept between rounds: a round per transfer must not
  // allocate.
  fds_.assign(extra.begin(), extra.end());
  owners_.clear();
  for (auto& [name, d] : devices_) {
    fds_.push_back({d->listenFd, POLLIN, 0});
    owners_.emplace_back(d.get(), false);
    if (d->connFd >= 0) {
      // A device that stopped answering takes nothing more either: the
      // host's transfers queue up until its sends time out. Only the host
      // hanging up is still noticed.
      fds_.push_back({d->connFd, static_cast<short>(d->model->silent() ? 0 : POLLIN), 0});
      owners_.emplace_back(d.get(), true);
    }
  }
  if (due >= 0 && (timeoutMs < 0 || due < timeoutMs)) timeoutMs = due;
  const int ready = poll(fds_.data(), fds_.size(), timeoutMs);
  if (ready <= 0) {
    for (pollfd& p : extra) p.revents = 0;
    UnplugDue();
    return 0;
  }
  int extraReady = 0;
  for (std::size_t i = 0; i < extra.size(); ++i) {
    extra[i].revents = fds_[i].revents;
    if (fds_[i].revents != 0) ++extraReady;
  }
  // Devices leave only after the round, so the pointers stay valid in it.
  std::vector<std::string> leaving;
  for (std::size_t i = 0; i < owners_.size(); ++i) {
    const pollfd& p = fds_[extra.size() + i];
    if (p.revents == 0) continue;
    Device& d = *owners_[i].first;
    if (!owners_[i].second) {
      Accept(d);
    } else if (d.connFd != p.fd) {
      continue;
    } else if (d.model->silent()) {
      if ((p.revents & (POLLHUP | POLLERR)) != 0) Drop(d);
    } else if (!ServeBurst(d)) {
      leaving.push_back(d.name);
    }
  }
  for (const std::string& name : leaving) Unplug(name);
  // A device that finished and left the bus in the same round only left.
  for (const std::string& name : finished_) {
    if (Plugged(name)) AfterItsFinish(name);
  }
  finished_.clear();
  UnplugDue();
  return extraReady;
}

void SimServer::AfterItsFinish(const std::string& name) {
  const int afterMs = options_.removeAfterMs < 0 ? 0 : options_.removeAfterMs;
  const auto removeAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(afterMs);
  switch (options_.afterFinish) {
    case AfterFinish::kLeave:
      Unplug(name);
      return;
    case AfterFinish::kStay:
      break;
    case AfterFinish::kReturn: {
      Unplug(name);
      std::string error;
      if (!Plug(name, false, error)) {
        say_("error " + name + ": " + error);
        return;
      }
      say_("returned " + name);
      break;
    }
  }
  Device& d = *devices_[name];
  d.removalDue = options_.removeAfterMs >= 0;
  d.removeAt = removeAt;
}

int SimServer::UnplugDue() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<std::string> due;
  long long next = -1;
  for (auto& [name, d] : devices_) {
    if (!d->removalDue) continue;
    if (d->removeAt <= now) {
      due.push_back(name);
      continue;
    }
    const long long left =
        std::chrono::duration_cast<std::chrono::milliseconds>(d->removeAt - now).count() + 1;
    if (next < 0 || left < next) next = left;
  }
  for (const std::string& name : due) Unplug(name);
  return static_cast<int>(next);
}

}  // namespace velk::sim
