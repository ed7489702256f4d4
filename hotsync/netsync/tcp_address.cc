#include "hotsync/netsync/tcp_transport.h"

#include "util/number_text.h"

namespace hotsync::netsync {

using vornsync::Status;

Status ParseTcpAddress(const std::string& text, uint16_t defaultPort, TcpAddress* out) {
  std::string host = text;
  std::string port;
  bool hasPort = false;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string::npos) return Status::Invalid("no ']' after the address: " + text);
    host = text.substr(1, close - 1);
    if (close + 1 < text.size()) {
      if (text[close + 1] != ':') return Status::Invalid("text after the address: " + text);
      port = text.substr(close + 2);
      hasPort = true;
    }
  } else {
    const size_t colon = text.rfind(':');
    if (colon != std::string::npos) {
      if (text.find(':') != colon) {
        return Status::Invalid("an IPv6 address goes in brackets, [ADDRESS]:PORT: " + text);
      }
      host = text.substr(0, colon);
      port = text.substr(colon + 1);
      hasPort = true;
    }
  }
  if (host.empty()) return Status::Invalid("no host in the address: " + text);
  uint32_t number = defaultPort;
  if (hasPort) {
    if (port.size() > 5 || !vornsync::ParseDecimal(port, &number)) {
      return Status::Invalid("not a port number: " + text);
    }
    if (number > 65535) return Status::Invalid("the port is above 65535: " + text);
  }
  out->host = host;
  out->port = static_cast<uint16_t>(number);
  return Status::Ok();
}

}  // namespace hotsync::netsync
