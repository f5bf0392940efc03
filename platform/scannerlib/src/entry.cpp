// The library's exports: DriverEntry, the scanner protocol's one entry, and
// VyxScannerControl, the test interface of the simulator.
//
// One device serves every caller of this copy of the library (the links of
// two open drivers may call at once): calls are serialised by one lock, and
// each calling thread gets its own reply buffer, valid until that thread's
// next call.
#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstdint>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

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

// The replies of each calling thread. Kept in a map rather than in
// thread-local objects, whose destructors would keep the library from being
// unloaded; a thread's reply goes when the thread ends, through a key of
// thread-specific data whose destructor forgets it. The key is deleted when
// the library unloads, so that no thread ending later calls into it.
std::map<std::thread::id, std::string>& replies() {
  static std::map<std::thread::id, std::string> r;
  return r;
}

void forgetThread(void*) {
  std::lock_guard<std::mutex> guard(lock());
  replies().erase(std::this_thread::get_id());
}

struct ThreadEndKey {
  pthread_key_t key{};
  bool made = pthread_key_create(&key, forgetThread) == 0;
  ~ThreadEndKey() {
    if (made) pthread_key_delete(key);
  }
};

ThreadEndKey& threadEnd() {
  static ThreadEndKey k;
  return k;
}

// Called under the lock.
const char* keep(std::string text) {
  auto [slot, fresh] = replies().try_emplace(std::this_thread::get_id());
  if (fresh && threadEnd().made) pthread_setspecific(threadEnd().key, &slot->second);
  slot->second = std::move(text);
  return slot->second.c_str();
}

// The CPU time the calling threads spent inside DriverEntry since the
// library was loaded (rendering, coding and writing the images, answering
// the requests), so that a measurement of the scan road can count the
// device's work apart from the driver's.
std::atomic<uint64_t>& deviceNanoseconds() {
  static std::atomic<uint64_t> total{0};
  return total;
}

uint64_t threadCpuNanoseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// Adds the CPU time of its scope to the device's total.
struct DeviceTime {
  uint64_t start = threadCpuNanoseconds();
  ~DeviceTime() { deviceNanoseconds() += threadCpuNanoseconds() - start; }
};

}  // namespace

VYX_EXPORT const char* DriverEntry(const char* request) {
  DeviceTime time;
  std::lock_guard<std::mutex> guard(lock());
  try {
    return keep(device().handle(request ? std::string_view(request) : std::string_view()));
  } catch (...) {
    return keep(scannerlib::statusReply(0, "fail"));
  }
}

// Applies one configuration line or command to the simulated scanner
// ("fault = paperjam getoutput 3", "unplug", "fill" ...); answers "ok" or
// the reason it was refused.
VYX_EXPORT const char* VyxScannerControl(const char* line) {
  std::lock_guard<std::mutex> guard(lock());
  try {
    // How many threads hold a reply (the one asking included).
    if (line && std::string_view(line) == "replythreads") {
      keep("");
      return keep(std::to_string(replies().size()));
    }
    // The CPU time spent inside DriverEntry so far, in microseconds.
    if (line && std::string_view(line) == "cputime") {
      keep("");
      return keep(std::to_string(deviceNanoseconds().load() / 1000));
    }
    return keep(device().control(line ? line : ""));
  } catch (...) {
    return keep("error");
  }
}
