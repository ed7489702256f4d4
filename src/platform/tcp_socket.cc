#include "platform/tcp_socket.h"

namespace vornsync::platform {

std::string PeerAddressText(const std::string& numeric) {
  constexpr char kMapped[] = "::ffff:";
  constexpr size_t kMappedSize = sizeof kMapped - 1;
  if (numeric.size() > kMappedSize && numeric.find('.') != std::string::npos) {
    bool mapped = true;
    for (size_t i = 0; i < kMappedSize; ++i) {
      const char c = numeric[i] >= 'A' && numeric[i] <= 'Z' ? numeric[i] - 'A' + 'a' : numeric[i];
      mapped = mapped && c == kMapped[i];
    }
    if (mapped) return numeric.substr(kMappedSize);
  }
  return numeric;
}

}  // namespace vornsync::platform
