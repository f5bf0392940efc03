// A virtual driver built from the channel classes alone, as rmtlist builds
// them (no trace output, a fixed channel name, its own client thread): each
// message of 4 bytes announces the size of the next, which the client thread
// sends back as it came. It is loaded through its export Load.
#include <cstdio>
#include <vector>

#include "sdklib/citrix.h"

void CitrixTrace(const char* format, ...) { (void)format; }

void CitrixChannelName(char* buffer, int32_t size) { std::snprintf(buffer, static_cast<size_t>(size), "ECHOVD"); }

DWORD CCitrixClient::CitrixClientThread() {
  try {
    for (;;) {
      uint8_t word[4];
      Recv(word, 4);
      const uint32_t size = word[0] | uint32_t{word[1]} << 8 | uint32_t{word[2]} << 16 | uint32_t{word[3]} << 24;
      std::vector<uint8_t> message(size);
      Recv(message.data(), size);
      Send(message.data(), size);
    }
  } catch (int32_t code) {
    return static_cast<DWORD>(code);
  }
}

VYX_EXPORT const VyxVdEntryTable* Load(VyxVirtualDriver* driver) {
  (void)driver;
  return &CitrixEntryTable();
}
