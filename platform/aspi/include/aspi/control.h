// The test interface of the ASPI stand-in (README.md), for tests in other
// folders.
#pragma once

#include "aspi/modulecontrol.h"

namespace aspi {

class Control : public loopback::ModuleControl {
 public:
  Control() : ModuleControl("wnaspi32.dll", "VyxAspiControl") {}
};

}  // namespace aspi
