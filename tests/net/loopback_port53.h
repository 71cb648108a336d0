// Port 53 on loopback addresses for the tests that start a name server:
// a socket bound there, and a free address drawn at random so that test
// runs going on at the same time do not meet.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace loopback_port53 {

// A socket of that type bound to address, port 53; -1 when it is taken.
inline int BindPort53(const std::string &address, int type, bool reuse = true) {
  int fd = socket(AF_INET, type, 0);
  int yes = 1;
  if (reuse) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  struct sockaddr_in at;
  std::memset(&at, 0, sizeof at);
  at.sin_family = AF_INET;
  at.sin_port = htons(53);
  inet_pton(AF_INET, address.c_str(), &at.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr *>(&at), sizeof at) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A loopback address whose port 53 is free for UDP and TCP.
inline std::string FreeLoopbackAddress() {
  static const bool seeded = (srandom(static_cast<unsigned>(getpid() ^ time(nullptr))), true);
  (void)seeded;
  for (int attempt = 0; attempt < 100; attempt++) {
    unsigned r = static_cast<unsigned>(random());
    std::string address = "127." + std::to_string(100 + r % 150) + "." + std::to_string(1 + (r >> 8) % 254) +
                          "." + std::to_string(1 + (r >> 16) % 254);
    int udp = BindPort53(address, SOCK_DGRAM);
    if (udp < 0) continue;
    int tcp = BindPort53(address, SOCK_STREAM);
    close(udp);
    if (tcp < 0) continue;
    close(tcp);
    return address;
  }
  return "127.0.0.2";
}

}  // namespace loopback_port53
