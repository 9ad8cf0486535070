// The loopback connection, waiting on it, and the files the simulator's
// link leaves for its peers: the same on every system.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "platform/local_connection.h"
#include "platform/mapped_file.h"
#include "platform/private_file.h"
#include "platform/ready_wait.h"
#include "tests/support/temp_dir.h"

namespace {

// A listener, one connection made to it and the one it accepted.
struct LoopbackPair {
  std::unique_ptr<plat::Listener> listener;
  std::unique_ptr<plat::Connection> client;
  std::unique_ptr<plat::Connection> server;

  // The ASSERT macros return from this function only, so a test must wrap the call in
  // ASSERT_NO_FATAL_FAILURE or it would go on with null pointers.
  void Make() {
    std::string problem;
    listener = plat::Listener::OnLoopback(problem);
    ASSERT_NE(listener, nullptr) << problem;
    ASSERT_NE(listener->port(), 0);
    // Starts at a failure value, so the kNone expected below must have been set by the connect
    // call.
    plat::ConnectRefusal refusal = plat::ConnectRefusal::kFailed;
    client = plat::ConnectToLoopback(listener->port(), 2000, refusal);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(refusal, plat::ConnectRefusal::kNone);
    // Accept does not wait for a caller, as the first test shows, so the listener is waited on
    // until the connection has arrived.
    plat::WaitItem item{listener->handle()};
    ASSERT_EQ(plat::WaitForReady(&item, 1, 2000), 1);
    EXPECT_TRUE(item.readable);
    server = listener->Accept();
    ASSERT_NE(server, nullptr);
    EXPECT_FALSE(server->packets());
  }
};

TEST(LocalConnection, LoopbackCarriesPiecesBothWaysAndTellsTheEnd) {
  LoopbackPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.Make());
  EXPECT_EQ(pair.listener->Accept(), nullptr) << "nobody else waits";

  std::size_t size = 0;
  bool truncated = true;
  char buffer[16] = {};
  // Two adjoining pieces of 3 and 13 bytes cover one buffer. Received data is thus split across
  // them ("hea", then "d..."), yet can be read back as one run from the start of the buffer.
  const plat::InPiece in[] = {{buffer, 3}, {buffer + 3, sizeof buffer - 3}};
  // With the wait argument false, an idle connection answers kNothing at once and is not mistaken
  // for a closed one.
  EXPECT_EQ(pair.server->Receive(in, 2, false, size, truncated), plat::IoStatus::kNothing);
  EXPECT_EQ(pair.server->WaitReadable(0), 0);

  const plat::OutPiece out[] = {{"head", 4}, {"body", 4}, {"next", 4}};
  // Groups the pieces: the first two form one unit and the third another. The counts must add up
  // to the entries in out, here 2 + 1 = 3.
  const std::size_t counts[] = {2, 1};
  ASSERT_EQ(pair.client->Send(out, counts, 2), plat::IoStatus::kOk);
  // Bounds the waiting receives below, so lost data fails the test instead of hanging it.
  ASSERT_TRUE(pair.server->SetWaitLimit(2000));
  std::string got;
  // A stream keeps no message borders, so the 12 bytes may arrive in any number of reads.
  while (got.size() < 12) {
    ASSERT_EQ(pair.server->Receive(in, 2, true, size, truncated), plat::IoStatus::kOk);
    EXPECT_FALSE(truncated);
    got.append(buffer, size);
  }
  EXPECT_EQ(got, "headbodynext");

  // A wait on the server and a hang-up-only item on the listener: only the
  // server's item is ready once the client leaves.
  EXPECT_FALSE(pair.server->HungUp());
  pair.client.reset();
  // The empty handle in the middle must neither count as ready nor upset the wait for its
  // neighbours.
  plat::WaitItem items[] = {
      {pair.server->handle()}, {plat::kNoHandle}, {pair.listener->handle(), false}};
  ASSERT_EQ(plat::WaitForReady(items, 3, 2000), 1);
  // Systems differ in whether a closed peer shows as readable or as hung up, so either will do.
  EXPECT_TRUE(items[0].readable || items[0].hungUp);
  EXPECT_FALSE(items[2].readable);
  EXPECT_TRUE(pair.server->HungUp());
  // The 12 bytes were consumed above, so what is left to receive is the end of the stream.
  EXPECT_EQ(pair.server->Receive(in, 2, true, size, truncated), plat::IoStatus::kClosed);
}

