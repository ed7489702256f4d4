// A byte stream between a desktop and a handheld: reads of an exact number of bytes that give
// up at a deadline, and writes of all the bytes given. Network HotSync runs over a TCP
// connection (tcp_transport.h); tests run it over a pipe in memory (memory_pipe.h).
//
// A failed read or write leaves the stream of no further use: the caller closes it.
#ifndef HOTSYNC_NETSYNC_TRANSPORT_H_
#define HOTSYNC_NETSYNC_TRANSPORT_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "util/status.h"

namespace hotsync::netsync {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
// The moment after which a wait gives up.
using Deadline = Clock::time_point;

inline Deadline DeadlineIn(std::chrono::milliseconds wait) { return Clock::now() + wait; }

class Transport {
 public:
  virtual ~Transport() = default;

  // Reads exactly size bytes into buffer. TimedOut ("... timed out ...") when the deadline
  // passes; an IoError when the other side ends the stream first or the system refuses.
  virtual vornsync::Status ReadExactly(uint8_t* buffer, size_t size, Deadline deadline) = 0;
  // Writes all size bytes; TimedOut when the deadline passes, an IoError when the stream is
  // closed or the system refuses.
  virtual vornsync::Status WriteAll(const uint8_t* data, size_t size, Deadline deadline) = 0;
  // Ends the stream in both directions; later reads and writes fail, and so do the other
  // side's reads once it has read what was sent before.
  virtual void Close() = 0;
};

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_TRANSPORT_H_
