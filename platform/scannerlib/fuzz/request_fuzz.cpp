// Feeds arbitrary texts to the request reader and to a device: a request
// may be refused, never crash.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device.h"
#include "task.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char folder[] = "/tmp/vyxscan-fuzz-XXXXXX";
  static scannerlib::Device* device = nullptr;
  if (!device) {
    if (!mkdtemp(folder)) std::abort();
    device = new scannerlib::Device(folder, "driver");
  }
  std::string_view text(reinterpret_cast<const char*>(data), size);
  scannerlib::Request r;
  scannerlib::parseRequest(text, r);
  std::string copy(text);
  std::string reply = device->handle(copy);
  if (reply.find("</reportstatus>") == std::string::npos) std::abort();
  return 0;
}
