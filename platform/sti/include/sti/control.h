// The test interface of the still-image stand-in (README.md), for tests in
// other folders.
#pragma once

#include "aspi/modulecontrol.h"

namespace sti {

class Control : public loopback::ModuleControl {
 public:
  Control() : ModuleControl("STI.DLL", "VyxStiControl") {}
};

}  // namespace sti
