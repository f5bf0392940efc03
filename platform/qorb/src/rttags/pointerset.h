// Inside the tag library: the set of live handles it checks every call against.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace qorb {

// The addresses of the live items or sets: open addressing with linear
// probing over a power-of-two table kept at most half full, the slot found
// by a multiplicative hash of the address. A removal moves the entries
// after it back into the gap (no tombstones), so a lookup stays a probe or
// two however many objects came and went. Every handle a caller passes is
// looked up here before it is touched: one that was never made, or was
// destroyed, is not found and is refused.
class PointerSet {
 public:
  bool contains(const void* p) const {
    if (!p || slots.empty()) return false;
    for (size_t i = home(p);; i = (i + 1) & mask()) {
      if (slots[i] == p) return true;
      if (!slots[i]) return false;
    }
  }
  // False when the table could not grow (no memory).
  bool insert(const void* p) {
    if ((used + 1) * 2 > slots.size() && !grow()) return false;
    place(p);
    ++used;
    return true;
  }
  size_t size() const { return used; }
  void erase(const void* p) {
    if (!p || slots.empty()) return;
    size_t gap = home(p);
    while (slots[gap] != p) {
      if (!slots[gap]) return;
      gap = (gap + 1) & mask();
    }
    slots[gap] = nullptr;
    --used;
    // An entry after the gap moves into it unless its home lies after the
    // gap (cyclically, up to the entry): a lookup must not stop early at it.
    for (size_t i = (gap + 1) & mask(); slots[i]; i = (i + 1) & mask()) {
      const size_t h = home(slots[i]);
      const bool stays = gap < i ? (h > gap && h <= i) : (h > gap || h <= i);
      if (stays) continue;
      slots[gap] = slots[i];
      slots[i] = nullptr;
      gap = i;
    }
  }

 private:
  std::vector<const void*> slots;  // null: empty
  size_t used = 0;
  unsigned shift = 64;

  size_t mask() const { return slots.size() - 1; }
  size_t home(const void* p) const {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) * 0x9E3779B97F4A7C15ull) >> shift);
  }
  void place(const void* p) {
    size_t i = home(p);
    while (slots[i]) i = (i + 1) & mask();
    slots[i] = p;
  }
  bool grow() {
    std::vector<const void*> old;
    try {
      old.assign(slots.empty() ? 64 : slots.size() * 2, nullptr);
    } catch (const std::bad_alloc&) {
      return false;
    }
    old.swap(slots);
    shift = 64 - static_cast<unsigned>(std::countr_zero(slots.size()));
    for (const void* p : old)
      if (p) place(p);
    return true;
  }
};

}  // namespace qorb
