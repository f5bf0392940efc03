/*
 * Matches upstream tag values against a module's rows as the tags arrive, but holds a refusal back
 * in its slot's flag until the data starts, so that a later accepted value can still clear it.
 */
#include "acceptance.h"

int32_t AcceptSet(VyxInstanceStruct* inst, std::span<const AcceptRow> rows, AcceptSlots& slots, uint32_t message,
                  intptr_t lParam1, intptr_t lParam2, int32_t value, int32_t output) {
  if (VyxMessageCode(message) != VYX_TAG_SET_LONG || VyxHigh16(lParam1) != 0) return kPassOn;
  const uint16_t tag = VyxLow16(lParam1);
  const AcceptRow* taken = nullptr;
  uint16_t slot = kNoSlot;
  bool hasTag = false;
  for (const AcceptRow& row : rows) {
    if (row.tag != tag) continue;
    hasTag = true;
    // Noted before the value is compared, so that a value no row takes still has a slot to be
    // flagged in.
    slot = row.slot;
    if (row.input == value) {
      taken = &row;
      break;
    }
  }
  if (!hasTag) return kPassOn;
  if (slot != kNoSlot && slot < 6) {
    slots.value[slot] = value;
    slots.seen[slot] = 1;
    slots.refused[slot] = taken ? 0 : 1;
  }
  if (!taken) return kPassOn;
  return Rewrite(inst, message, lParam1, lParam2, output == kRowOutput ? taken->output : output);
}

int32_t RefusedAtDataStart(VyxInstanceStruct* inst, const AcceptSlots& slots, int32_t samplesPerPixel) {
  for (uint16_t slot = kSlotCompression; slot <= kSlotSamples; ++slot) {
    if (!slots.refused[slot]) continue;
    if (slot == kSlotPlanar && samplesPerPixel == 1) continue;
    return Composed(inst, VYX_ERR_PARAM);
  }
  return 0;
}
