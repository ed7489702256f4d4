// The TCP connections of platform/tcp_socket.h over POSIX sockets. Every socket is non-blocking
// and every wait is a poll(2) bounded by the caller's deadline, so no call can hang.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/tcp_socket.h"

namespace vornsync::platform {
namespace {

std::string ErrorText(int error) { return std::strerror(error); }

// Milliseconds left until the deadline, for poll(2); 0 once it has passed.
int MillisecondsLeft(TcpDeadline deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TcpClock::now());
  if (left.count() <= 0) return 0;
  return static_cast<int>(std::min<int64_t>(left.count(), 60 * 60 * 1000));
}

// Waits until the socket is ready for events; false with *timedOut or *error otherwise.
bool WaitFor(int fd, short events, TcpDeadline deadline, bool* timedOut, int* error) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, MillisecondsLeft(deadline));
    if (ready > 0) return true;
    if (ready == 0) {
      if (TcpClock::now() < deadline) continue;  // poll rounds down: wait the rest
      *timedOut = true;
      return false;
    }
    if (errno == EINTR) continue;
    *error = errno;
    return false;
  }
}

// Makes the descriptor non-blocking and closes it on exec, so that child programs do not inherit
// it. On failure errno still holds the reason, which callers read before they close the socket.
bool MakeNonBlocking(int fd) {
  const int flags = fcntl(fd, F_GETFL, 0);
  return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
         fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

class SocketStream : public TcpConnection {
 public:
  explicit SocketStream(int fd) : fd_(fd) {
    const int on = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);  // requests are small
#ifdef SO_NOSIGPIPE
    setsockopt(fd_, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
  }
  ~SocketStream() override { Close(); }

  Status ReadExactly(uint8_t* buffer, size_t size, TcpDeadline deadline) override {
    size_t done = 0;
    while (done < size) {
      if (fd_ < 0) return Status::IoError("reading a closed connection");
      const ssize_t got = recv(fd_, buffer + done, size - done, 0);
      if (got > 0) {
        done += static_cast<size_t>(got);
        continue;
      }
      if (got == 0) {
        return Status::IoError("the other side closed the connection after " +
                               std::to_string(done) + " of " + std::to_string(size) + " bytes");
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return Status::IoError("reading the connection: " + ErrorText(errno));
      }
      bool timedOut = false;
      int error = 0;
      if (!WaitFor(fd_, POLLIN, deadline, &timedOut, &error)) {
        if (timedOut) {
          return Status::TimedOut("reading the connection timed out after " + std::to_string(done) +
                                  " of " + std::to_string(size) + " bytes");
        }
        return Status::IoError("waiting for the connection: " + ErrorText(error));
      }
    }
    return Status::Ok();
  }

  Status WriteAll(const uint8_t* data, size_t size, TcpDeadline deadline) override {
    size_t done = 0;
    while (done < size) {
      if (fd_ < 0) return Status::IoError("writing a closed connection");
#ifdef MSG_NOSIGNAL
      const int flags = MSG_NOSIGNAL;  // a closed peer is an error, not a signal
#else
      const int flags = 0;
#endif
      const ssize_t put = send(fd_, data + done, size - done, flags);
      if (put >= 0) {
        done += static_cast<size_t>(put);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return Status::IoError("writing the connection: " + ErrorText(errno));
      }
      bool timedOut = false;
      int error = 0;
      if (!WaitFor(fd_, POLLOUT, deadline, &timedOut, &error)) {
        if (timedOut) return Status::TimedOut("writing the connection timed out");
        return Status::IoError("waiting for the connection: " + ErrorText(error));
      }
    }
    return Status::Ok();
  }

  // May be called more than once: fd_ becomes -1, so the destructor does not close a number that
  // the system may have given to another file since.
  void Close() override {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
  }

 private:
  int fd_;
};

// The addresses of host:port, numeric or looked up; passive for a listening socket.
Status Resolve(const std::string& host, uint16_t port, bool passive, addrinfo** result) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // ai_family stays 0: IPv4 and IPv6 alike.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  const std::string service = std::to_string(port);
  // The port goes in as decimal text, which getaddrinfo takes as a service. On success the caller
  // owns the list and must release it with freeaddrinfo.
  const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, result);
  if (error != 0) {
    return Status::NotFound("cannot find the address " + host + ": " + gai_strerror(error));
  }
  return Status::Ok();
}