TEST(LocalConnection, WaitsEndAndClosedPortsAreRefused) {
  LoopbackPair pair;
  ASSERT_NO_FATAL_FAILURE(pair.Make());
  ASSERT_TRUE(pair.server->SetWaitLimit(100));
  std::size_t size = 0;
  bool truncated = false;
  char buffer[4];
  const plat::InPiece in{buffer, sizeof buffer};
  const auto start = std::chrono::steady_clock::now();
  // A wait that runs out gives kNothing, the same status as a receive that did not wait; the
  // connection stays usable.
  EXPECT_EQ(pair.server->Receive(&in, 1, true, size, truncated), plat::IoStatus::kNothing);
  // The limit is 100 and the bound 80 ms, so a timer that fires slightly early still passes, while
  // a receive that returns at once does not.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(80));

  // Read out now, because the number is still needed once the listener is gone.
  const std::uint16_t port = pair.listener->port();
  EXPECT_TRUE(plat::LoopbackAccepts(port, 2000));
  pair.listener.reset();
  EXPECT_FALSE(plat::LoopbackAccepts(port, 2000));
  // Starts at kNone so that kMissing can only come from the refused connect.
  plat::ConnectRefusal refusal = plat::ConnectRefusal::kNone;
  EXPECT_EQ(plat::ConnectToLoopback(port, 2000, refusal), nullptr);
  EXPECT_EQ(refusal, plat::ConnectRefusal::kMissing);
}

TEST(PrivateFile, WrittenAnewAndRenamedOverWhatWasThere) {
  TempDir dir;
  const std::string ready = dir.File("entry.new");
  ASSERT_TRUE(plat::WritePrivateFile(ready, "first and longer"));
  // The second text is shorter than the first, so any tail left from the old content would show in
  // the read below.
  ASSERT_TRUE(plat::WritePrivateFile(ready, "port 1"));
  EXPECT_EQ(dir.Read("entry.new"), "port 1");
  dir.Write("entry", "old");
  ASSERT_TRUE(plat::RenameInPlace(ready, dir.File("entry")));
  EXPECT_EQ(dir.Read("entry"), "port 1");
  // The first rename moved the source away, so repeating it has to fail rather than report
  // success.
  EXPECT_FALSE(plat::RenameInPlace(ready, dir.File("entry"))) << "nothing left to rename";
  // A missing parent folder is not created; the write fails.
  EXPECT_FALSE(plat::WritePrivateFile(dir.File("missing/entry"), "x"));
}

TEST(MappedFile, WritesReachTheFileAndSizesAreKept) {
  TempDir dir;
  const std::string path = dir.File("area");
  // A mapping of zero bytes is refused with a null pointer.
  EXPECT_EQ(plat::MappedFile::Open(path, 0), nullptr);
  {
    // The scope ends the mapping before the file is read back.
    std::unique_ptr<plat::MappedFile> map = plat::MappedFile::Open(path, 8);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->size(), 8u);
    std::memcpy(map->data(), "mapped", 6);
  }
  // The length is given because the text holds zero bytes: six written ones plus two that fill the
  // new file up to 8.
  EXPECT_EQ(dir.Read("area"), std::string("mapped\0\0", 8));
  {
    // Asking for 4 bytes of an 8-byte file maps its beginning and does not cut the file.
    std::unique_ptr<plat::MappedFile> map = plat::MappedFile::Open(path, 4);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(map->data()), 4), "mapp");
  }
  EXPECT_EQ(dir.Read("area").size(), 8u) << "a longer file keeps its tail";
  // Touching works on a path that does not exist yet as well as on an existing file, whose content
  // must stay.
  EXPECT_TRUE(plat::TouchFile(dir.File("flag")));
  EXPECT_TRUE(plat::TouchFile(path));
  EXPECT_EQ(dir.Read("area").size(), 8u);
}

}  // namespace
