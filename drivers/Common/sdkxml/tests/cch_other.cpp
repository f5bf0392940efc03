// vyx-unity: alone (its status word is the one of another translation unit,
// which the test file checks is kept apart from its own)
// A second source file with a status word of its own.
#include "sdkxml/cch.h"

uint32_t CopyInOtherFile(char* destination, int32_t capacity, const char* source) {
  cch::strcpy(destination, capacity, source);
  return cch::status();
}
