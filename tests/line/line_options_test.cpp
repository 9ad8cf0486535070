// Where velk-line may listen, and the bearer token it then asks for.
#include "line/line_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/temp_dir.h"

namespace velk::line {
namespace {

// Follows velk-line's settings from arguments to request. ParseLineOptions fills a LineOptions and
// returns an error text, empty on success; ListenProblem judges filled options the same way and
// hands back the token it read; BearerMatches then compares such a token with what a client sends.
// The tests share no state, and only the token file test touches the disk.
TEST(LineOptions, ListenAddresses) {
  struct Case {
    std::vector<std::string> args;
    const char* host;
    int port;
    bool ok;
  } cases[] = {
      {{"--journal", "j.db"}, "127.0.0.1", 8470, true},
      {{"--journal", "j.db", "--listen", "0.0.0.0:9000"}, "0.0.0.0", 9000, true},
      {{"--journal", "j.db", "--listen", "[::1]:8471"}, "::1", 8471, true},
      {{"--journal", "j.db", "--listen", "10.0.0.5"}, "10.0.0.5", 8470, true},
      {{"--journal", "j.db", "--listen", "host:0"}, "", 0, false},
      {{"--journal", "j.db", "--listen", "host:70000"}, "", 0, false},
      {{"--journal", "j.db", "--listen", ":80"}, "", 0, false},
      {{"--journal"}, "", 0, false},
      {{"--listen", "127.0.0.1:1"}, "", 0, false},  // no record named
      {{"--journal", "j.db", "--bogus", "x"}, "", 0, false},
      {{"--journal", "j.db", "--pool", "dbname=velk"}, "", 0, false},  // one record
      {{"--pool", "dbname=velk", "--low-warn", "100"}, "127.0.0.1", 8470, true},
      {{"--pool", "dbname=velk", "--low-warn", "-1"}, "", 0, false},
  };
  for (const Case& c : cases) {
    LineOptions o;
    const std::string wrong = ParseLineOptions(c.args, o);
    SCOPED_TRACE(c.args.size() > 2 ? c.args[2] + " " + c.args.back() : c.args[0]);
    EXPECT_EQ(wrong.empty(), c.ok) << wrong;
    // After a refusal host and port are not compared; the "" and 0 in those rows are fillers.
    if (c.ok) {
      EXPECT_EQ(o.host, c.host);
      EXPECT_EQ(o.port, c.port);
    }
  }
  for (const char* loopback : {"127.0.0.1", "127.1.2.3", "::1", "localhost"}) {
    EXPECT_TRUE(IsLoopback(loopback)) << loopback;
  }
  // Near misses: a name that merely starts with a loopback address, an octet above 255, and the
  // wildcard addresses, which listen on every interface.
  for (const char* other :
       {"0.0.0.0", "::", "127.0.0.1.example.com", "127.0.0.256", "10.0.0.1", "1270.0.0.1", ""}) {
    EXPECT_FALSE(IsLoopback(other)) << other;
  }
  EXPECT_TRUE(LoopbackHostHeader("127.0.0.1:8470"));
  EXPECT_TRUE(LoopbackHostHeader("localhost"));
  EXPECT_FALSE(LoopbackHostHeader("attacker.example:8470"));
  EXPECT_FALSE(LoopbackHostHeader(""));
}

TEST(LineOptions, BeyondTheLoopbackNeedsATokenFileAndTls) {
  TempDir dir;
  const std::string token = dir.File("token");
  std::ofstream(token) << "0123456789abcdef0123\n";
  namespace fs = std::filesystem;
  // Set explicitly, since a new file's mode depends on the umask; the common 0644 would fail the
  // mode check.
  fs::permissions(token, fs::perms::owner_read | fs::perms::owner_write);
  LineOptions o;
  o.journal = "j.db";
  o.host = "0.0.0.0";
  std::string read;
  // Token file and TLS are both absent here, yet the token file is the one named; each later step
  // supplies what was just asked for.
  EXPECT_NE(ListenProblem(o, read).find("needs --token-file"), std::string::npos);
  o.tokenFile = token;
  EXPECT_NE(ListenProblem(o, read).find("needs TLS"), std::string::npos);
  o.tlsCert = "cert.pem";
  EXPECT_NE(ListenProblem(o, read).find("both --tls-cert and --tls-key"), std::string::npos);
  o.tlsKey = "key.pem";
  EXPECT_EQ(ListenProblem(o, read), "");
  EXPECT_EQ(read, "0123456789abcdef0123");

  fs::permissions(token, fs::perms::group_read, fs::perm_options::add);
  EXPECT_NE(ListenProblem(o, read).find("mode 0600"), std::string::npos);
  // Back to 0600 first, so that only the token's length is left to refuse; rewriting the file
  // keeps its mode.
  fs::permissions(token, fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(token) << "short\n";
  EXPECT_NE(ListenProblem(o, read).find("shorter than 16"), std::string::npos);
  o.tokenFile = dir.path();
  EXPECT_NE(ListenProblem(o, read).find("not a readable regular file"), std::string::npos);

  // On the loopback neither is needed.
  LineOptions local;
  local.journal = "j.db";
  EXPECT_EQ(ListenProblem(local, read), "");
  EXPECT_EQ(read, "");
}

TEST(LineOptions, BearerToken) {
  const std::string token = "0123456789abcdef";
  EXPECT_TRUE(BearerMatches(token, "Bearer 0123456789abcdef"));
  // One character short, one too many, and one in the wrong case: neither a prefix nor a caseless
  // comparison would do.
  for (const char* wrong : {"", "Bearer ", "Bearer 0123456789abcde", "Bearer 0123456789abcdefX",
                            "Bearer 0123456789abcdeF", "bearer 0123456789abcdef",
                            "Basic 0123456789abcdef", "0123456789abcdef"}) {
    EXPECT_FALSE(BearerMatches(token, wrong)) << wrong;
  }
  // With no token set, comparing the two texts alone would let this header in.
  EXPECT_FALSE(BearerMatches("", "Bearer "));
}

}  // namespace
}  // namespace velk::line
