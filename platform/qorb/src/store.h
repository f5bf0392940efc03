// The place where a chain's tag and choice store answers messages before
// default processing routes them on. The store itself is built separately;
// until then these answer nothing and keep nothing.
#pragma once

#include <cstdint>

#include "runtime.h"

namespace qorb {

// Default processing asks the store first: true when the store answered the
// message (the answer is in result) and it goes no further.
bool storeDefault(Instance* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2, int32_t& result);
// A module's input hook: the message exactly as it arrived at the module.
int32_t storeInput(Instance* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2);
// A chain is about to be freed.
void storeChainClosed(Chain* chain);

}  // namespace qorb
