// Tag sets and items of the tag library.
#include <cstring>
#include <mutex>
#include <vector>

#include "pointerset.h"
#include "qorb/rttags.h"
#include "win32/utf.h"

// Keeps typed values in items, groups items in sets by tag, and converts between number and text
// forms on reading and writing. Item and set addresses serve as handles, and a registry behind one
// recursive lock checks that they are live before they are used. A new item belongs to its caller
// until it is added to a set, which then owns and destroys it. Values lie as raw bytes beside a
// type and a count, or as UTF-16 units when the wide mark is set. The format manager copies whole
// sets through copySetValues when a document changes library.
struct VyxtItem {
  int32_t tag = 0;
  int32_t type = 0;
  uint32_t flags = 0;
  uint32_t count = 0;
  std::vector<uint8_t> data;  // count elements of the type's size; UTF-16 units for a wide text
  // Means something only while hasAddress is true. It can be wider than the 32 bits that a
  // number's data holds.
  intptr_t address = 0;
  bool hasAddress = false;
  // Null while the caller owns the item. VyxtSetAdd refuses an item with an owner, so no item is
  // in two sets.
  VyxtTagSet* owner = nullptr;
  // A saved value. `wide` holds just the VYXT_WIDE bit; the item's other flags are not saved.
  struct Copy {
    int32_t type;
    uint32_t count;
    std::vector<uint8_t> data;
    intptr_t address;
    bool hasAddress;
    uint32_t wide;
  };
  std::vector<Copy> kept;  // at most one
};

struct VyxtTagSet {
  // Owned pointers, one per tag at most, in the order added; a replacement takes the slot of the
  // item it replaces.
  std::vector<VyxtItem*> items;
};

