#include "sim/sim_server.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/dir_listing.h"
#include "platform/files.h"
#include "platform/private_file.h"
#include "platform/socket_folder.h"
#include "wire/sim_channel.h"
#include "wire/sim_entry.h"
#include "wire/sim_messages.h"
#include "wire/sim_names.h"

namespace velk::sim {

// A loopback connection that has not shown the device's secret yet.
struct SimServer::Knock {
  std::unique_ptr<plat::Connection> connection;
  std::chrono::steady_clock::time_point until;
  std::string got;  // the part of the secret that came so far
};

struct SimServer::Device {
  std::string name;
  std::string socketPath;  // the device's entry, a socket or a loopback entry
  std::unique_ptr<PrivateArea> area;
  std::unique_ptr<DeviceModel> model;
  std::unique_ptr<plat::Listener> listener;
  std::unique_ptr<plat::Connection> connection;  // the host's, once one holds the device
  bool heard = false;                            // the connection has sent a message
  std::string secret;                            // loopback devices only
  std::vector<Knock> knocks;
  bool removalDue = false;  // unplugged at removeAt
  std::chrono::steady_clock::time_point removeAt{};
  std::size_t bus = 0;
  // The device time model: the device is busy until then and takes no
  // message before.
  std::chrono::steady_clock::time_point readyAt{};
};

namespace {

// How long a loopback connection has to show the secret, and how many may
// be waiting to at a time: a host sends it at once, so others are strangers.
constexpr auto kKnockTime = std::chrono::seconds(5);
constexpr std::size_t kMaxKnocks = 8;

// How long the rest of a message that has begun on a stream, or the room
// to send an answer, is waited for.
constexpr int kStreamWaitMs = 1000;

// Splits "MODE[:MS]" into its mode and milliseconds (-1 without them);
// false when MS is not 1 to 7 digits.
bool SplitMode(const std::string& text, std::string& mode, int& ms) {
  const std::size_t colon = text.find(':');
  mode = text.substr(0, colon);
  ms = -1;
  if (colon == std::string::npos) return true;
  const std::string digits = text.substr(colon + 1);
  if (digits.empty() || digits.size() > 7 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  ms = std::stoi(digits);
  return true;
}

}  // namespace

bool ParseAfterFinish(const std::string& text, DeviceOptions& options) {
  std::string mode;
  int ms = -1;
  if (!SplitMode(text, mode, ms)) return false;
  if (mode == "leave" && ms < 0) {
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

bool ParseAfterFailure(const std::string& text, DeviceOptions& options) {
  std::string mode;
  int ms = -1;
  if (!SplitMode(text, mode, ms)) return false;
  if (mode == "stay" && ms < 0) {
    options.afterFailure = AfterFailure::kStay;
  } else if (mode == "leave") {
    options.afterFailure = AfterFailure::kLeave;
  } else {
    return false;
  }
  options.failureRemoveAfterMs = ms < 0 ? kFailureRemoveAfterMs : ms;
  return true;
}

SimServer::SimServer(std::string folder, DeviceOptions options,
                     std::function<void(const std::string&)> say)
    : folder_(std::move(folder)),
      options_(std::move(options)),
      say_(std::move(say)),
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
  d->bus = plugged_++ % static_cast<std::size_t>(std::max(options_.buses, 1));
  d->socketPath = folder_ + "/" + wire::DeviceSocketName(name);
  const std::string pending = folder_ + "/" + wire::PendingSocketName(name);
  const std::string areaPath = folder_ + "/" + name + ".area";
  // An entry that another simulator serves stays; one that nobody accepts
  // on any more (left by a simulator that died) is replaced below.
  if (wire::ProbeEntry(d->socketPath) == plat::SocketState::kAccepting) {
    error = "served by another simulator: " + d->socketPath;
    return false;
  }
  const std::string serialPath = folder_ + "/" + wire::DeviceSerialName(name);
  if (fresh) {
    plat::DeleteFileAt(areaPath);
    plat::DeleteFileAt(areaPath + ".flag");
    plat::DeleteFileAt(serialPath);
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
  // The entry is made ready under its pending name and then renamed into
  // place in one step: whoever sees NAME.sock appear can connect at once,
  // and a dead entry of that name is replaced without being removed first,
  // which a watcher would take for the device leaving.
  if (!options_.loopback) {
    d->listener = plat::Listener::AtPath(pending, d->socketPath, error);
    if (!d->listener) return false;
  } else {
    d->listener = plat::Listener::OnLoopback(error);
    if (!d->listener) return false;
    d->secret = wire::NewSecret();
    if (!plat::WritePrivateFile(pending,
                                wire::FormatLoopbackEntry(d->listener->port(), d->secret)) ||
        !plat::RenameInPlace(pending, d->socketPath)) {
      error = "cannot write " + d->socketPath + ": " + std::strerror(errno);
      plat::DeleteFileAt(pending);
      return false;
    }
  }
  devices_[name] = std::move(d);
  say_("plugged " + name);
  return true;
}

void SimServer::ClearDeadSockets() {
  for (const std::string& name : plat::ListSocketsAndFiles(folder_)) {
    if (!wire::IsDeviceSocketName(name) && !wire::IsPendingSocketName(name)) continue;
    const std::string path = folder_ + "/" + name;
    if (wire::ProbeEntry(path) == plat::SocketState::kRefusing && plat::DeleteFileAt(path)) {
      say_("cleared " + name);
    }
  }
}

void SimServer::Drop(Device& d) {
  d.connection.reset();
  d.model->Reset();
}

bool SimServer::Unplug(const std::string& name) {
  auto it = devices_.find(name);
  if (it == devices_.end()) return false;
  Device& d = *it->second;
  // The entry goes first: that is what the station sees as the removal.
  plat::DeleteFileAt(d.socketPath);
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
  std::unique_ptr<plat::Connection> connection = d.listener->Accept();
  if (!connection) return;
  // A connection counts once it has sent something (a loopback one: once it
  // has shown the secret; until then it may be anybody's). One that only
  // looked whether the device is there never does, and must not hold the
  // device from the host that opens it right behind it, whatever the order
  // their hang-up and first message come in. The oldest waiting one makes
  // room for a new one.
  if (options_.loopback && !connection->SetWaitLimit(kStreamWaitMs)) return;
  // Closed knocks leave the list only after the round (DropLateKnocks): the
  // round holds their places.
  std::size_t open = 0;
  for (const Knock& k : d.knocks) open += k.connection ? 1 : 0;
  for (Knock& k : d.knocks) {
    if (open < kMaxKnocks) break;
    if (k.connection) {
      k.connection.reset();
      --open;
    }
  }
  d.knocks.push_back({std::move(connection), std::chrono::steady_clock::now() + kKnockTime, {}});
}

void SimServer::Take(Device& d, std::unique_ptr<plat::Connection> connection) {
  // A host that has hung up holds the device no longer, even when its
  // hang-up has not been served yet: one that only looked whether the
  // device is there, or closed it just before opening it again.
  if (d.connection && d.connection->HungUp()) Drop(d);
  if (d.connection) return;  // held by another connection: the new one closes
  d.connection = std::move(connection);
  d.model->Reset();
}

void SimServer::Hear(Device& d, Knock& knock) {
  if (!options_.loopback) {
    // Its first message stays in the connection, for Serve; one that hung
    // up without a word only looked.
    if (!knock.connection->HungUp()) Take(d, std::move(knock.connection));
    knock.connection.reset();
    return;
  }
  // The secret may come in pieces; what has come is kept, and nothing waits.
  char piece[64];
  const plat::InPiece into{piece, std::min(sizeof piece, d.secret.size() - knock.got.size())};
  std::size_t got = 0;
  bool truncated = false;
  const plat::IoStatus status = knock.connection->Receive(&into, 1, false, got, truncated);
  if (status == plat::IoStatus::kNothing) return;
  if (status != plat::IoStatus::kOk) {
    knock.connection.reset();  // dropped from the list after the round
    return;
  }
  knock.got.append(piece, got);
  if (knock.got.size() < d.secret.size()) return;
  // Only the host that read the secret from the folder may go on.
  if (wire::SameSecret(knock.got, d.secret)) Take(d, std::move(knock.connection));
  knock.connection.reset();
}

void SimServer::DropLateKnocks() {
  const auto now = std::chrono::steady_clock::now();
  for (auto& [name, d] : devices_) {
    std::erase_if(d->knocks, [now](const Knock& k) { return !k.connection || k.until <= now; });
  }
}

namespace {

// Up to three answers to one host transfer: the acknowledgement and the
// data and status phases the device then has ready. They leave in one call,
// so the host finds them all waiting when it wakes.
class Answers {
 public:
  // An acknowledgement of length accepted bytes.
  void Ack(std::uint8_t result, std::size_t length) {
    Add(VELK_SIM_ACK, result, nullptr, 0, length);
  }
  // Bulk-in data of n bytes.
  void Data(std::uint8_t result, const std::uint8_t* payload, std::size_t n) {
    Add(VELK_SIM_DATA, result, payload, n, n);
    dataBytes_ += n;
  }
  // The bytes of bulk-in data added, for the device time.
  std::size_t payloadBytes() const { return dataBytes_; }
  // Sends them all; false when the connection failed.
  bool Send(plat::Connection& connection) {
    wire::SimMessage messages[kMax];
    for (std::size_t i = 0; i < count_; ++i) {
      messages[i] = {entries_[i].header, entries_[i].payload, entries_[i].size};
    }
    const bool sent = wire::SendSimMessages(connection, messages, count_) == plat::IoStatus::kOk;
    count_ = 0;
    return sent;
  }

 private:
  void Add(std::uint8_t kind, std::uint8_t result, const std::uint8_t* payload, std::size_t n,
           std::size_t length) {
    Entry& e = entries_[count_++];
    VelkSimPutHeader(e.header, kind, result, static_cast<std::uint32_t>(length));
    e.payload = payload;
    e.size = n;
  }

  static constexpr std::size_t kMax = 3;
  std::size_t dataBytes_ = 0;
  struct Entry {
    std::uint8_t header[VELK_SIM_HEADER_SIZE];
    const std::uint8_t* payload;
    std::size_t size;
  };
  Entry entries_[kMax];
  std::size_t count_ = 0;
};

}  // namespace

SimServer::Served SimServer::Serve(Device& d) {
  std::uint8_t* payload = buffer_.data() + VELK_SIM_HEADER_SIZE;
  std::size_t size = 0;
  bool truncated = false;
  const plat::IoStatus received = wire::ReceiveSimMessage(*d.connection, buffer_.data(), payload,
                                                          buffer_.size() - VELK_SIM_HEADER_SIZE,
                                                          false, kStreamWaitMs, size, truncated);
  if (received == plat::IoStatus::kNothing) return Served::kNothing;
  if (received != plat::IoStatus::kOk) {
    Drop(d);  // the host closed the device, or its connection failed
    return Served::kNothing;
  }
  DeviceModel& model = *d.model;
  Outcome outcome = Outcome::kStall;  // malformed or oversized messages are refused
  if (!truncated && size >= VELK_SIM_HEADER_SIZE && size < buffer_.size() &&
      buffer_[0] == VELK_SIM_OUT &&
      VelkSimHeaderLength(buffer_.data()) == size - VELK_SIM_HEADER_SIZE) {
    outcome = model.Out(payload, size - VELK_SIM_HEADER_SIZE);
  }
  if (outcome == Outcome::kSilent) return Served::kOne;
  if (outcome == Outcome::kGone) return Served::kLeft;
  Answers answers;
  if (outcome == Outcome::kStall) {
    answers.Ack(VELK_SIM_RESULT_STALL, 0);
    if (!answers.Send(*d.connection)) Drop(d);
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
  if (!answers.Send(*d.connection)) {
    Drop(d);
    return Served::kOne;
  }
  TakeDeviceTime(d, size - VELK_SIM_HEADER_SIZE + answers.payloadBytes(),
                 size - VELK_SIM_HEADER_SIZE == usb::kCommandBlockSize);
  if (!stays) return Served::kLeft;
  return model.finished() ? Served::kFinished : Served::kOne;
}

void SimServer::TakeDeviceTime(Device& d, std::size_t bytes, bool command) {
  using Clock = std::chrono::steady_clock;
  if (options_.busBytesPerSecond == 0 && options_.commandLatencyUs <= 0) return;
  if (busFree_.size() <= d.bus) busFree_.resize(d.bus + 1);
  const Clock::time_point now = Clock::now();
  Clock::time_point start = std::max(now, busFree_[d.bus]);
  if (options_.busBytesPerSecond != 0) {
    const auto ns = static_cast<std::int64_t>(bytes) * 1000000000 /
                    static_cast<std::int64_t>(options_.busBytesPerSecond);
    start += std::chrono::nanoseconds(ns);
    busFree_[d.bus] = start;
  }
  d.readyAt = start + std::chrono::microseconds(command ? options_.commandLatencyUs : 0);
}

std::int64_t SimServer::UntilDeviceTime() const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  std::int64_t until = -1;
  for (const auto& [name, d] : devices_) {
    if (!d->connection || d->readyAt <= now) continue;
    // Waited to the microsecond: a bus's transfers and a command's latency
    // last a fraction of a millisecond, and rounding each wait up to one
    // would slow every simulated bus below its rate.
    const auto us = std::chrono::ceil<std::chrono::microseconds>(d->readyAt - now).count();
    const std::int64_t wait = std::max<std::int64_t>(us, 1);
    if (until < 0 || wait < until) until = wait;
  }
  return until;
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
  while (d.connection && !d.model->silent() && Clock::now() - start < kMaxBurst &&
         d.readyAt <= Clock::now()) {
    switch (Serve(d)) {
      case Served::kLeft:
        return false;
      case Served::kFinished:
        finished_.push_back(d.name);
        return true;
      case Served::kOne:
        AfterItsFailure(d);
        until = Clock::now() + kLinger;
        break;
      case Served::kNothing:
        if (Clock::now() >= until) return true;
        break;
    }
  }
  return true;
}

int SimServer::Poll(int timeoutMs, std::vector<plat::WaitItem>& extra) {
  // Devices due to be taken off go before the lists are made.
  const int due = UnplugDue();
  DropLateKnocks();
  // The lists are kept between rounds: a round per transfer must not
  // allocate.
  items_.assign(extra.begin(), extra.end());
  owners_.clear();
  bool knocking = false;
  for (auto& [name, d] : devices_) {
    items_.push_back({d->listener->handle(), true});
    owners_.push_back({d.get(), Role::kListener, 0});
    if (d->connection) {
      // A device that stopped answering takes nothing more either: the
      // host's transfers queue up until its sends time out. Only the host
      // hanging up is still noticed.
      // A device busy with its last transfer (the device time) takes the
      // next one once it is done.
      items_.push_back({d->connection->handle(),
                        !d->model->silent() && d->readyAt <= std::chrono::steady_clock::now()});
      owners_.push_back({d.get(), Role::kConnection, 0});
    }
    for (std::size_t k = 0; k < d->knocks.size(); ++k) {
      items_.push_back({d->knocks[k].connection->handle(), true});
      owners_.push_back({d.get(), Role::kKnock, k});
      knocking = true;
    }
  }
  if (due >= 0 && (timeoutMs < 0 || due < timeoutMs)) timeoutMs = due;
  // Connections that have not shown the secret are closed within about a
  // second of their time running out.
  if (knocking && (timeoutMs < 0 || timeoutMs > 1000)) timeoutMs = 1000;
  std::int64_t timeoutUs = timeoutMs < 0 ? -1 : std::int64_t{timeoutMs} * 1000;
  if (const std::int64_t busy = UntilDeviceTime();
      busy >= 0 && (timeoutUs < 0 || busy < timeoutUs)) {
    timeoutUs = busy;
  }
  const int ready = plat::WaitForReadyUs(items_.data(), items_.size(), timeoutUs);
  if (ready <= 0) {
    for (plat::WaitItem& item : extra) item.readable = item.hungUp = false;
    UnplugDue();
    return 0;
  }
  int extraReady = 0;
  for (std::size_t i = 0; i < extra.size(); ++i) {
    extra[i].readable = items_[i].readable;
    extra[i].hungUp = items_[i].hungUp;
    if (extra[i].readable || extra[i].hungUp) ++extraReady;
  }
  // Devices leave only after the round, so the pointers stay valid in it.
  std::vector<std::string> leaving;
  for (std::size_t i = 0; i < owners_.size(); ++i) {
    const plat::WaitItem& item = items_[extra.size() + i];
    if (!item.readable && !item.hungUp) continue;
    Device& d = *owners_[i].device;
    switch (owners_[i].role) {
      case Role::kListener:
        Accept(d);
        break;
      case Role::kKnock: {
        const std::size_t k = owners_[i].knock;
        if (k < d.knocks.size() && d.knocks[k].connection &&
            d.knocks[k].connection->handle() == item.handle) {
          Hear(d, d.knocks[k]);
        }
        break;
      }
      case Role::kConnection:
        if (!d.connection || d.connection->handle() != item.handle) {
          break;
        } else if (d.model->silent()) {
          if (item.hungUp) Drop(d);
        } else if (!ServeBurst(d)) {
          leaving.push_back(d.name);
        }
        break;
    }
  }
  DropLateKnocks();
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

void SimServer::AfterItsFailure(Device& d) {
  if (options_.afterFailure != AfterFailure::kLeave || !d.model->faultShown() ||
      d.model->finished()) {
    return;
  }
  d.removalDue = true;
  d.removeAt =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.failureRemoveAfterMs);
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
