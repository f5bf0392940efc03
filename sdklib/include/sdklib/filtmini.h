// The end filter of the module chains the driver opens itself: an in-process
// module entry that turns what leaves the chain into message objects on a
// queue of the driver's scan road.
#pragma once

#include <cstdint>

class SDKQueueC;

// The record the chain is started with (its address travels as the start
// parameter): the second field names the queue the end filter fills. Both
// fields are pointer-sized.
struct FiltMiniRecord {
  intptr_t reserved;  // 0
  SDKQueueC* queue;
};

// The entry, loaded with the runtime's in-process flag. Until the chain is
// started with a record, tags, zones and data make no message. A null text
// of a text tag counts as the empty text, here and for the modules after it.
int32_t FiltMini(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);
