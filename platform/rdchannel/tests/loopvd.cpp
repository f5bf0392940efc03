// A virtual driver of the test's own on the client interface alone: its
// channel is "LOOPVD", and every piece the host writes goes back to it as it
// came, one piece a poll. Its client-data header announces the largest
// write less 4.
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "rdchannel/vdapi.h"

namespace {

// Arrival fills pending and Poll drains it, both under the lock, since the two may run on
// different threads.
struct Loop {
  std::mutex lock;
  std::deque<std::vector<uint8_t>> pending;
  VyxWdWriteHook hook = {};
} loop;

void Arrival(void*, uint16_t, const uint8_t* bytes, uint16_t length) {
  std::lock_guard<std::mutex> held(loop.lock);
  loop.pending.emplace_back(bytes, bytes + length);
}

// Gets the channel's number by its name, then registers the write hook under that number. Info and
// Poll use the hook's size limit and functions, which stay zero here, so the registration has to
// fill them in before either runs.
int32_t Open(VyxVirtualDriver* driver, VyxVdOpen* open, uint16_t*) {
  VyxWdChannelQuery query = {};
  // Seven bytes are the six letters and their terminator.
  std::memcpy(query.name, "LOOPVD", 7);
  VyxWdInformation asked = {VD_WD_CLASS_CHANNEL, &query, sizeof query, 0};
  if (int32_t result = driver->wdCall(driver, VD_WD_QUERY_INFORMATION, &asked)) return result;
  open->channelMask = 1u << query.channel;
  loop.hook = {};
  loop.hook.channel = query.channel;
  loop.hook.arrival = Arrival;
  VyxWdInformation registration = {VD_WD_CLASS_WRITE_HOOK, &loop.hook, sizeof loop.hook, 0};
  return driver->wdCall(driver, VD_WD_SET_INFORMATION, &registration);
}

int32_t Close(VyxVirtualDriver*, void*, uint16_t*) {
  std::lock_guard<std::mutex> held(loop.lock);
  loop.pending.clear();
  return 0;
}

// On entry byteCount is the room in the buffer, on return the bytes written.
int32_t Info(VyxVirtualDriver* driver, VyxVdInfo* info, uint16_t*) {
  if (info->byteCount < sizeof(VyxVdModuleHeader)) return VD_ERROR_BUFFER_TOO_SMALL;
  VyxVdModuleHeader header = {};
  header.byteCount = sizeof header;
  header.moduleClass = VD_MODULE_CLASS_VIRTUAL_DRIVER;
  std::memcpy(header.hostModuleName, "ICA", 4);
  header.channelMask = driver->channelMask;
  // The 4 bytes are those Poll reserves on top of each piece: a largest write of 1604 leaves 1600
  // for data.
  header.usMaxDataSize = static_cast<uint16_t>(loop.hook.maximumWriteSize - 4);
  std::memcpy(info->buffer, &header, sizeof header);
  info->byteCount = sizeof header;
  return 0;
}

// The front piece is popped last, after the write succeeded. When reserve or a later step fails,
// it stays at the front and the next poll tries it again, so order is kept and nothing is lost.
int32_t Poll(VyxVirtualDriver*, void*, uint16_t*) {
  std::lock_guard<std::mutex> held(loop.lock);
  if (loop.pending.empty()) return VD_STATUS_NO_DATA;
  const std::vector<uint8_t>& piece = loop.pending.front();
  const auto length = static_cast<uint16_t>(piece.size());
  const VyxWdWriteHook& h = loop.hook;
  if (h.reserve(h.wdData, static_cast<uint16_t>(length + 4)) != 0) return VD_ERROR_NO_OUTBUF;
  if (int32_t result = h.appendVdHeader(h.wdData, h.channel, length)) return result;
  if (int32_t result = h.append(h.wdData, piece.data(), length)) return result;
  if (int32_t result = h.write(h.wdData)) return result;
  loop.pending.pop_front();
  return 0;
}

int32_t Nothing(VyxVirtualDriver*, VyxVdInformation*, uint16_t*) { return 0; }
int32_t NoError(VyxVirtualDriver*, VyxVdLastError* error) {
  error->error = 0;
  error->message[0] = 0;
  return 0;
}

const VyxVdEntryTable kTable = {Open, Close, Info, Poll, Nothing, Nothing, NoError};

}  // namespace

VYX_EXPORT const VyxVdEntryTable* Load(VyxVirtualDriver*) { return &kTable; }
