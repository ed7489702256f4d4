// Numeric IP addresses, as --allow names the peers that may connect and as the sockets name the
// peer of a connection. An IPv4 address is kept as the IPv6 address that maps it
// (::ffff:a.b.c.d), which is how a peer that connects over IPv4 to a socket of both families
// appears, so that the two forms of one address compare equal.
#ifndef HOTSYNC_NETSYNC_IP_ADDRESS_H_
#define HOTSYNC_NETSYNC_IP_ADDRESS_H_

#include <array>
#include <cstdint>
#include <string_view>

#include "util/status.h"

namespace hotsync::netsync {

struct IpAddress {
  std::array<uint8_t, 16> bytes{};

  bool operator==(const IpAddress&) const = default;
};

// Reads a numeric address: IPv4 as four decimal numbers of 0-255 with dots (no leading zeros,
// which some readers take for octal), or IPv6 as up to eight groups of 1-4 hexadecimal digits
// with colons, at most one "::" standing for the zero groups left out, and the last 32 bits
// optionally as IPv4. An IPv6 address may stand in brackets and carry a zone ("%eth0"), which
// is ignored. Invalid for anything else: a name is never looked up.
vornsync::Status ParseIpAddress(std::string_view text, IpAddress* address);

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_IP_ADDRESS_H_