namespace {

struct Registry {
  // Recursive because functions that hold it call each other, as VyxtSetRemove calls VyxtSetFind.
  std::recursive_mutex lock;
  qorb::PointerSet items;
  qorb::PointerSet sets;
};

Registry& registry() {
  static Registry r;
  return r;
}

using Guard = std::lock_guard<std::recursive_mutex>;

// Compares addresses without reading through the pointer, so null and stale handles can be tested.
// Call it with the lock held.
bool live(const VyxtItem* item) { return registry().items.contains(item); }
bool live(const VyxtTagSet* set) { return registry().sets.contains(set); }

size_t typeSize(int32_t type) {
  switch (type) {
    case VYXT_SHORT:
    case VYXT_SSHORT:
      return 2;
    case VYXT_LONG:
    case VYXT_SLONG:
    case VYXT_FLOAT:
      return 4;
    case VYXT_RATIONAL:
    case VYXT_SRATIONAL:
    case VYXT_DOUBLE:
      return 8;
    default:
      // The remaining types take one byte per element. A rational takes 8 because it is two 32-bit
      // numbers, numerator first.
      return 1;
  }
}

// Relies on the type codes running without a gap from VYXT_BYTE to VYXT_DOUBLE.
bool validType(int32_t type) { return type >= VYXT_BYTE && type <= VYXT_DOUBLE; }
bool isInteger(int32_t type) {
  return type == VYXT_BYTE || type == VYXT_SHORT || type == VYXT_LONG || type == VYXT_SBYTE ||
         type == VYXT_SSHORT || type == VYXT_SLONG || type == VYXT_UNDEFINED || type == VYXT_ASCII;
}
bool isRational(int32_t type) { return type == VYXT_RATIONAL || type == VYXT_SRATIONAL; }
bool isFloat(int32_t type) { return type == VYXT_FLOAT || type == VYXT_DOUBLE; }

size_t elementSize(const VyxtItem* item) { return (item->flags & VYXT_WIDE) ? 2 : typeSize(item->type); }

// memcpy is used because the bytes need not be aligned for the type. Signed types extend their
// sign: bytes FF FF read as 65535 for VYXT_SHORT and -1 for VYXT_SSHORT.
int64_t integerAt(const uint8_t* p, int32_t type) {
  switch (type) {
    case VYXT_SBYTE:
      return static_cast<int8_t>(*p);
    case VYXT_SHORT: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case VYXT_SSHORT: {
      int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case VYXT_LONG: {
      uint32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    case VYXT_SLONG: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
    default:
      return *p;
  }
}

// Keeps only the low bits that fit, without a range check: 300 stored in a byte becomes 300 - 256
// = 44. Signed and unsigned types share a branch because their bit patterns are the same.
void putInteger(uint8_t* p, int32_t type, int64_t value) {
  switch (typeSize(type)) {
    case 2: {
      uint16_t v = static_cast<uint16_t>(value);
      std::memcpy(p, &v, 2);
      break;
    }
    case 4: {
      uint32_t v = static_cast<uint32_t>(value);
      std::memcpy(p, &v, 4);
      break;
    }
    default:
      *p = static_cast<uint8_t>(value);
  }
}

double numberAt(const uint8_t* p, int32_t type) {
  if (type == VYXT_FLOAT) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
  }
  if (type == VYXT_DOUBLE) {
    double d;
    std::memcpy(&d, p, 8);
    return d;
  }
  if (isRational(type)) {
    const int32_t t = type == VYXT_RATIONAL ? VYXT_LONG : VYXT_SLONG;
    const int64_t n = integerAt(p, t), d = integerAt(p + 4, t);
    // A zero denominator gives 0.0 here, while VyxtItemGetLong treats it as an error. 1 over 4
    // gives 0.25.
    return d ? static_cast<double>(n) / static_cast<double>(d) : 0.0;
  }
  return static_cast<double>(integerAt(p, type));
}

// The UTF-8 form of a wide item, terminator included.
std::string narrowForm(const VyxtItem* item) {
  // All trailing NULs are dropped and exactly one is put back, so the length does not depend on
  // how many were stored. A stored "é" and NUL, 2 units, becomes 3 bytes.
  std::u16string wide(item->count, u'\0');
  if (item->count) std::memcpy(wide.data(), item->data.data(), item->count * 2);
  while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
  std::string s = win32::toUtf8(wide);
  s.push_back('\0');
  return s;
}

// Does not unlink the item from its set. The caller must detach it, or overwrite or discard the
// slot that holds it.
void destroy(VyxtItem* item) {
  registry().items.erase(item);
  delete item;
}

void detach(VyxtItem* item) {
  if (VyxtTagSet* set = item->owner) {
    auto& v = set->items;
    for (auto it = v.begin(); it != v.end(); ++it)
      if (*it == item) {
        v.erase(it);
        break;
      }
    item->owner = nullptr;
  }
}

}  // namespace

VYX_EXPORT VyxtItem* VyxtItemCreate(int32_t tag, int32_t type, uint32_t flags) {
  if (tag < 0 || !validType(type)) return nullptr;
  auto* item = new (std::nothrow) VyxtItem;
  if (!item) return nullptr;
  item->tag = tag;
  item->type = type;
  item->flags = flags;
  Guard g(registry().lock);
  // If the registry cannot grow, the item is deleted: unregistered, it would be refused by every
  // later call.
  if (!registry().items.insert(item)) {
    delete item;
    return nullptr;
  }
  return item;
}

VYX_EXPORT int32_t VyxtItemDestroy(VyxtItem* item) {
  Guard g(registry().lock);
  if (!live(item)) return VYX_ERR_PARAM;
  // Unlinked first, so that the owning set is not left pointing at freed memory.
  detach(item);
  destroy(item);
  return 0;
}

VYX_EXPORT int32_t VyxtItemKeep(VyxtItem* item) {
  Guard g(registry().lock);
  if (!live(item)) return VYX_ERR_PARAM;
  // Only one saved value exists at a time; keeping again replaces the earlier one.
  item->kept.clear();
  item->kept.push_back({item->type, item->count, item->data, item->address, item->hasAddress, item->flags & VYXT_WIDE});
  return 0;
}

VYX_EXPORT int32_t VyxtItemRestore(VyxtItem* item) {
  Guard g(registry().lock);
  if (!live(item) || item->kept.empty()) return VYX_ERR_PARAM;
  VyxtItem::Copy& c = item->kept.front();
  item->type = c.type;
  item->count = c.count;
  // The saved bytes are moved out, and the copy is cleared below, so each keep allows one restore.
  item->data = std::move(c.data);
  item->address = c.address;
  item->hasAddress = c.hasAddress;
  item->flags = (item->flags & ~VYXT_WIDE) | c.wide;
  item->kept.clear();
  return 0;
}

// Discards the saved value and leaves the current one as it is. An error when nothing was kept.
VYX_EXPORT int32_t VyxtItemDrop(VyxtItem* item) {
  Guard g(registry().lock);
  if (!live(item) || item->kept.empty()) return VYX_ERR_PARAM;
  item->kept.clear();
  return 0;
}

VYX_EXPORT int32_t VyxtItemTag(VyxtItem* item) {
  Guard g(registry().lock);
  return live(item) ? item->tag : VYX_ERR_PARAM;
}

VYX_EXPORT int32_t VyxtItemType(VyxtItem* item) {
  Guard g(registry().lock);
  return live(item) ? item->type : VYX_ERR_PARAM;
}

VYX_EXPORT int32_t VyxtItemFlags(VyxtItem* item) {
  Guard g(registry().lock);
  // The top bit is masked off so that flags cannot come back negative and be taken for an error.
  return live(item) ? static_cast<int32_t>(item->flags & 0x7FFFFFFF) : VYX_ERR_PARAM;
}

VYX_EXPORT int32_t VyxtItemSetFlags(VyxtItem* item, uint32_t flags) {
  Guard g(registry().lock);
  if (!live(item)) return VYX_ERR_PARAM;
  // The wide mark follows the data, not the caller.
  item->flags = (flags & ~VYXT_WIDE) | (item->flags & VYXT_WIDE);
  return 0;
}

VYX_EXPORT int32_t VyxtItemCount(VyxtItem* item) {
  Guard g(registry().lock);
  if (!live(item)) return VYX_ERR_PARAM;
  // A wide text reports the length of its UTF-8 form with the NUL, the same number of bytes that
  // VyxtItemRead offers for VYXT_ASCII.
  if (item->flags & VYXT_WIDE) return static_cast<int32_t>(narrowForm(item).size());
  return static_cast<int32_t>(item->count);
}

VYX_EXPORT int32_t VyxtTagUnicodeGetCount(VyxtItem* item) {
  Guard g(registry().lock);
  if (!live(item)) return VYX_ERR_PARAM;
  if (!(item->flags & VYXT_WIDE)) return VYX_ERR_PARAM;
  // Counts UTF-16 units without trailing NULs, so a stored "ab" with its NUL gives 2.
  uint32_t n = item->count;
  const auto* units = reinterpret_cast<const char16_t*>(item->data.data());
  while (n && units[n - 1] == u'\0') --n;
  return static_cast<int32_t>(n);
}

VYX_EXPORT int32_t VyxtTagUnicodeSet(VyxtItem* item, const char16_t* text, int32_t count) {
  Guard g(registry().lock);
  if (!live(item) || (!text && count != 0)) return VYX_ERR_PARAM;
  size_t n = 0;
  // A negative count means the text ends at its NUL. An explicit count is taken as given, and NULs
  // inside the text are kept.
  if (count < 0)
    while (text[n]) ++n;
  else
    n = static_cast<size_t>(count);
  if (n > 0x7FFFFFF) return VYX_ERR_PARAM;
  // One zero unit is added as terminator: "ab" takes 6 bytes and a count of 3.
  item->data.assign((n + 1) * 2, 0);
  if (n) std::memcpy(item->data.data(), text, n * 2);
  item->count = static_cast<uint32_t>(n + 1);
  item->flags |= VYXT_WIDE;
  item->hasAddress = false;
  return 0;
}

VYX_EXPORT int32_t VyxtItemSetCount(VyxtItem* item, int32_t count) {
  Guard g(registry().lock);
  if (!live(item) || count < 0 || count > 0x7FFFFFF) return VYX_ERR_PARAM;
  // Cuts the value or extends it with zeros. The element is 2 bytes for a wide text, else the size
  // of the item's type.
  item->data.resize(static_cast<size_t>(count) * elementSize(item), 0);
  item->count = static_cast<uint32_t>(count);
  return 0;
}

VYX_EXPORT int32_t VyxtItemRead(VyxtItem* item, int32_t first, int32_t type, int32_t count, void* buffer) {
  Guard g(registry().lock);
  // `first` and `count` are in elements, not bytes.
  if (!live(item) || first < 0 || count < 0 || (count > 0 && !buffer) || !validType(type)) return VYX_ERR_PARAM;
  auto* out = static_cast<uint8_t*>(buffer);
  if (item->flags & VYXT_WIDE) {
    if (type == VYXT_ASCII) {
      const std::string s = narrowForm(item);
      // Positions count bytes of the UTF-8 form here. In the VYXT_UNDEFINED case below they count
      // UTF-16 units, and the buffer needs 2 bytes for each.
      if (static_cast<size_t>(first) + static_cast<size_t>(count) > s.size()) return VYX_ERR_PARAM;
      std::memcpy(out, s.data() + first, static_cast<size_t>(count));
      return 0;
    }
    if (type != VYXT_UNDEFINED) return VYX_ERR_PARAM;
    if (static_cast<uint64_t>(first) + static_cast<uint64_t>(count) > item->count) return VYX_ERR_PARAM;
    std::memcpy(out, item->data.data() + static_cast<size_t>(first) * 2, static_cast<size_t>(count) * 2);
    return 0;
  }
  if (static_cast<uint64_t>(first) + static_cast<uint64_t>(count) > item->count) return VYX_ERR_PARAM;
  const size_t from = typeSize(item->type), to = typeSize(type);
  const uint8_t* in = item->data.data() + static_cast<size_t>(first) * from;
  if (type == item->type || type == VYXT_UNDEFINED || (type == VYXT_ASCII && from == 1)) {
    // Copies in the item's own element size, so reading 3 elements of a VYXT_LONG item as
    // VYXT_UNDEFINED fills 12 bytes.
    std::memcpy(out, in, static_cast<size_t>(count) * from);
    return 0;
  }
  for (int32_t i = 0; i < count; ++i, in += from, out += to) {
    if (isInteger(type) && isInteger(item->type)) {
      putInteger(out, type, integerAt(in, item->type));
    } else if (isRational(type) && isRational(item->type)) {
      std::memcpy(out, in, 8);
    } else if (isFloat(type)) {
      const double d = numberAt(in, item->type);
      if (type == VYXT_FLOAT) {
        const float f = static_cast<float>(d);
        std::memcpy(out, &f, 4);
      } else {
        std::memcpy(out, &d, 8);
      }
    } else {
      // The outcome depends only on the two types, so an unsupported pair is refused at the first
      // element, before the buffer is written.
      return VYX_ERR_PARAM;
    }
  }
  return 0;
}

VYX_EXPORT int32_t VyxtItemWrite(VyxtItem* item, int32_t first, int32_t type, int32_t count, const void* data) {
  Guard g(registry().lock);
  if (!live(item) || first < 0 || count < 0 || (count > 0 && !data) || !validType(type)) return VYX_ERR_PARAM;
  if (static_cast<uint64_t>(first) + static_cast<uint64_t>(count) > 0x7FFFFFF) return VYX_ERR_PARAM;
  if (item->flags & VYXT_WIDE) {
    // A narrow text replaces a wide one.
    if (type != VYXT_ASCII || item->type != VYXT_ASCII) return VYX_ERR_PARAM;
    // The old text is emptied completely. The types are both VYXT_ASCII by now, so the type test
    // below cannot fail and leave the item without a value.
    item->flags &= ~VYXT_WIDE;
    item->data.clear();
    item->count = 0;
  }
  const size_t size = typeSize(item->type), from = typeSize(type);
  const uint32_t end = static_cast<uint32_t>(first + count);
  const bool same = type == item->type || type == VYXT_UNDEFINED || (type == VYXT_ASCII && size == 1);
  // Tested before the data grows or changes. Rationals mix only with rationals, and a float item
  // takes integers and floats.
  if (!same && !((isInteger(type) && isInteger(item->type)) || (isRational(type) && isRational(item->type)) ||
                 (isFloat(item->type) && !isRational(type))))
    return VYX_ERR_PARAM;
  // Writing extends a value but never shortens it. Two elements written at position 3 of a
  // 2-element item give a count of 5, with element 2 zero.
  if (end > item->count) {
    item->data.resize(static_cast<size_t>(end) * size, 0);
    item->count = end;
  }
  uint8_t* out = item->data.data() + static_cast<size_t>(first) * size;
  const auto* in = static_cast<const uint8_t*>(data);
  if (same) {
    if (count) std::memcpy(out, in, static_cast<size_t>(count) * size);
  } else {
    for (int32_t i = 0; i < count; ++i, in += from, out += size) {
      if (isRational(type)) {
        std::memcpy(out, in, 8);
      } else if (isFloat(item->type)) {
        const double d = numberAt(in, type);
        if (item->type == VYXT_FLOAT) {
          const float f = static_cast<float>(d);
          std::memcpy(out, &f, 4);
        } else {
          std::memcpy(out, &d, 8);
        }
      } else {
        putInteger(out, item->type, integerAt(in, type));
      }
    }
  }
  // The bytes just written are now the value, so an address set earlier no longer counts.
  item->hasAddress = false;
  return 0;
}

VYX_EXPORT int32_t VyxtItemGetLong(VyxtItem* item, int32_t* value) {
  Guard g(registry().lock);
  if (!live(item) || !value) return VYX_ERR_PARAM;
  if (item->hasAddress) {
    // An address that does not survive the trip through 32 bits is refused rather than cut:
    // 0x100000000 would come back as 0.
    if (item->address != static_cast<intptr_t>(static_cast<int32_t>(item->address))) return VYX_ERR_PARAM;
    *value = static_cast<int32_t>(item->address);
    return 0;
  }
  if (item->count == 0 || (item->flags & VYXT_WIDE)) return VYX_ERR_PARAM;
  const uint8_t* p = item->data.data();
  if (isInteger(item->type)) {
    *value = static_cast<int32_t>(integerAt(p, item->type));
  } else if (isRational(item->type)) {
    const int32_t t = item->type == VYXT_RATIONAL ? VYXT_LONG : VYXT_SLONG;
    const int64_t d = integerAt(p + 4, t);
    // Rationals use whole-number division, so 7 over 2 gives 3. A zero denominator is an error.
    if (!d) return VYX_ERR_PARAM;
    *value = static_cast<int32_t>(integerAt(p, t) / d);
  } else {
    *value = static_cast<int32_t>(numberAt(p, item->type));
  }
  return 0;
}

VYX_EXPORT int32_t VyxtItemSetLong(VyxtItem* item, int32_t value) {
  Guard g(registry().lock);
  if (!live(item) || item->type == VYXT_ASCII) return VYX_ERR_PARAM;
  item->flags &= ~VYXT_WIDE;
  // Emptied first so that the write below leaves exactly one element, however many there were.
  item->count = 0;
  item->data.clear();
  // A rational item stores the number as value over 1; other types get it converted from
  // VYXT_SLONG.
  const int32_t v[2] = {value, 1};
  if (isRational(item->type)) return VyxtItemWrite(item, 0, item->type, 1, v);
  return VyxtItemWrite(item, 0, VYXT_SLONG, 1, &value);
}

VYX_EXPORT int32_t VyxtItemSetAddress(VyxtItem* item, intptr_t value) {
  Guard g(registry().lock);
  if (!live(item)) return VYX_ERR_PARAM;
  if (item->type == VYXT_ASCII || (item->flags & VYXT_WIDE)) {
    // A text item that holds an address (a text kept in a file) has no text.
    item->flags &= ~VYXT_WIDE;
    item->data.clear();
    item->count = 0;
  } else {
    // Keeps the low 32 bits as an ordinary value too. This must precede the two assignments below,
    // because VyxtItemWrite clears hasAddress.
    const int32_t r = VyxtItemSetLong(item, static_cast<int32_t>(value));
    if (r < 0) return r;
  }
  item->address = value;
  item->hasAddress = true;
  return 0;
}

VYX_EXPORT int32_t VyxtItemGetAddress(VyxtItem* item, intptr_t* value) {
  Guard g(registry().lock);
  if (!live(item) || !value) return VYX_ERR_PARAM;
  if (item->hasAddress) {
    *value = item->address;
    return 0;
  }
  int32_t v = 0;
  // Without a stored address the item's number is used, under the rules and failures of
  // VyxtItemGetLong.
  const int32_t r = VyxtItemGetLong(item, &v);
  if (r < 0) return r;
  *value = v;
  return 0;
}

VYX_EXPORT int32_t VyxtSetCreate(VyxtTagSet** set) {
  if (!set) return VYX_ERR_PARAM;
  *set = nullptr;
  auto* s = new (std::nothrow) VyxtTagSet;
  if (!s) return VYX_ERR_NOMEMORY;
  Guard g(registry().lock);
  if (!registry().sets.insert(s)) {
    delete s;
    return VYX_ERR_NOMEMORY;
  }
  *set = s;
  return 0;
}

VYX_EXPORT int32_t VyxtSetFree(VyxtTagSet* set) {
  Guard g(registry().lock);
  if (!live(set)) return VYX_ERR_PARAM;
  // Items are destroyed without detach, which would erase from the very vector being walked; the
  // vector itself goes with the set.
  for (VyxtItem* item : set->items) destroy(item);
  registry().sets.erase(set);
  delete set;
  return 0;
}

// The returned item still belongs to the set. Replacing or removing its tag, or freeing the set,
// destroys it.
VYX_EXPORT VyxtItem* VyxtSetFind(VyxtTagSet* set, int32_t tag) {
  Guard g(registry().lock);
  if (!live(set)) return nullptr;
  for (VyxtItem* item : set->items)
    if (item->tag == tag) return item;
  return nullptr;
}

VYX_EXPORT int32_t VyxtSetAdd(VyxtTagSet* set, VyxtItem* item) {
  Guard g(registry().lock);
  if (!live(set) || !live(item) || item->owner) return VYX_ERR_PARAM;
  // A reference to the slot, so the new item takes the old one's place and index. The old item is
  // destroyed, and its handle is refused afterwards.
  for (VyxtItem*& old : set->items)
    if (old->tag == item->tag) {
      destroy(old);
      old = item;
      item->owner = set;
      return 0;
    }
  set->items.push_back(item);
  item->owner = set;
  return 0;
}

VYX_EXPORT int32_t VyxtSetRemove(VyxtTagSet* set, int32_t tag) {
  Guard g(registry().lock);
  if (!live(set)) return VYX_ERR_PARAM;
  VyxtItem* item = VyxtSetFind(set, tag);
  if (!item) return VYX_ERR_BADTAG;
  detach(item);
  destroy(item);
  return 0;
}

VYX_EXPORT int32_t VyxtSetCount(VyxtTagSet* set) {
  Guard g(registry().lock);
  return live(set) ? static_cast<int32_t>(set->items.size()) : VYX_ERR_PARAM;
}

// The index follows the order in the set, and removing an item moves later ones down by one. Null
// when out of range.
VYX_EXPORT VyxtItem* VyxtSetItem(VyxtTagSet* set, int32_t index) {
  Guard g(registry().lock);
  if (!live(set) || index < 0 || static_cast<size_t>(index) >= set->items.size()) return nullptr;
  return set->items[static_cast<size_t>(index)];
}

namespace qorb {

int32_t copyItemValue(VyxtItem* to, const VyxtItem* from) {
  Guard g(registry().lock);
  if (!live(to) || !live(from)) return VYX_ERR_PARAM;
  if (to == from) return 0;
  to->type = from->type;
  to->count = from->count;
  to->data = from->data;
  to->address = from->address;
  to->hasAddress = from->hasAddress;
  // Only the wide mark follows the data. The target keeps its tag, owner, saved value and other
  // flags.
  to->flags = (to->flags & ~VYXT_WIDE) | (from->flags & VYXT_WIDE);
  return 0;
}

int32_t copySetValues(VyxtTagSet* to, VyxtTagSet* from) {
  Guard g(registry().lock);
  if (!live(to) || !live(from)) return VYX_ERR_PARAM;
  for (VyxtItem* item : from->items) {
    // Items that only `to` holds are left alone. If a later item fails, the values already copied
    // stay.
    VyxtItem* target = VyxtSetFind(to, item->tag);
    if (!target) {
      // Made without the wide mark because it has no data yet; copyItemValue sets the mark
      // together with the UTF-16 data.
      target = VyxtItemCreate(item->tag, item->type, item->flags & ~VYXT_WIDE);
      if (!target) return VYX_ERR_NOMEMORY;
      VyxtSetAdd(to, target);
    }
    const int32_t r = copyItemValue(target, item);
    if (r < 0) return r;
  }
  return 0;
}

}  // namespace qorb
