// eZub's simulator link against a peer that does not play by the rules:
// whatever comes back over the socket or the loopback stream, a transfer
// ends with an error code and never waits past its timeout.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/plugin_center.h"
#include "device/transport_interface.h"
#include "platform/paths.h"
#include "wire/sim_messages.h"

namespace velk {
namespace {

using Message = std::vector<std::uint8_t>;

Message Header(std::uint8_t kind, std::uint8_t result, std::uint32_t length,
               std::size_t payload = 0) {
  Message m(VELK_SIM_HEADER_SIZE + payload, 0xAB);
  VelkSimPutHeader(m.data(), kind, result, length);
  return m;
}

// Reads exactly n bytes of a stream; false at its end.
bool ReadAll(int fd, std::uint8_t* into, std::size_t n) {
  while (n != 0) {
    const ssize_t got = recv(fd, into, n, 0);
    if (got <= 0) return false;
    into += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

constexpr const char* kSecret = "00112233445566778899AABBCCDDEEFF";

// Listens in a temporary folder, on a socket dev.sock or (stream) on a
// loopback port that a file dev.sock names, and, for the one connection it
// accepts, answers every host message with play(message). A stream's host
// must send the secret first.
class RawPeer {
 public:
  RawPeer(bool stream, std::function<std::vector<Message>(const Message&)> play) {
    char root[] = "/tmp/velk-peer-XXXXXX";
    root_ = mkdtemp(root);
    path_ = root_ + "/dev.sock";
    if (stream) {
      listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof addr;
      bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &size);
      std::ofstream(path_) << "loopback " << ntohs(addr.sin_port) << " " << kSecret << "\n";
    } else {
      listen_ = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
      bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    }
    listen(listen_, 1);
    thread_ = std::thread([this, play, stream] {
      const int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      std::vector<std::uint8_t> buffer(VELK_SIM_HEADER_SIZE + VELK_SIM_MAX_PAYLOAD);
      std::uint8_t secret[32] = {};
      if (stream && (!ReadAll(fd, secret, sizeof secret) ||
                     std::memcmp(secret, kSecret, sizeof secret) != 0)) {
        close(fd);
        return;
      }
      for (;;) {
        ssize_t n = 0;
        if (stream) {
          // The host only sends 'O' messages: a header and its payload.
          if (!ReadAll(fd, buffer.data(), VELK_SIM_HEADER_SIZE)) break;
          const std::uint32_t length = VelkSimHeaderLength(buffer.data());
          if (length > VELK_SIM_MAX_PAYLOAD ||
              !ReadAll(fd, buffer.data() + VELK_SIM_HEADER_SIZE, length)) {
            break;
          }
          n = static_cast<ssize_t>(VELK_SIM_HEADER_SIZE + length);
        } else {
          n = recv(fd, buffer.data(), buffer.size(), 0);
        }
        if (n <= 0) break;
        for (const Message& m : play(Message(buffer.begin(), buffer.begin() + n))) {
          if (send(fd, m.data(), m.size(), MSG_NOSIGNAL) < 0) break;
        }
      }
      close(fd);
    });
  }
  ~RawPeer() {
    shutdown(listen_, SHUT_RDWR);
    thread_.join();
    close(listen_);
    std::filesystem::remove_all(root_);
  }
  RawPeer(const RawPeer&) = delete;
  RawPeer& operator=(const RawPeer&) = delete;
  std::string path() const { return "sim:" + path_; }

 private:
  std::string root_;
  std::string path_;
  int listen_ = -1;
  std::thread thread_;
};

// Run over both forms of the link: false the packet socket, true the
// loopback stream.
class SimPeerTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    plat::SetProgramFolderForTesting(VELKSN_PROGRAM_DIR);
    setenv("VELKSN_TRANSFER_TIMEOUT_MS", "200", 1);
    transport_ = static_cast<const DeviceTransport*>(
        RequestPluginInterface(LoadPluginCenter(), VELK_ID_EZUB, "eZub"));
    ASSERT_NE(transport_, nullptr);
  }
  void TearDown() override {
    unsetenv("VELKSN_TRANSFER_TIMEOUT_MS");
    plat::SetProgramFolderForTesting("");
  }
  const DeviceTransport* transport_ = nullptr;
};

constexpr std::int32_t kSame = 1;

TEST_P(SimPeerTest, MalformedAnswersEndTransfersWithAnError) {
  struct Case {
    const char* what;
    std::vector<Message> answers;  // to a 31-byte send, then read 32 bytes
    std::int32_t send;
    std::int32_t recv;
    std::int32_t streamRecv = kSame;  // where a stream's result differs
  };
  const Message ack = Header(VELK_SIM_ACK, 0, 31);
  const std::vector<Message> flood(50, Header(VELK_SIM_DATA, 0, 13, 13));
  const Case cases[] = {
      {"well formed", {ack, Header(VELK_SIM_DATA, 0, 32, 32)}, 0, 0},
      {"short acknowledgement", {Header(VELK_SIM_ACK, 0, 30)}, ZUB_ERROR_LENGTH, ZUB_ERROR_TIMEOUT},
      {"stall", {Header(VELK_SIM_ACK, 1, 0)}, ZUB_ERROR_STALL, ZUB_ERROR_TIMEOUT},
      {"unknown result", {Header(VELK_SIM_ACK, 9, 31)}, ZUB_ERROR_IO, ZUB_ERROR_TIMEOUT},
      {"a header cut short", {Message{VELK_SIM_ACK, 0, 0}}, ZUB_ERROR_IO, ZUB_ERROR_TIMEOUT},
      {"stated length disagrees", {ack, Header(VELK_SIM_DATA, 0, 31, 32)}, 0, ZUB_ERROR_LENGTH},
      {"fewer bytes than asked", {ack, Header(VELK_SIM_DATA, 0, 16, 16)}, 0, ZUB_ERROR_LENGTH},
      {"more bytes than asked", {ack, Header(VELK_SIM_DATA, 0, 40, 40)}, 0, ZUB_ERROR_LENGTH},
      {"an acknowledgement where data belongs", {ack, ack}, 0, ZUB_ERROR_IO},
      {"endless unread data", flood, ZUB_ERROR_IO, ZUB_ERROR_TIMEOUT},
      {"an unknown kind", {Header('Z', 0, 31)}, ZUB_ERROR_IO, ZUB_ERROR_TIMEOUT},
      // A stream cannot tell where the next message starts after these.
      {"a length beyond any payload",
       {ack, Header(VELK_SIM_DATA, 0, 0x7FFFFFFF)},
       0,
       ZUB_ERROR_LENGTH,
       ZUB_ERROR_IO},
      {"a payload cut short",
       {ack, Header(VELK_SIM_DATA, 0, 32, 10)},
       0,
       ZUB_ERROR_LENGTH,
       ZUB_ERROR_IO},
  };
  const bool stream = GetParam();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Message> answers = c.answers;
    RawPeer peer(stream, [answers](const Message& m) {
      return m.size() == VELK_SIM_HEADER_SIZE + 31 ? answers : std::vector<Message>{};
    });
    void* handle = nullptr;
    ASSERT_EQ(transport_->Zub_Open(&handle, peer.path().c_str()), 0);
    std::uint8_t block[31] = {};
    std::uint8_t reply[32] = {};
    std::uint32_t moved = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transport_->Zub_Send(&handle, block, sizeof block, &moved), c.send);
    if (c.send == 0) {
      EXPECT_EQ(transport_->Zub_Recv(&handle, reply, sizeof reply, &moved),
                stream && c.streamRecv != kSame ? c.streamRecv : c.recv);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    transport_->Zub_Close(&handle);
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, SimPeerTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& form) {
                           return form.param ? "LoopbackStream" : "PacketSocket";
                         });

}  // namespace
}  // namespace velk
