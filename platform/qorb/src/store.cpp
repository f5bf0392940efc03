#include "store.h"

namespace qorb {

bool storeDefault(Instance*, uint32_t, intptr_t, intptr_t, int32_t&) { return false; }

int32_t storeInput(Instance*, uint32_t, intptr_t, intptr_t) { return 0; }

void storeChainClosed(Chain*) {}

}  // namespace qorb
