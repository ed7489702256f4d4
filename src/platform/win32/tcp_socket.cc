// The TCP connections of platform/tcp_socket.h over Winsock. Every socket is non-blocking and
// every wait is a select() bounded by the caller's deadline, so no call can hang.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/tcp_socket.h"

namespace vornsync::platform {
namespace {

// Opens TCP connections, either by listening or by connecting, and hands them out as Transport
// objects that move exact byte counts. ListenTcp and ConnectTcp both start Winsock, resolve the
// host to a list of addresses and try these in order until one works; the socket then belongs to a
// SocketListener or SocketStream, which closes it. Sockets are made non-blocking before use, so
// reads, writes, accepts and connects try the operation first and turn to WaitFor when Winsock
// answers WSAEWOULDBLOCK. Deadlines are absolute, so repeated waits within one call share the same
// time budget.
std::string ErrorText(int error) { return "Winsock error " + std::to_string(error); }

// Winsock is started once for the process and left running.
bool StartWinsock(std::string* failure) {
  static std::once_flag once;
  static int result = 0;
  std::call_once(once, [] {
    WSADATA data;
    // WSAStartup returns its error directly; WSAGetLastError cannot be relied on before Winsock
    // has started.
    result = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) *failure = "cannot start Winsock: " + ErrorText(result);
  return result == 0;
}

// Waits until the socket can be read (or written); false with *timedOut or *error otherwise.
bool WaitFor(SOCKET s, bool forWrite, TcpDeadline deadline, bool* timedOut, int* error) {
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - TcpClock::now()).count();
    const long long wait = std::max<long long>(0, std::min<long long>(left, 3600LL * 1000000));
    timeval timeout;
    timeout.tv_sec = static_cast<long>(wait / 1000000);
    timeout.tv_usec = static_cast<long>(wait % 1000000);
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    const int n =
        select(0, forWrite ? nullptr : &ready, forWrite ? &ready : nullptr, &failed, &timeout);
    if (n > 0) return true;
    if (n == 0) {
      if (TcpClock::now() < deadline) continue;
      *timedOut = true;
      return false;
    }
    *error = WSAGetLastError();
    return false;
  }
}

bool MakeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ioctlsocket(s, FIONBIO, &on) == 0;
}

class SocketStream : public TcpConnection {
 public:
  explicit SocketStream(SOCKET s) : socket_(s) {
    const BOOL on = TRUE;
    // Turns off the delay that gathers small writes into larger packets. The result is ignored
    // because the connection works without this option, only slower.
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  }
  ~SocketStream() override { Close(); }

  Status ReadExactly(uint8_t* buffer, size_t size, TcpDeadline deadline) override {
    size_t done = 0;
    while (done < size) {
      if (socket_ == INVALID_SOCKET) return Status::IoError("reading a closed connection");
      const int chunk = static_cast<int>(std::min<size_t>(size - done, 1 << 20));
      const int got = recv(socket_, reinterpret_cast<char*>(buffer + done), chunk, 0);
      if (got > 0) {
        done += static_cast<size_t>(got);
        continue;
      }
      if (got == 0) {
        return Status::IoError("the other side closed the connection after " +
                               std::to_string(done) + " of " + std::to_string(size) + " bytes");
      }
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) {
        return Status::IoError("reading the connection: " + ErrorText(error));
      }
      bool timedOut = false;
      int waitError = 0;
      if (!WaitFor(socket_, false, deadline, &timedOut, &waitError)) {
        if (timedOut) {
          return Status::TimedOut("reading the connection timed out after " + std::to_string(done) +
                                  " of " + std::to_string(size) + " bytes");
        }
        return Status::IoError("waiting for the connection: " + ErrorText(waitError));
      }
    }
    return Status::Ok();
  }

  Status WriteAll(const uint8_t* data, size_t size, TcpDeadline deadline) override {
    size_t done = 0;
    while (done < size) {
      if (socket_ == INVALID_SOCKET) return Status::IoError("writing a closed connection");
      const int chunk = static_cast<int>(std::min<size_t>(size - done, 1 << 20));
      const int put = send(socket_, reinterpret_cast<const char*>(data + done), chunk, 0);
      if (put >= 0) {
        done += static_cast<size_t>(put);
        continue;
      }
      const int error = WSAGetLastError();
      if (error != WSAEWOULDBLOCK) {
        return Status::IoError("writing the connection: " + ErrorText(error));
      }
      bool timedOut = false;
      int waitError = 0;
      if (!WaitFor(socket_, true, deadline, &timedOut, &waitError)) {
        if (timedOut) return Status::TimedOut("writing the connection timed out");
        return Status::IoError("waiting for the connection: " + ErrorText(waitError));
      }
    }
    return Status::Ok();
  }

  void Close() override {
    if (socket_ != INVALID_SOCKET) {
      closesocket(socket_);
      // Marks the stream closed, so a second Close, or the destructor after it, does not close a
      // handle value that Winsock may have reused.
      socket_ = INVALID_SOCKET;
    }
  }

 private:
  SOCKET socket_;
};

