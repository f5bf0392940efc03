// What the two JBIG encoders (ras8tojbg, runtojbg) share around the
// runtime's `rtjbig` codec: the chain entry kept in the driver block of each
// chain, the output-tag table kept in the zone block and rebuilt from that
// entry at every zone start, the encoder's start with its header record, and
// the hand-over of the encoded bytes through the chunked sender.
//
// A module is a struct M deriving from JbigFilter<M, Zone>, where Zone holds
// a JbigZone named `jbig`, and defines:
//   fillTags(inst, table)   the module's rows, from the chain's argument
//   setUp, data, endZone, release, ready   as zonefilter.h describes them
//   arrived(zone, code, lParam1, lParam2)  (optional) sees each tag set that
//                                          reaches the zone before the table
// Both answer Compression 34661.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorb/rtjbig.h"
#include "runlist.h"
#include "zonefilter.h"

inline constexpr int32_t kJbigCompression = 34661;
inline constexpr int32_t kJbigMinWidth = 16;

// The driver block: the chain entry's copy (rtdispatch's second allocator).
struct JbigDriver {
  char* entry;
};

// Keeps a copy of the chain entry in the chain's driver block (the earlier
// copy freed); kPassOn, or VYX_ERR_NOMEMORY composed.
int32_t KeepJbigEntry(VyxInstanceStruct* inst, const char* entry);
void DropJbigEntry(VyxInstanceStruct* inst);
// The text behind the last ',' of the chain's entry; null without one.
const char* JbigArgument(VyxInstanceStruct* inst);

// The encoder part of a zone block.
struct JbigZone {
  OutputTags tags;          // rebuilt at every zone start
  VyxJbigEncoder* encoder;  // from rtjbig's create
  VyxJbigHeader* header;    // the encoder's header record
  const uint8_t* output;    // the piece rtjbig's fetch handed out last
  int32_t lines;            // lines encoded
  int32_t started;
};

// Creates the encoder, fills its header (DL = D = 0, P, XD, YD, L0 = the
// height, at most 128, MX = MY = 0, order, options) and starts it. 0, or
// VYX_ERR_NOMEMORY / VYX_ERR_PARAM composed.
int32_t StartJbigEncoder(VyxInstanceStruct* inst, JbigZone& zone, int32_t planes, int32_t width, int32_t height,
                         uint8_t order, uint8_t options);
// Fetches the encoder's pending output and hands it on until nothing is
// pending; 0, or -1 with the downstream error in the record.
int32_t SendJbigOutput(RunSendRecord& record, JbigZone& zone);
// Ends the image, hands its output on and releases the encoder; 0 or -1 as
// SendJbigOutput (the encoder is released all the same).
int32_t FinishJbigImage(RunSendRecord& record, JbigZone& zone);
// Releases the encoder if the zone still holds one.
void ReleaseJbigEncoder(JbigZone& zone);

template <class M, class Zone>
struct JbigFilter : ZoneFilter<M, Zone, JbigDriver> {
  static constexpr uint32_t kSetUpMessage = VYX_DRV_NDATA;
  // Default processing follows the flush also when sending failed; the
  // failure stays the message's answer.
  static constexpr bool kEndPassesOnFailure = true;

  static int32_t driverStart(VyxInstanceStruct* inst, const char* entry) { return KeepJbigEntry(inst, entry); }
  static void driverEnd(VyxInstanceStruct* inst) { DropJbigEntry(inst); }

  static void zoneStart(VyxInstanceStruct* inst, Zone* zone) {
    if (!zone) return;
    *zone = Zone{};
    M::fillTags(inst, zone->jbig.tags);
    AnnounceOutputTags(inst, zone->jbig.tags);
  }

  static void arrived(Zone*, uint32_t, intptr_t, intptr_t) {}

  // A tag set reaching a zone is recorded in its table (and rewritten where
  // the table says so); one reaching another level is only rewritten.
  static int32_t tagSet(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    if (inst->level == VYX_LEVEL_ZONE) {
      Zone* zone = PrivateOf<Zone>(inst);
      M::arrived(zone, code, lParam1, lParam2);
      return OutputTagMessage(inst, zone->jbig.tags, code, message, lParam1, lParam2);
    }
    OutputTags rows{};
    M::fillTags(inst, rows);
    return OutputTagMessage(inst, rows, code, message, lParam1, lParam2);
  }
};
