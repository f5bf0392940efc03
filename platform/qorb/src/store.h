// The tag and choice store of a chain: what default processing answers
// tag and choice messages from. Each level of a chain keeps, for each module
// position, the tags the module declared (and the values the stream set on
// them), its choice sets and its affect lists. The protocol the modules use
// is described in qorb/vyx.h ("Tag and choice store").
#pragma once

#include <cstdint>

#include "runtime.h"

namespace qorb {

// Default processing asks the store first: true when the store answered the
// message (the answer is in result) and it goes no further; false when the
// message is to be passed on (a tag set the store has recorded, or anything
// the store does not answer). The message comes as the module passed it, with
// the rewrite bit if it set one.
bool storeDefault(Instance* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2, int32_t& result);
// A module's input hook: the message exactly as it arrived, before the
// module rewrote it. The store keeps the value as the module's input value.
int32_t storeInput(Instance* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2);
// A level is about to be freed: its store goes with it.
void storeLevelClosed(Level* level);
// A chain is about to be freed.
void storeChainClosed(Chain* chain);

}  // namespace qorb
