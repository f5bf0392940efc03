#include "handles.h"

#include <mutex>
#include <unordered_map>

namespace win32 {
namespace {

struct Table {
  std::mutex lock;
  std::unordered_map<uint32_t, std::shared_ptr<KernelObject>> objects;
  uint32_t next = 0;
};

Table& table() {
  static Table* t = new Table;  // never destroyed: handles may be closed late
  return *t;
}

uint32_t idOf(HANDLE h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

}  // namespace

HANDLE addHandle(std::shared_ptr<KernelObject> object) {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  for (;;) {
    t.next += 4;
    // Stay below 0x7FFFFFFC so a handle never reads as a negative 32-bit value
    // and never collides with INVALID_HANDLE_VALUE truncated to 32 bits.
    if (t.next == 0 || t.next >= 0x7FFFFFFCu) t.next = 4;
    if (!t.objects.count(t.next)) break;
  }
  t.objects.emplace(t.next, std::move(object));
  return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(t.next));
}

std::shared_ptr<KernelObject> findHandle(HANDLE handle) {
  uint32_t id = idOf(handle);
  if (id == 0) return nullptr;
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.objects.find(id);
  return it == t.objects.end() ? nullptr : it->second;
}

bool removeHandle(HANDLE handle) {
  uint32_t id = idOf(handle);
  std::shared_ptr<KernelObject> dying;  // released outside the lock
  Table& t = table();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(id);
    if (it == t.objects.end()) return false;
    dying = std::move(it->second);
    t.objects.erase(it);
  }
  return true;
}

size_t openHandleCount() {
  Table& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  return t.objects.size();
}

}  // namespace win32
