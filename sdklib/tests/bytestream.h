// A packet stream over bytes in memory: what it sends is appended to `wire`,
// and it receives from `wire` at most `chunk` bytes a call, so that a test
// sees the exact bytes a packet leaves as and feeds a receiver any bytes it
// likes. The end of the bytes reads as a closed connection (-4641).
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/sockets.h"

class ByteStream : public CSDKSocketBase {
 public:
  uint32_t Send(const void* bytes, uint32_t count) override {
    const auto* first = static_cast<const uint8_t*>(bytes);
    wire.insert(wire.end(), first, first + count);
    ++sends;
    return count;
  }
  uint32_t Recv(void* buffer, uint32_t count, uint32_t timeout) override {
    (void)timeout;
    if (readAt >= wire.size()) throw VYX_ERR_PEERCLOSED;
    const size_t n = std::min<size_t>({count, chunk, wire.size() - readAt});
    std::memcpy(buffer, wire.data() + readAt, n);
    readAt += n;
    return static_cast<uint32_t>(n);
  }
  bool Broken() const { return m_bStreamBroken; }

  std::vector<uint8_t> wire;
  size_t readAt = 0;
  size_t chunk = SIZE_MAX;
  int sends = 0;
};

// The code a call throws, 0 when it throws none.
inline int32_t ThrownCode(const std::function<void()>& run) {
  try {
    run();
  } catch (int32_t code) {
    return code;
  }
  return 0;
}
