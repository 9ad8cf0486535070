// The five commands against a scripted transport: the bytes they put on the
// wire, and for every failure point the result and the one trace line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "device/device_control.h"
#include "scripted_transport.h"
#include "wire/usb_protocol.h"

namespace velk {
namespace {

using test::Call;
using test::ScriptedTransport;
using test::Step;
using test::TraceCapture;
using Bytes = std::vector<std::uint8_t>;

// Each test gives a ScriptedTransport the answers of the coming transfers in order, runs a command
// through Runner, and then checks the result, the recorded calls and the captured trace lines. A
// full command takes three steps: the command block, the data phase and the status block. Status,
// Greeting and Text build what a device would send, GoodData picks the data step that suits a
// command, and Line spells the expected trace. The handle is an arbitrary non-null value that the
// tests only compare.
void* const kDevice = reinterpret_cast<void*>(0x1234);

// The signature fills bytes 0 to 3 and the status is byte 12; bytes 4 to 11 stay zero. Exactly
// four characters are copied, so a signature must have at least four.
Bytes Status(std::uint8_t status, const char* signature = "USBS") {
  Bytes b(13, 0);
  std::memcpy(b.data(), signature, 4);
  b[12] = status;
  return b;
}

// At most 16 characters are copied, without a terminator, so a longer text cannot run into the
// size stored at offset 16. Bytes 20 to 31 stay zero.
Bytes Greeting(const char* text = usb::kBurnGreeting, std::uint32_t size = 1048576) {
  Bytes b(32, 0);
  std::memcpy(b.data(), text, std::min<std::size_t>(std::strlen(text), 16));
  usb::Store32(b.data() + 16, size);
  return b;
}

// Shorter texts are padded with zeros; one of 68 characters or more fills the block and leaves no
// terminator, which SetFlagTest relies on.
Bytes Text(const std::string& text) {
  Bytes b(68, 0);
  std::memcpy(b.data(), text.data(), std::min<std::size_t>(text.size(), 68));
  return b;
}

enum class Cmd { kHandshake, kWrite, kRead, kFinish, kSetFlag };

// The data buffer serves as source for a write and destination for a read, so a Runner used twice
// still holds the earlier bytes. The reply buffer has room for the 68-byte finish reply as well as
// the shorter handshake one.
struct Runner {
  unsigned char data[usb::kTransferSize] = {};
  unsigned char reply[68] = {};
  // The sector counts only for write and read. SetFlag takes no reply buffer, so a test sees its
  // reply text only through the result and the trace.
  std::int32_t Run(Cmd cmd, const DeviceTransport* t, void* device, std::uint32_t sector = 0) {
    switch (cmd) {
      case Cmd::kHandshake:
        return EZub_Dev_ShankeHand(t, device, reply);
      case Cmd::kWrite:
        return EZub_Dev_Write(t, device, sector, data);
      case Cmd::kRead:
        return EZub_Dev_Read(t, device, sector, data);
      case Cmd::kFinish:
        return EZub_Dev_Finish(t, device, reply);
      case Cmd::kSetFlag:
        return EZub_Dev_SetFlag(t, device);
    }
    return -100;
  }
};

// The good data-phase step of each command.
Step GoodData(Cmd cmd) {
  // Write and read share the default: a write gets nothing back, and a read succeeds here even
  // when the script supplies no bytes.
  switch (cmd) {
    case Cmd::kHandshake:
      return {0, Greeting()};
    case Cmd::kSetFlag:
      return {0, Text("usb_burn_saved")};
    case Cmd::kFinish:
      return {0, Text("usb_burn_finish")};
    default:
      return {0, {}};
  }
}

std::string Line(const std::string& op, int trace, const std::string& message) {
  // An empty message shows the trimming: trace 450 first ends in "Ln450 \n" and becomes "Ln450"
  // before the CR LF is added. Spaces inside the line are kept.
  std::string line =
      op + " VelkSN Err:.\\DeviceControl Ln" + std::to_string(trace) + " \n" + message;
  // The debug output trims trailing white space before its CR LF.
  while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
  return line + "\r\n";
}

TEST(CommandBlockTest, EveryCommandCarriesItsExactBytes) {
  struct Case {
    Cmd cmd;
    std::uint32_t sector;
    Bytes block;
  };
  // Builds the 31 expected bytes by hand rather than with the wire encoder, so that an error there
  // cannot hide itself. The length sits at 8, the sub-command at 16, the sector at 19 and the
  // count at 23.
  auto block = [](std::uint32_t length, std::uint8_t sub, Bytes sector, Bytes count) {
    Bytes b = {'U', 'S', 'B', 'C', 0, 0, 0, 0};
    // Lowest byte first: 65536 becomes 00 00 01 00 and 68 becomes 44 00 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    Bytes tail = {0, 0, 0, 0xF3, sub, 0, 0};
    b.insert(b.end(), tail.begin(), tail.end());
    b.insert(b.end(), sector.begin(), sector.end());
    b.insert(b.end(), count.begin(), count.end());
    b.insert(b.end(), 4, 0);
    return b;
  };
  const Bytes zero4(4, 0);
  // Sector 0xA1B2C3D4 has four different bytes, the top bit set among them, so a swapped or
  // dropped byte shows. The count 0x80 is 128 sectors, the step from one transfer to the next.
  const Case cases[] = {
      {Cmd::kHandshake, 0, block(32, 0, zero4, zero4)},
      {Cmd::kWrite, 256, block(65536, 1, {0x00, 0x01, 0x00, 0x00}, {0x80, 0, 0, 0})},
      {Cmd::kRead, 256, block(65536, 3, {0x00, 0x01, 0x00, 0x00}, {0x80, 0, 0, 0})},
      {Cmd::kRead, 0xA1B2C3D4, block(65536, 3, {0xD4, 0xC3, 0xB2, 0xA1}, {0x80, 0, 0, 0})},
      {Cmd::kFinish, 0, block(68, 4, zero4, zero4)},
      {Cmd::kSetFlag, 0, block(68, 5, zero4, zero4)},
  };
  for (const Case& c : cases) {
    ScriptedTransport script({{0, {}}, GoodData(c.cmd), {0, Status(0)}});
    Runner runner;
    EXPECT_EQ(runner.Run(c.cmd, script.table(), kDevice, c.sector), 0);
    ASSERT_EQ(script.calls().size(), 3u);
    EXPECT_TRUE(script.calls()[0].send);
    EXPECT_EQ(script.calls()[0].bytes, c.block) << static_cast<int>(c.cmd);
    EXPECT_EQ(script.calls()[0].handle, kDevice);
    // Write is the only command whose data phase goes to the device; the others receive.
    EXPECT_EQ(script.calls()[1].send, c.cmd == Cmd::kWrite);
    // Byte 16 of the expected block is the sub-command, from which the data length is looked up.
    EXPECT_EQ(script.calls()[1].length, usb::DataLength(static_cast<usb::SubCommand>(c.block[16])));
    EXPECT_FALSE(script.calls()[2].send);
    EXPECT_EQ(script.calls()[2].length, 13u);
  }
}

TEST(CommandBlockTest, WriteSendsTheCallersBytesAndReadFillsTheCallersBuffer) {
  Runner runner;
  for (std::size_t i = 0; i < sizeof runner.data; ++i)
    runner.data[i] = static_cast<unsigned char>(i * 7);
  {
    ScriptedTransport script({{0, {}}, {0, {}}, {0, Status(0)}});
    ASSERT_EQ(runner.Run(Cmd::kWrite, script.table(), kDevice, 128), 0);
    EXPECT_EQ(script.calls()[1].bytes, Bytes(runner.data, runner.data + sizeof runner.data));
  }
  Bytes chunk(65536);
  // This pattern differs from the one still in runner.data at every index, since i * 13 + 1 and i
  // * 7 differ by an odd number. A byte the read failed to fill would therefore show.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 13 + 1);
  ScriptedTransport script({{0, {}}, {0, chunk}, {0, Status(0)}});
  ASSERT_EQ(runner.Run(Cmd::kRead, script.table(), kDevice, 0), 0);
  EXPECT_EQ(Bytes(runner.data, runner.data + sizeof runner.data), chunk);
}

TEST(DeviceControlTest, NullHandleOrTransportTouchesNothing) {
  // Each command has its own code for a null argument, the same for a missing handle and a missing
  // transport. The check comes before the first transfer and leaves no trace.
  const std::pair<Cmd, std::int32_t> cases[] = {{Cmd::kHandshake, 96},
                                                {Cmd::kWrite, 172},
                                                {Cmd::kRead, 250},
                                                {Cmd::kFinish, 323},
                                                {Cmd::kSetFlag, 394}};
  for (auto [cmd, code] : cases) {
    ScriptedTransport script({});
    TraceCapture traces;
    Runner runner;
    EXPECT_EQ(runner.Run(cmd, script.table(), nullptr), code);
    EXPECT_EQ(runner.Run(cmd, nullptr, kDevice), code);
    EXPECT_TRUE(script.calls().empty());
    EXPECT_TRUE(traces.lines().empty());
  }
}

// One row per failure point: the step that fails, what comes back, the
// trace, and how many transfers were made.
struct FailureCase {
  Cmd cmd;
  int failingStep;  // 0 command, 1 data, 2 status
  // Takes the place of the good step at failingStep.
  Step failure;
  // A transport error in the command or data phase is returned as it came; a failure in the status
  // phase gives a code of the command's own.
  std::int32_t result;
  // The name the trace line starts with, which for the handshake's status phase is
  // Zub_transmit_receive and not the command.
  std::string op;
  int trace;
  std::string message;
};

TEST(DeviceControlTest, EveryFailurePointGivesItsResultAndTrace) {
  const std::string cmdSend = "命令阶段 Zub_Send出错";
  const std::string status = "状态阶段 Zub_Recv出错";
  // The space before the last word matters, as lines are compared exactly; the handshake's
  // data-phase message has none and is spelled out in its row.
  const std::string recv = "数据阶段 Zub_Recv 出错";
  const Step ioError{ZUB_ERROR_IO, {}};
  const Step timeout{ZUB_ERROR_TIMEOUT, {}};
  // The status phase fails in two ways with separate codes: for the handshake, 147 when the block
  // cannot be received and 155 when it arrives with a non-zero status or a wrong signature. The
  // "usbs" row shows that the signature's case counts.
  const FailureCase cases[] = {
      {Cmd::kHandshake, 0, ioError, ZUB_ERROR_IO, "EZub_Dev_ShankeHand", 113, cmdSend},
      {Cmd::kHandshake, 1, timeout, ZUB_ERROR_TIMEOUT, "EZub_Dev_ShankeHand", 126,
       "数据阶段 Zub_Recv出错"},
      {Cmd::kHandshake, 2, timeout, 147, "Zub_transmit_receive", 145, status},
      {Cmd::kHandshake, 2, {0, Status(1)}, 155, "Zub_transmit_receive", 153, status},
      {Cmd::kHandshake, 2, {0, Status(0, "USBC")}, 155, "Zub_transmit_receive", 153, status},
      {Cmd::kWrite, 0, ioError, ZUB_ERROR_IO, "EZub_Dev_Write", 199, cmdSend},
      {Cmd::kWrite,
       1,
       {ZUB_ERROR_NO_DEVICE, {}},
       ZUB_ERROR_NO_DEVICE,
       "EZub_Dev_Write",
       212,
       "数据阶段 Zub_Send 出错"},
      {Cmd::kWrite, 2, ioError, 226, "EZub_Dev_Write", 224, status},
      {Cmd::kWrite, 2, {0, Status(1)}, 234, "EZub_Dev_Write", 232, status},
      {Cmd::kRead, 0, ioError, ZUB_ERROR_IO, "EZub_Dev_Read", 272, cmdSend},
      {Cmd::kRead, 1, timeout, ZUB_ERROR_TIMEOUT, "EZub_Dev_Read", 285, recv},
      {Cmd::kRead, 2, ioError, 299, "EZub_Dev_Read", 297, status},
      {Cmd::kRead, 2, {0, Status(0, "usbs")}, 307, "EZub_Dev_Read", 305, status},
      {Cmd::kFinish, 0, ioError, ZUB_ERROR_IO, "EZub_Dev_Finish", 339, cmdSend},
      {Cmd::kFinish, 1, ioError, ZUB_ERROR_IO, "EZub_Dev_Finish", 351, recv},
      {Cmd::kFinish, 2, ioError, 365, "EZub_Dev_Finish", 363, status},
      {Cmd::kFinish, 2, {0, Status(2)}, 373, "EZub_Dev_Finish", 371, status},
      {Cmd::kSetFlag, 0, ioError, ZUB_ERROR_IO, "EZub_Dev_SetFlag", 410, cmdSend},
      {Cmd::kSetFlag, 1, ioError, ZUB_ERROR_IO, "EZub_Dev_SetFlag", 422, recv},
      {Cmd::kSetFlag, 2, ioError, 436, "EZub_Dev_SetFlag", 434, status},
      {Cmd::kSetFlag, 2, {0, Status(0xFF)}, 444, "EZub_Dev_SetFlag", 442, status},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.op + " " + std::to_string(c.trace));
    std::vector<Step> steps = {{0, {}}, GoodData(c.cmd), {0, Status(0)}};
    steps[static_cast<std::size_t>(c.failingStep)] = c.failure;
    // Nothing is scripted past the failing step: a data failure keeps two steps, and the call
    // count below proves that the command stopped there without asking for the status.
    steps.resize(static_cast<std::size_t>(c.failingStep) + 1);
    ScriptedTransport script(steps);
    TraceCapture traces;
    Runner runner;
    EXPECT_EQ(runner.Run(c.cmd, script.table(), kDevice), c.result);
    EXPECT_EQ(script.calls().size(), static_cast<std::size_t>(c.failingStep) + 1);
    ASSERT_EQ(traces.lines().size(), 1u);
    EXPECT_EQ(traces.lines()[0], Line(c.op, c.trace, c.message));
  }
}

TEST(HandshakeTest, OnlyTheGreetingMattersAndAWrongOneLeavesTheStatusUnread) {
  {
    Bytes reply = Greeting(usb::kBurnGreeting, 0x00123456);
    // Fills the bytes after the size with noise, which must not affect the result.
    for (std::size_t i = 20; i < 32; ++i) reply[i] = 0xEE;
    ScriptedTransport script({{0, {}}, {0, reply}, {0, Status(0)}});
    Runner runner;
    EXPECT_EQ(runner.Run(Cmd::kHandshake, script.table(), kDevice), 0);
    EXPECT_EQ(usb::Load32(runner.reply + 16), 0x00123456u);
  }
  // Each text is exactly 16 characters and fills the greeting field, so a refusal comes from its
  // content and not from its length.
  for (const char* greeting : {"QTRS-UPDATE-MODE", "VELKSN-BURN-V1.1", "velksn-burn-v1.0"}) {
    ScriptedTransport script({{0, {}}, {0, Greeting(greeting)}});
    TraceCapture traces;
    Runner runner;
    EXPECT_EQ(runner.Run(Cmd::kHandshake, script.table(), kDevice), 136);
    EXPECT_EQ(script.calls().size(), 2u) << "the status block must stay unread";
    ASSERT_EQ(traces.lines().size(), 1u);
    EXPECT_EQ(traces.lines()[0], Line("EZub_Dev_ShankeHand", 133, "提前判断接收的数据出错"));
    // The refused reply still reaches the caller's buffer.
    EXPECT_EQ(std::memcmp(runner.reply, greeting, 4), 0);
  }
}

TEST(StatusBlockTest, TagAndResidueNeverMatter) {
  Bytes status = Status(0);
  // Covers everything between the signature and the status byte, which stays 0.
  for (std::size_t i = 4; i < 12; ++i) status[i] = 0xA5;
  ScriptedTransport script({{0, {}}, {0, {}}, {0, status}});
  Runner runner;
  EXPECT_EQ(runner.Run(Cmd::kWrite, script.table(), kDevice), 0);
}

TEST(SetFlagTest, TheReplyMustBeExactlyTheSavedText) {
  EXPECT_EQ(usb::kTextReplySize, 68u);
  // The expected trace holds these 68 characters and no more, so reading on past the reply would
  // show as a mismatch.
  const std::string full68(68, 'x');  // no terminator anywhere
  // One character too many or too few is refused just like an empty reply: the whole text is
  // compared, not a prefix.
  const std::pair<std::string, std::int32_t> cases[] = {{"usb_burn_saved", 0},
                                                        {"usb_burn_savedX", 452},
                                                        {"usb_burn_save", 452},
                                                        {"", 452},
                                                        {full68, 452}};
  for (const auto& [text, result] : cases) {
    ScriptedTransport script({{0, {}}, {0, Text(text)}, {0, Status(0)}});
    TraceCapture traces;
    Runner runner;
    EXPECT_EQ(runner.Run(Cmd::kSetFlag, script.table(), kDevice), result) << text;
    if (result == 0) {
      EXPECT_TRUE(traces.lines().empty());
      continue;
    }
    ASSERT_EQ(traces.lines().size(), 1u);
    // The reply appears twice in the line, after "Return" and again as the message.
    EXPECT_EQ(traces.lines()[0], Line("EZub_Dev_SetFlag Return " + text, 450, text));
  }
}

TEST(FinishTest, TheReplyGoesToTheCallerUnjudged) {
  // The text goes beyond the usual finish reply, yet the result is 0 because the status block is
  // good.
  ScriptedTransport script({{0, {}}, {0, Text("usb_burn_finish and more")}, {0, Status(0)}});
  Runner runner;
  EXPECT_EQ(runner.Run(Cmd::kFinish, script.table(), kDevice), 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(runner.reply), "usb_burn_finish and more");
}

// A device that restarts to end the burn may leave the bus right after its
// finish reply: only that reply followed by "device gone" counts as done.
TEST(FinishTest, ADeviceGoneAfterItsFinishReplyHasFinished) {
  const Step gone{ZUB_ERROR_NO_DEVICE, {}};
  // Success needs both the exact text and the no-device error; changing either one gives the
  // ordinary status failure 365.
  const std::tuple<std::string, Step, std::int32_t> cases[] = {
      {"usb_burn_finish", gone, 0},
      {"usb_burn_finish", {ZUB_ERROR_TIMEOUT, {}}, 365},
      {"usb_burn_finish", {ZUB_ERROR_IO, {}}, 365},
      {"usb_burn_finish!", gone, 365},
  };
  for (const auto& [text, status, result] : cases) {
    ScriptedTransport script({{0, {}}, {0, Text(text)}, status});
    TraceCapture traces;
    Runner runner;
    EXPECT_EQ(runner.Run(Cmd::kFinish, script.table(), kDevice), result) << text;
    // The accepted case leaves a trace too, so an empty trace is not the sign of success here.
    ASSERT_EQ(traces.lines().size(), 1u);
    if (result == 0) {
      EXPECT_EQ(traces.lines()[0],
                Line("EZub_Dev_Finish", 364, "device left after its finish reply"));
    }
  }
}

}  // namespace
}  // namespace velk
