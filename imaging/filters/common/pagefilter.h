// What the filters that keep pages in page memory (bridgeto, pagerotate)
// share.
#pragma once

#include <cstdint>

#include "filter.h"
#include "qorb/rtpagemem.h"

// A page-memory failure as the module's composed error; a failure never
// reads as success.
inline int32_t PageError(const VyxInstanceStruct* inst, int32_t result) {
  int32_t code = VyxpMapError(result);
  if (code >= 0) code = VYX_ERR_SOFTWARE;
  return Composed(inst, code);
}
