#include "hotsync/netsync/tcp_transport.h"

#include <utility>

#include "platform/tcp_socket.h"

namespace hotsync::netsync {
namespace {

using vornsync::Status;
namespace platform = vornsync::platform;

// A connection of the platform's sockets as a transport.
class TcpStream : public Transport {
 public:
  explicit TcpStream(std::unique_ptr<platform::TcpConnection> connection)
      : connection_(std::move(connection)) {}

  Status ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) override {
    return connection_->ReadExactly(buffer, size, deadline);
  }
  Status WriteAll(const uint8_t* data, size_t size, Deadline deadline) override {
    return connection_->WriteAll(data, size, deadline);
  }
  void Close() override { connection_->Close(); }

 private:
  std::unique_ptr<platform::TcpConnection> connection_;
};

class TcpSocketListener : public TcpListener {
 public:
  explicit TcpSocketListener(std::unique_ptr<platform::TcpListener> listener)
      : listener_(std::move(listener)) {}

  uint16_t port() const override { return listener_->port(); }

  Status Accept(Deadline deadline, std::unique_ptr<Transport>* connection,
                std::string* peer) override {
    std::unique_ptr<platform::TcpConnection> accepted;
    Status status = listener_->Accept(deadline, &accepted, peer);
    if (status.ok()) *connection = std::make_unique<TcpStream>(std::move(accepted));
    return status;
  }

 private:
  std::unique_ptr<platform::TcpListener> listener_;
};

}  // namespace

Status ListenTcp(const std::string& host, uint16_t port, std::unique_ptr<TcpListener>* listener) {
  std::unique_ptr<platform::TcpListener> socket;
  Status status = platform::ListenTcp(host, port, &socket);
  if (status.ok()) *listener = std::make_unique<TcpSocketListener>(std::move(socket));
  return status;
}

Status ConnectTcp(const std::string& host, uint16_t port, Deadline deadline,
                  std::unique_ptr<Transport>* connection) {
  std::unique_ptr<platform::TcpConnection> socket;
  Status status = platform::ConnectTcp(host, port, deadline, &socket);
  if (status.ok()) *connection = std::make_unique<TcpStream>(std::move(socket));
  return status;
}

}  // namespace hotsync::netsync
