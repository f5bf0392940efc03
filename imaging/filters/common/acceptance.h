// The acceptance table of the pixel filters (topalette, grayconv, to24bit,
// mirrorv, unpackline): constant rows that say which upstream value of an
// image tag the module takes and what it passes on instead. The zone block
// keeps, per slot, the upstream value and a flag telling that no row took it;
// the flags are checked when the data starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "filter.h"

// Slots of the image tags; kNoSlot for a row whose tag has no slot.
enum AcceptSlot : uint16_t {
  kNoSlot = 0,
  kSlotCompression = 1,
  kSlotPhotometric = 2,
  kSlotBits = 3,
  kSlotPlanar = 4,
  kSlotSamples = 5,
};

struct AcceptRow {
  uint16_t tag;
  int32_t input;   // the upstream value taken
  int32_t output;  // the value passed on for it
  uint16_t slot;
};

struct AcceptSlots {
  int32_t value[6];   // the upstream value, by slot
  uint8_t seen[6];    // a value came from upstream
  uint8_t refused[6]; // no row took it
};

// kRowOutput keeps the matching row's output value.
inline constexpr int32_t kRowOutput = INT32_MIN;

// An incoming single-value VYX_TAG_SET_LONG against the rows, with `value`
// the upstream value as the module takes it. A row with the tag and value:
// the value is stored in the row's slot (its flag cleared), the hook gets the
// message as it came and the set goes on rewritten to the row's output (or
// to `output` when given); a row with the tag only: the slot keeps the value
// and is flagged, the set passes unchanged (kPassOn); a tag without rows, or
// a set with an index, passes unchanged (kPassOn).
int32_t AcceptSet(VyxInstanceStruct* inst, std::span<const AcceptRow> rows, AcceptSlots& slots, uint32_t message,
                  intptr_t lParam1, intptr_t lParam2, int32_t value, int32_t output = kRowOutput);

// VYX_ERR_PARAM composed when a slot is flagged, except the planar
// configuration of an image with one sample per pixel; else 0.
int32_t RefusedAtDataStart(VyxInstanceStruct* inst, const AcceptSlots& slots, int32_t samplesPerPixel);

// The slot's upstream value, or `unset` when none came.
inline int32_t SlotValue(const AcceptSlots& slots, AcceptSlot slot, int32_t unset) {
  return slots.seen[slot] ? slots.value[slot] : unset;
}
