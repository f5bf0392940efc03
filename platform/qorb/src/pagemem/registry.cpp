// The handle registry of page memory: 32-bit handles 1 to VYXP_HANDLE_MAX,
// handed out in turn so that a freed handle is not soon given again.
#include <unordered_map>

#include "pagemem.h"

namespace pagemem {
namespace {

struct Registry {
  std::mutex lock;
  std::unordered_map<int32_t, std::shared_ptr<Object>> objects;
  int32_t next = 1;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

int32_t add(std::shared_ptr<Object> object) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  if (r.objects.size() >= static_cast<size_t>(VYXP_HANDLE_MAX)) return 0;
  for (;;) {
    int32_t handle = r.next;
    r.next = r.next == VYXP_HANDLE_MAX ? 1 : r.next + 1;
    if (!r.objects.count(handle)) {
      r.objects.emplace(handle, std::move(object));
      return handle;
    }
  }
}

std::shared_ptr<Object> find(int32_t handle, Kind kind) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.objects.find(handle);
  if (it == r.objects.end() || it->second->kind != kind) return nullptr;
  return it->second;
}

bool remove(int32_t handle, Kind kind) {
  std::shared_ptr<Object> gone;  // destroyed outside the registry's lock
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.objects.find(handle);
  if (it == r.objects.end() || it->second->kind != kind) return false;
  gone = std::move(it->second);
  r.objects.erase(it);
  return true;
}

}  // namespace pagemem
