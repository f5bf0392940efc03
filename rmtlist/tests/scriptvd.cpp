// A client end of the channel "RMTLIST" that answers every request with
// frames a test gives it (as a client that writes what rmtlist's own never
// would): the channel classes with a client thread of the test's own.
#include <cstdio>
#include <mutex>
#include <vector>

#include "sdklib/citrix.h"

namespace {

std::mutex g_ScriptLock;
std::vector<std::vector<uint8_t>> g_Frames;

}  // namespace

void CitrixTrace(const char* format, ...) { (void)format; }

void CitrixChannelName(char* buffer, int32_t size) { std::snprintf(buffer, static_cast<size_t>(size), "RMTLIST"); }

DWORD CCitrixClient::CitrixClientThread() {
  try {
    for (;;) {
      uint8_t request[4];
      Recv(request, 4);
      std::vector<std::vector<uint8_t>> frames;
      {
        std::lock_guard<std::mutex> held(g_ScriptLock);
        frames = g_Frames;
      }
      for (const auto& frame : frames) Send(frame.data(), static_cast<uint32_t>(frame.size()));
    }
  } catch (int32_t code) {
    return static_cast<DWORD>(code);
  }
}

// Forgets the frames given so far.
VYX_EXPORT void ScriptClear() {
  std::lock_guard<std::mutex> held(g_ScriptLock);
  g_Frames.clear();
}

// The frames the next requests are answered with, one after the other.
VYX_EXPORT void ScriptAddFrame(const uint8_t* bytes, uint32_t size) {
  std::lock_guard<std::mutex> held(g_ScriptLock);
  g_Frames.emplace_back(bytes, bytes + size);
}

VYX_EXPORT const VyxVdEntryTable* Load(VyxVirtualDriver*) { return &CitrixEntryTable(); }
