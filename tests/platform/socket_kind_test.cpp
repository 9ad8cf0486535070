/*
 * Checks that IsLocalSocket accepts a Unix-domain socket and refuses an IPv4 one and values that
 * are no open descriptor.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/socket_kind.h"

namespace {

TEST(SocketKind, LocalOnlyForUnixDomainSockets) {
  int pair[2] = {-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_TRUE(velk::plat::IsLocalSocket(pair[0]));
  const int tcp = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(tcp, 0);
  EXPECT_FALSE(velk::plat::IsLocalSocket(tcp));
  ::close(tcp);
  ::close(pair[0]);
  ::close(pair[1]);
  EXPECT_FALSE(velk::plat::IsLocalSocket(-1));
  // Narrowed to 32 bits this would become 0, which can be a real descriptor.
  EXPECT_FALSE(velk::plat::IsLocalSocket(std::intptr_t{1} << 40));
}

}  // namespace