class SocketListener : public TcpListener {
 public:
  SocketListener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  ~SocketListener() override { close(fd_); }

  uint16_t port() const override { return port_; }

  Status Accept(TcpDeadline deadline, std::unique_ptr<TcpConnection>* connection,
                std::string* peer) override {
    for (;;) {
      sockaddr_storage address;
      socklen_t length = sizeof address;
      const int fd = accept(fd_, reinterpret_cast<sockaddr*>(&address), &length);
      if (fd >= 0) {
        if (!MakeNonBlocking(fd)) {
          const int error = errno;
          close(fd);
          return Status::IoError("preparing the connection: " + ErrorText(error));
        }
        if (peer != nullptr) {
          char host[NI_MAXHOST];
          *peer = getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host,
                              nullptr, 0, NI_NUMERICHOST) == 0
                      ? PeerAddressText(host)
                      : std::string();
        }
        *connection = std::make_unique<SocketStream>(fd);
        return Status::Ok();
      }
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        return Status::IoError("accepting a connection: " + ErrorText(errno));
      }
      bool timedOut = false;
      int error = 0;
      if (!WaitFor(fd_, POLLIN, deadline, &timedOut, &error)) {
        if (timedOut) {
          return Status::TimedOut("no handheld connected to port " + std::to_string(port_) +
                                  " in time (timed out)");
        }
        return Status::IoError("waiting for a connection: " + ErrorText(error));
      }
    }
  }

 private:
  int fd_;
  uint16_t port_;
};

// Asks the socket for its port, which matters when port 0 was requested and the system chose a
// free one. The result is 0 when it cannot be told.
uint16_t LocalPort(int fd) {
  sockaddr_storage address;
  socklen_t length = sizeof address;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  return 0;
}

}  // namespace

Status ListenTcp(const std::string& host, uint16_t port, std::unique_ptr<TcpListener>* listener) {
  addrinfo* addresses = nullptr;
  Status status = Resolve(host, port, true, &addresses);
  if (!status.ok()) return status;
  std::string failure = "no address";
  for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) {
      failure = ErrorText(errno);
      continue;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!MakeNonBlocking(fd) || bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4) != 0) {
      failure = ErrorText(errno);
      close(fd);
      continue;
    }
    freeaddrinfo(addresses);
    *listener = std::make_unique<SocketListener>(fd, LocalPort(fd));
    return Status::Ok();
  }
  freeaddrinfo(addresses);
  return Status::IoError("cannot listen on " + host + ":" + std::to_string(port) + ": " + failure);
}

Status ConnectTcp(const std::string& host, uint16_t port, TcpDeadline deadline,
                  std::unique_ptr<TcpConnection>* connection) {
  addrinfo* addresses = nullptr;
  Status status = Resolve(host, port, false, &addresses);
  if (!status.ok()) return status;
  std::string failure = "no address";
  for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (fd < 0) {
      failure = ErrorText(errno);
      continue;
    }
    if (!MakeNonBlocking(fd)) {
      failure = ErrorText(errno);
      close(fd);
      continue;
    }
    int error = 0;
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      if (errno != EINPROGRESS && errno != EINTR) {
        error = errno;
      } else {
        bool timedOut = false;
        if (!WaitFor(fd, POLLOUT, deadline, &timedOut, &error)) {
          close(fd);
          freeaddrinfo(addresses);
          if (timedOut) {
            return Status::TimedOut("connecting to " + host + ":" + std::to_string(port) +
                                    " timed out");
          }
          return Status::IoError("connecting to " + host + ":" + std::to_string(port) + ": " +
                                 ErrorText(error));
        }
        socklen_t length = sizeof error;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
    if (error != 0) {
      failure = ErrorText(error);
      close(fd);
      continue;
    }
    freeaddrinfo(addresses);
    *connection = std::make_unique<SocketStream>(fd);
    return Status::Ok();
  }
  freeaddrinfo(addresses);
  return Status::IoError("cannot connect to " + host + ":" + std::to_string(port) + ": " + failure);
}

}  // namespace vornsync::platform
