// TCP connections: a socket that listens for connections, and connected byte streams. Every
// socket is non-blocking and every wait is bounded by the caller's deadline, so that no call can
// hang. POSIX sockets in posix/tcp_socket.cc, Winsock in win32/tcp_socket.cc; Network HotSync
// (hotsync/netsync/tcp_transport.h) runs over them. Only the program links them.
#ifndef VORNSYNC_PLATFORM_TCP_SOCKET_H_
#define VORNSYNC_PLATFORM_TCP_SOCKET_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "util/status.h"

namespace vornsync::platform {

using TcpClock = std::chrono::steady_clock;
// The moment after which a wait gives up.
using TcpDeadline = TcpClock::time_point;

// A connected stream. A failed read or write leaves it of no further use: the caller closes it.
class TcpConnection {
 public:
  virtual ~TcpConnection() = default;

  // Reads exactly size bytes into buffer. An IoError when the other side ends the stream
  // first, when the deadline passes ("timed out"), or when the system refuses.
  virtual Status ReadExactly(uint8_t* buffer, size_t size, TcpDeadline deadline) = 0;
  // Writes all size bytes; an IoError when the stream is closed, the deadline passes or the
  // system refuses.
  virtual Status WriteAll(const uint8_t* data, size_t size, TcpDeadline deadline) = 0;
  // Ends the stream in both directions; later reads and writes fail, and so do the other
  // side's reads once it has read what was sent before.
  virtual void Close() = 0;
};

class TcpListener {
 public:
  virtual ~TcpListener() = default;
  // The port listened on: the system's choice when port 0 was asked for.
  virtual uint16_t port() const = 0;
  // Waits for one connection until the deadline; *peer (when not null) receives the numeric
  // address of the other end ("192.168.1.20", "::1"; an IPv4 peer of an IPv6 socket in its
  // IPv4 form).
  virtual Status Accept(TcpDeadline deadline, std::unique_ptr<TcpConnection>* connection,
                        std::string* peer) = 0;
};

// For the socket layers: the numeric text of a peer's address as the system gives it, with an
// IPv4 address mapped into IPv6 ("::ffff:192.168.1.20") given in its IPv4 form.
std::string PeerAddressText(const std::string& numeric);

// Listens on host (a local address; "0.0.0.0" for every IPv4 interface) and port.
Status ListenTcp(const std::string& host, uint16_t port, std::unique_ptr<TcpListener>* listener);

// Connects to host:port, giving up at the deadline.
Status ConnectTcp(const std::string& host, uint16_t port, TcpDeadline deadline,
                  std::unique_ptr<TcpConnection>* connection);

}  // namespace vornsync::platform

#endif  // VORNSYNC_PLATFORM_TCP_SOCKET_H_
