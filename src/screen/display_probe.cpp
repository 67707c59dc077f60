/*
 * Asks an X display for a sign of life over a plain socket. The name is split into host and
 * number, a local or TCP connection is opened, the setup request is sent, and the first byte of
 * the reply settles the matter. One deadline, fixed once the name is parsed, is handed to each
 * connection attempt and to the wait for the reply, so they draw on the same time budget.
 */
#include "screen/display_probe.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>

namespace kalmosa {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as no limit; with 0 it only looks and
// returns.
int left_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Connects without blocking beyond the deadline; the socket, or -1.
int connect_by(int family, const sockaddr* address, socklen_t length, Clock::time_point deadline) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, address, length) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) {
      ::close(fd);
      return -1;
    }
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    // The socket also turns writable when the connection fails, so SO_ERROR has to tell success
    // from refusal.
    if (::poll(&p, 1, left_ms(deadline)) != 1 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 ||
        error != 0) {
      ::close(fd);
      return -1;
    }
  }
  return fd;
}

int connect_local(const std::string& number, Clock::time_point deadline) {
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (bool abstract : {false, true}) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::size_t offset = abstract ? 1 : 0;  // the abstract name starts with a zero byte
    if (path.size() + offset >= sizeof address.sun_path) return -1;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    // A file name is counted with its closing zero; in an abstract name every counted byte
    // matters, so an extra zero would name another socket.
    socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    int fd = connect_by(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, deadline);
    if (fd >= 0) return fd;
  }
  return -1;
}

int connect_tcp(const std::string& host, const std::string& number, Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(6000 + std::stoi(number));
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next)
    fd = connect_by(a->ai_family, a->ai_addr, a->ai_addrlen, deadline);
  ::freeaddrinfo(found);
  return fd;
}

}  // namespace

std::string x_display_problem(const std::string& display, int limit_ms) {
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return "";
  const std::string host = display.substr(0, colon);
  std::string number;
  // Stops at the screen part: ":1.0" gives "1".
  for (std::size_t i = colon + 1; i < display.size() && display[i] >= '0' && display[i] <= '9'; ++i)
    number += display[i];
  // Five digits at most keep stoi within int.
  if (number.empty() || number.size() > 5 || host.find('/') != std::string::npos) return "";

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limit_ms);
  const bool local = host.empty() || host == "unix";
  int fd = local ? connect_local(number, deadline) : connect_tcp(host, number, deadline);
  if (fd < 0) return "display " + display + " cannot be reached";

  // The connection setup of the X protocol, little-endian, version 11.0, no authorisation:
  // any server answers it at once, even if only to refuse.
  const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  bool answered = false;
  // With MSG_NOSIGNAL a peer that has hung up makes the send fail instead of raising SIGPIPE.
  if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof setup)) {
    pollfd p{fd, POLLIN, 0};
    unsigned char reply = 0;
    // One byte of any value is enough; a closed connection makes recv return 0, which counts as no
    // answer.
    answered = ::poll(&p, 1, left_ms(deadline)) == 1 && ::recv(fd, &reply, 1, 0) == 1;
  }
  ::close(fd);
  if (!answered) return "display " + display + " does not answer within " + std::to_string(limit_ms / 1000) + " s";
  return "";
}

}  // namespace kalmosa
