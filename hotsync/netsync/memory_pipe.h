// Two transports joined in memory: what one writes, the other reads. For tests of the framing
// and the exchanges without a network; safe to use from two threads, one per end.
#ifndef HOTSYNC_NETSYNC_MEMORY_PIPE_H_
#define HOTSYNC_NETSYNC_MEMORY_PIPE_H_

#include <memory>
#include <utility>

#include "hotsync/netsync/transport.h"

namespace hotsync::netsync {

// The two ends of a new pipe. Either end may be destroyed first: that closes it.
std::pair<std::unique_ptr<Transport>, std::unique_ptr<Transport>> MakeMemoryPipe();

}  // namespace hotsync::netsync

#endif  // HOTSYNC_NETSYNC_MEMORY_PIPE_H_
