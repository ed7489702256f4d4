// Network HotSync over TCP: a desktop listens (the handheld connects to it), a played handheld
// connects. The sockets are the platform layer's (platform/tcp_socket.h), where every wait is
// bounded by a deadline; here they become transports.
#ifndef HOTSYNC_NETSYNC_TCP_TRANSPORT_H_
#define HOTSYNC_NETSYNC_TCP_TRANSPORT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "hotsync/netsync/transport.h"

namespace hotsync::netsync {

// The port on which a desktop waits for Network HotSync.
inline constexpr uint16_t kNetSyncPort = 14238;

struct TcpAddress {
  std::string host;
  uint16_t port = kNetSyncPort;
};

// Reads HOST or HOST:PORT (a name or a dotted IPv4 address; an IPv6 address in brackets,
// [::1]:PORT). Without a port, defaultPort. Invalid for an empty host or a port that is not a
// number of 0-65535.
vornsync::Status ParseTcpAddress(const std::string& text, uint16_t defaultPort, TcpAddress* out);

class TcpListener {
 public:
  virtual ~TcpListener() = default;
  // The port listened on: the system's choice when port 0 was asked for.
  virtual uint16_t port() const = 0;
  // Waits for one connection until the deadline; *peer (when not null) receives the numeric
  // address of the other end ("192.168.1.20", "::1"; an IPv4 peer of an IPv6 socket in its
  // IPv4 form).
  virtual vornsync::Status Accept(Deadline deadline, std::unique_ptr<Transport>* connection,
                                  std::string* peer) = 0;
  vornsync::Status Accept(Deadline deadline, std::unique_ptr<Transport>* connection) {
    return Accept(deadline, connection, nullptr);
  }
};

// Listens on host (a local address; "0.0.0.0" for every IPv4 interface) and port.
vornsync::Status ListenTcp(const std::string& host, uint16_t port,
                           std::unique_ptr<TcpListener>* listener);

// Connects to host:port, giving up at the deadline.
vornsync::Status ConnectTcp(const std::string& host, uint16_t port, Deadline deadline,
                            std::unique_ptr<Transport>* connection);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_TCP_TRANSPORT_H_
