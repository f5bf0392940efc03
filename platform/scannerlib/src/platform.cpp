#include "platform.h"

namespace scannerlib {

Platform platformHooks() { return Platform{}; }

}  // namespace scannerlib
