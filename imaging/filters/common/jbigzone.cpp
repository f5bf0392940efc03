/*
 * Keeps a chain's entry string in its driver block and takes a zone's JBIG encoder from creation
 * to release. StartJbigEncoder must succeed before there is output to fetch; SendJbigOutput then
 * drains whatever is pending, and FinishJbigImage ends the image, drains once more and releases.
 */
#include "jbigzone.h"

#include <cstring>

namespace {

JbigDriver* chainJbigDriver(VyxInstanceStruct* inst) { return PrivateOf<JbigDriver>(DriverRecord(inst)); }

}  // namespace

int32_t KeepJbigEntry(VyxInstanceStruct* inst, const char* entry) {
  // Dropping first means that a null entry or a failed allocation leaves no stale text behind.
  DropJbigEntry(inst);
  JbigDriver* driver = chainJbigDriver(inst);
  if (!driver || !entry) return kPassOn;
  const size_t n = std::strlen(entry);
  auto* copy = static_cast<char*>(VyxdAlloc2(n + 1, 1));
  if (!copy) return Composed(inst, VYX_ERR_NOMEMORY);
  std::memcpy(copy, entry, n + 1);
  driver->entry = copy;
  return kPassOn;
}

void DropJbigEntry(VyxInstanceStruct* inst) {
  JbigDriver* driver = chainJbigDriver(inst);
  if (!driver || !driver->entry) return;
  VyxdFree2(driver->entry);
  driver->entry = nullptr;
}

// The result points into the kept copy, so it is valid only until the entry is replaced or
// dropped. "X,4" gives "4"; a trailing comma gives an empty string, not null.
const char* JbigArgument(VyxInstanceStruct* inst) {
  const JbigDriver* driver = chainJbigDriver(inst);
  if (!driver || !driver->entry) return nullptr;
  const char* comma = std::strrchr(driver->entry, ',');
  return comma ? comma + 1 : nullptr;
}

int32_t StartJbigEncoder(VyxInstanceStruct* inst, JbigZone& zone, int32_t planes, int32_t width, int32_t height,
                         uint8_t order, uint8_t options) {
  // Frees the encoder of an earlier start, so a repeated set-up does not leak it.
  ReleaseJbigEncoder(zone);
  const int32_t made = VyxJbigCreate(&zone.encoder, &zone.header);
  if (made < 0) {
    zone.encoder = nullptr;
    return Composed(inst, made == VYX_JBIG_ERR_NOMEMORY ? VYX_ERR_NOMEMORY : VYX_ERR_PARAM);
  }
  VyxJbigHeader& h = *zone.header;
  h.DL = 0;
  h.D = 0;
  h.P = static_cast<uint8_t>(planes);
  h.fill = 0;
  h.XD = static_cast<uint32_t>(width);
  // A height of 0 or less is stored as 0, and L0 follows it: 3300 gives 128, 100 gives 100, 0
  // gives 0.
  h.YD = height > 0 ? static_cast<uint32_t>(height) : 0;
  h.L0 = h.YD < 128 ? h.YD : 128;
  h.MX = 0;
  h.MY = 0;
  h.order = order;
  h.options = options;
  if (const int32_t r = VyxJbigStart(zone.encoder); r < 0) {
    ReleaseJbigEncoder(zone);
    return Composed(inst, r == VYX_JBIG_ERR_NOMEMORY ? VYX_ERR_NOMEMORY : VYX_ERR_PARAM);
  }
  zone.lines = 0;
  zone.started = 1;
  return 0;
}

int32_t SendJbigOutput(RunSendRecord& record, JbigZone& zone) {
  for (;;) {
    int32_t count = 0;
    // A failing fetch counts as the end of the output, so only a failed send answers -1.
    if (!zone.encoder || VyxJbigFetch(zone.encoder, &zone.output, &count) < 0 || count <= 0) return 0;
    if (SendPieces(record, zone.output, static_cast<size_t>(count)) < 0) return -1;
  }
}

int32_t FinishJbigImage(RunSendRecord& record, JbigZone& zone) {
  int32_t r = 0;
  if (zone.encoder) {
    VyxJbigEnd(zone.encoder);
    r = SendJbigOutput(record, zone);
  }
  ReleaseJbigEncoder(zone);
  return r;
}

void ReleaseJbigEncoder(JbigZone& zone) {
  // Header and output are cleared along with the encoder they came from, which makes a second call
  // harmless.
  if (zone.encoder) VyxJbigRelease(zone.encoder);
  zone.encoder = nullptr;
  zone.header = nullptr;
  zone.output = nullptr;
}