// On success the caller owns the list in *result and must release it with freeaddrinfo; on failure
// there is nothing to release.
Status Resolve(const std::string& host, uint16_t port, bool passive, addrinfo** result) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  // ai_family stays 0: IPv4 and IPv6 alike.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = passive ? AI_PASSIVE : 0;
  const std::string service = std::to_string(port);
  const int error = getaddrinfo(host.c_str(), service.c_str(), &hints, result);
  if (error != 0) {
    return Status::NotFound("cannot find the address " + host + ": " + ErrorText(error));
  }
  return Status::Ok();
}

// Reads the port from the bound socket, so a listener asked for port 0 learns which one the system
// chose. Returns 0 when the port cannot be determined.
uint16_t LocalPort(SOCKET s) {
  sockaddr_storage address;
  int length = sizeof address;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) {
    return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  }
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  }
  return 0;
}

class SocketListener : public TcpListener {
 public:
  SocketListener(SOCKET s, uint16_t port) : socket_(s), port_(port) {}
  ~SocketListener() override { closesocket(socket_); }

  uint16_t port() const override { return port_; }

  Status Accept(TcpDeadline deadline, std::unique_ptr<TcpConnection>* connection,
                std::string* peer) override {
    for (;;) {
      sockaddr_storage address;
      int length = sizeof address;
      const SOCKET s = accept(socket_, reinterpret_cast<sockaddr*>(&address), &length);
      if (s != INVALID_SOCKET) {
        if (!MakeNonBlocking(s)) {
          const int error = WSAGetLastError();
          closesocket(s);
          return Status::IoError("preparing the connection: " + ErrorText(error));
        }
        if (peer != nullptr) {
          char host[NI_MAXHOST];
          *peer = getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host,
                              nullptr, 0, NI_NUMERICHOST) == 0
                      ? PeerAddressText(host)
                      : std::string();
        }
        *connection = std::make_unique<SocketStream>(s);
        return Status::Ok();
      }
      const int error = WSAGetLastError();
      if (error == WSAECONNRESET) continue;
      if (error != WSAEWOULDBLOCK) {
        return Status::IoError("accepting a connection: " + ErrorText(error));
      }
      bool timedOut = false;
      int waitError = 0;
      if (!WaitFor(socket_, false, deadline, &timedOut, &waitError)) {
        if (timedOut) {
          return Status::TimedOut("no handheld connected to port " + std::to_string(port_) +
                                  " in time (timed out)");
        }
        return Status::IoError("waiting for a connection: " + ErrorText(waitError));
      }
    }
  }

 private:
  SOCKET socket_;
  uint16_t port_;
};

}  // namespace

Status ListenTcp(const std::string& host, uint16_t port, std::unique_ptr<TcpListener>* listener) {
  std::string failure;
  if (!StartWinsock(&failure)) return Status::IoError(failure);
  addrinfo* addresses = nullptr;
  Status status = Resolve(host, port, true, &addresses);
  if (!status.ok()) return status;
  failure = "no address";
  for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) {
      failure = ErrorText(WSAGetLastError());
      continue;
    }
    // No other socket, of this user or another, may bind the same address while we listen
    // (Windows otherwise lets a socket with SO_REUSEADDR take over a port in use).
    const BOOL exclusive = TRUE;
    setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
    if (!MakeNonBlocking(s) || bind(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0 ||
        listen(s, 4) != 0) {
      failure = ErrorText(WSAGetLastError());
      closesocket(s);
      continue;
    }
    freeaddrinfo(addresses);
    *listener = std::make_unique<SocketListener>(s, LocalPort(s));
    return Status::Ok();
  }
  freeaddrinfo(addresses);
  return Status::IoError("cannot listen on " + host + ":" + std::to_string(port) + ": " + failure);
}

Status ConnectTcp(const std::string& host, uint16_t port, TcpDeadline deadline,
                  std::unique_ptr<TcpConnection>* connection) {
  std::string failure;
  if (!StartWinsock(&failure)) return Status::IoError(failure);
  addrinfo* addresses = nullptr;
  Status status = Resolve(host, port, false, &addresses);
  if (!status.ok()) return status;
  failure = "no address";
  for (addrinfo* a = addresses; a != nullptr; a = a->ai_next) {
    const SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET || !MakeNonBlocking(s)) {
      failure = ErrorText(WSAGetLastError());
      if (s != INVALID_SOCKET) closesocket(s);
      continue;
    }
    int error = 0;
    if (connect(s, a->ai_addr, static_cast<int>(a->ai_addrlen)) != 0) {
      error = WSAGetLastError();
      if (error == WSAEWOULDBLOCK) {
        bool timedOut = false;
        error = 0;
        if (!WaitFor(s, true, deadline, &timedOut, &error)) {
          closesocket(s);
          freeaddrinfo(addresses);
          if (timedOut) {
            return Status::TimedOut("connecting to " + host + ":" + std::to_string(port) +
                                    " timed out");
          }
          return Status::IoError("connecting to " + host + ":" + std::to_string(port) + ": " +
                                 ErrorText(error));
        }
        int length = sizeof error;
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
          error = WSAGetLastError();
        }
      }
    }
    if (error != 0) {
      failure = ErrorText(error);
      closesocket(s);
      continue;
    }
    freeaddrinfo(addresses);
    *connection = std::make_unique<SocketStream>(s);
    return Status::Ok();
  }
  freeaddrinfo(addresses);
  return Status::IoError("cannot connect to " + host + ":" + std::to_string(port) + ": " + failure);
}

}  // namespace vornsync::platform
