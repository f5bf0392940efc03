// The library's exports: DriverEntry, the scanner protocol's one entry, and
// VyxScannerControl, the test interface of the simulator.
//
// One device serves every caller of this copy of the library (the links of
// two open drivers may call at once): calls are serialised by one lock, and
// each calling thread gets its own reply buffer, valid until that thread's
// next call.
#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>

#include "device.h"
#include "platform.h"
#include "win32/types.h"

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::unique_ptr<scannerlib::Device>& instance() {
  static std::unique_ptr<scannerlib::Device> device;
  return device;
}

// The folder and base name of this library file.
void whereAmI(std::string& folder, std::string& name) {
  Dl_info info{};
  std::string path;
  if (dladdr(reinterpret_cast<void*>(&whereAmI), &info) && info.dli_fname) path = info.dli_fname;
  size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : path.substr(0, slash);
  name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (size_t dot = name.find('.'); dot != std::string::npos) name.erase(dot);
}

scannerlib::Device& device() {
  auto& d = instance();
  if (!d) {
    std::string folder, name;
    whereAmI(folder, name);
    d = std::make_unique<scannerlib::Device>(folder, name, scannerlib::platformHooks());
  }
  return *d;
}

thread_local std::string t_reply;

}  // namespace

VYX_EXPORT const char* DriverEntry(const char* request) {
  try {
    std::string reply;
    {
      std::lock_guard<std::mutex> guard(lock());
      reply = device().handle(request ? std::string_view(request) : std::string_view());
    }
    t_reply = std::move(reply);
  } catch (...) {
    t_reply = scannerlib::statusReply(0, "fail");
  }
  return t_reply.c_str();
}

// Applies one configuration line or command to the simulated scanner
// ("fault = paperjam getoutput 3", "unplug", "fill" ...); answers "ok" or
// the reason it was refused.
VYX_EXPORT const char* VyxScannerControl(const char* line) {
  try {
    std::lock_guard<std::mutex> guard(lock());
    t_reply = device().control(line ? line : "");
  } catch (...) {
    t_reply = "error";
  }
  return t_reply.c_str();
}
