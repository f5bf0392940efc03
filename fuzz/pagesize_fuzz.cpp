// The page-size entry parser of the driver kit ("<name>,<width>,<length>"
// with measurements in inches, centimetres, points or pixels), fed any text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "sdklib/capabilities.h"
#include "sdklib/driverbase.h"

// The kit's entry creates driver objects; this program has none.
SDKDriverBaseC* CreateDriverObject() { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const SDKAsciiChoiceItemC item = SDKParsePageSizeEntry(text.c_str());
  // The name is the text up to its first comma, within the entry buffer.
  const std::string name = item.GetText();
  if (name.size() >= 80 || (!name.empty() && text.compare(0, name.size(), name) != 0)) __builtin_trap();
  // A packed size unpacks to a rational of 16-bit parts.
  for (int32_t packed : {item.GetValue(), static_cast<int32_t>(item.GetValue2())}) {
    const SDKRatC size = SDKUnpackSize(packed);
    if (size.num < 0 || size.num > 0xFFFF || size.den <= 0 || size.den > 0xFFFF) __builtin_trap();
  }
  return 0;
}
