// Serial link packets over a byte stream: each packet sent is one write, and a receive reads
// exactly the bytes that the packet being read still needs (SlpDecoder::BytesWanted), so that
// it never waits for bytes beyond a packet's end, and skips noise and damaged packets.
//
// Over the serial stack a read that gives up is no failure of the line: PADP waits for an
// acknowledgement with a read that gives up at the time to send again. The transport must
// therefore stay usable after a read that timed out (the serial port's transport, the
// memory pipe and TCP do); bytes that such a read took are lost as on a noisy line, and the
// packet they belonged to is sent again.
#ifndef HOTSYNC_SERIAL_SLP_CHANNEL_H_
#define HOTSYNC_SERIAL_SLP_CHANNEL_H_

#include <cstddef>
#include <cstdint>

#include "hotsync/netsync/transport.h"
#include "hotsync/serial/slp_packet.h"
#include "util/status.h"

namespace hotsync::serial {

using netsync::Clock;
using netsync::Deadline;

// What went over the line, for the link's figures.
struct SlpChannelCounts {
  uint64_t packetsSent = 0;
  uint64_t bytesSent = 0;
  uint64_t bytesRead = 0;
};

class SlpChannel {
 public:
  // REQUIRES: transport outlives the channel.
  explicit SlpChannel(netsync::Transport* transport, size_t maxBody = kMaxSlpBodySize)
      : transport_(transport), decoder_(maxBody) {}

  // Writes the packet's bytes.
  vornsync::Status Send(const SlpPacket& packet, Deadline deadline);
  // The next good packet. The transport's failure when it fails, or when the deadline passes
  // first (then *timedOut is true, and a later receive goes on with the bytes read so far).
  vornsync::Status Receive(Deadline deadline, SlpPacket* packet, bool* timedOut);

  const SlpChannelCounts& counts() const { return counts_; }
  const SlpDecodeCounts& decodeCounts() const { return decoder_.counts(); }
  netsync::Transport* transport() { return transport_; }

 private:
  netsync::Transport* transport_;
  SlpDecoder decoder_;
  Bytes frame_;    // the bytes of the packet being sent
  Bytes scratch_;  // the bytes being read
  SlpChannelCounts counts_;
};

}  // namespace hotsync::serial

#endif  // HOTSYNC_SERIAL_SLP_CHANNEL_H_
