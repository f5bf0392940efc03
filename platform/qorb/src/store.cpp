// The tag and choice store of a chain (the protocol is in qorb/vyx.h).
//
// Where a value lives. Each level of a chain has a store with one part per
// module position. A module's declarations go into its own part at the level
// of the record that sent them. A tag set travelling down the chain is
// recorded, at every position it passes through, in the part of the module
// that declared the tag there: what leaves a module is its output value (a
// module that changes a tag rewrites the set before it passes it on). A set
// at a stack, page or zone level that reaches a module whose part has the tag
// only at an enclosing level gets a copy of the entry at its own level, so
// that values of one image do not outlive its level; a set there for a tag
// that no module declared is kept as a tag learnt from the stream.
//
// Who answers. A read sent by a module through its own sendProc is answered
// where it leaves that module: the value at the module's output, from the
// nearest module at or before it that has the tag (for a tag the module
// rewrote, the value that arrived at its input hook). A read from the
// application, or handed on from the module before, travels to the end of
// the chain (so that each module may answer it) and is answered there with
// the value at the end of the chain.
#include "store.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "win32/utf.h"

namespace qorb {

namespace {

constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kWide = 7;
// Bounds on what a message may make the store hold.
constexpr int32_t kMaxElements = 1 << 20;
constexpr uint16_t kMaxSetValues = 4096;
constexpr int kContinuousSteps = 1200;

bool isInteger(uint16_t type) { return type == kByte || type == kShort || type == kLong; }
bool isText(uint16_t type) { return type == kAscii || type == kWide; }
bool validType(uint16_t type) { return isInteger(type) || isText(type) || type == kRational; }
bool isAddress(uint32_t flags, uint16_t type) { return (flags & VYX_TAG_ADDRESS) && isInteger(type); }

// The numbers of a value. Nearly every value is one integer or one
// rational, and the store copies values at every level a set passes: up to
// two numbers are held in place, so that declaring, copying and freeing
// such a value never touches the heap.
class Numbers {
 public:
  Numbers() = default;
  Numbers(std::initializer_list<int32_t> values) { assign(values.begin(), values.size()); }
  Numbers(const Numbers& other) { assign(other.data(), other.size_); }
  Numbers(Numbers&& other) noexcept { take(other); }
  Numbers& operator=(const Numbers& other) {
    if (this != &other) assign(other.data(), other.size_);
    return *this;
  }
  Numbers& operator=(Numbers&& other) noexcept {
    if (this != &other) {
      delete[] heap_;
      take(other);
    }
    return *this;
  }
  ~Numbers() { delete[] heap_; }

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  int32_t* data() { return heap_ ? heap_ : local_; }
  const int32_t* data() const { return heap_ ? heap_ : local_; }
  int32_t& operator[](size_t i) { return data()[i]; }
  const int32_t& operator[](size_t i) const { return data()[i]; }
  const int32_t* begin() const { return data(); }
  const int32_t* end() const { return data() + size_; }
  bool operator==(const Numbers& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

  // The first count numbers of values, in place of what was held.
  void assign(const int32_t* values, size_t count) {
    size_ = 0;
    reserve(count);
    std::copy(values, values + count, data());
    size_ = count;
  }
  // Grows with new numbers set to fill, or shrinks, to count numbers.
  void resize(size_t count, int32_t fill = 0) {
    reserve(count);
    if (count > size_) std::fill(data() + size_, data() + count, fill);
    size_ = count;
  }

 private:
  static constexpr size_t kLocal = 2;
  void reserve(size_t count) {
    if (count <= capacity_) return;
    const size_t grown = std::max(count, 2 * capacity_);
    auto* bigger = new int32_t[grown];
    std::copy(begin(), end(), bigger);
    delete[] heap_;
    heap_ = bigger;
    capacity_ = grown;
  }
  void take(Numbers& other) {
    heap_ = other.heap_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    std::copy(other.local_, other.local_ + kLocal, local_);
    other.heap_ = nullptr;
    other.size_ = 0;
    other.capacity_ = kLocal;
  }

  int32_t* heap_ = nullptr;  // the numbers when more than kLocal were ever held
  size_t size_ = 0;
  size_t capacity_ = kLocal;
  int32_t local_[kLocal] = {};
};

// The value of a tag: integers one per element, rationals as numerator and
// denominator per element, texts as UTF-8 or UTF-16. An address tag
// (VYX_TAG_ADDRESS) keeps in addrs the whole pointer-sized values of the
// elements set by VYX_TAG_SET_LONG; nums holds their low 32 bits.
struct Value {
  Numbers nums;
  std::vector<intptr_t> addrs;
  std::string text;
  std::u16string wide;
  bool operator==(const Value&) const = default;
};

struct TagEntry {
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t flags = 0;
  bool declared = false;   // false: learnt from the stream
  bool typeOpen = false;   // learnt from a length set alone: the next typed set gives the type
  bool defaultSet = false; // the default follows the module's own announcements until then
  Value value, fallback;   // current and default value
  std::vector<Value> saved;
  std::vector<uint8_t> view;  // the elements handed out by VYX_TAG_GET_ARRAY
};

struct ChoiceSet {
  uint16_t kind = 0;
  uint16_t type = 0;
  uint16_t count = 0;
  uint16_t tag = 0;
  int32_t next = 0;
  std::vector<int32_t> nums;       // rationals in pairs; a range holds minimum, maximum, step
  std::vector<std::string> texts;  // text lists
  std::vector<int32_t> nexts;      // selectors: the set that follows each value
};

struct ModuleStore {
  std::vector<TagEntry> tags;
  std::map<uint16_t, intptr_t> inputs;  // values that arrived at the input hook
  std::vector<ChoiceSet> sets;         // set n is sets[n - 1]
  size_t current = 0;                  // the set declared last
  bool hasChoices = false;
  std::map<uint16_t, std::vector<uint16_t>> affects;

  TagEntry* find(uint16_t tag) {
    for (TagEntry& e : tags)
      if (e.tag == tag) return &e;
    return nullptr;
  }
};

}  // namespace

struct LevelStore {
  std::vector<ModuleStore> modules;
};

namespace {

// Counts the changes of any module position's tag list (a tag declared,
// learnt or copied down, a list cleared, a level's store closed), so that a
// list of tag numbers built before is known to be still good.
std::atomic<uint64_t> g_tagListChanges{0};
void tagListChanged() { g_tagListChanges.fetch_add(1, std::memory_order_relaxed); }

ModuleStore& partOf(Level* level, size_t position) {
  if (!level->store) level->store = new LevelStore;
  auto& modules = level->store->modules;
  if (modules.size() < level->chain->links.size()) modules.resize(level->chain->links.size());
  return modules[position];
}

// ---------------------------------------------------------------------------
// Values.

size_t elementSize(uint16_t type) {
  switch (type) {
    case kByte: return 1;
    case kShort: return 2;
    case kRational: return 8;
    default: return 4;
  }
}

Value emptyValue(uint16_t type) {
  Value v;
  if (isInteger(type)) v.nums = {0};
  if (type == kRational) v.nums = {0, 1};
  return v;
}

int32_t elementCount(const TagEntry& e, const Value& v) {
  switch (e.type) {
    case kAscii: return static_cast<int32_t>(v.text.size() + 1);
    case kWide: return static_cast<int32_t>(v.wide.size() + 1);
    case kRational: return static_cast<int32_t>(v.nums.size() / 2);
    default: return static_cast<int32_t>(v.nums.size());
  }
}

bool parseLong(const std::string& text, int32_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

std::string rationalText(int32_t n, int32_t d) { return std::to_string(n) + "/" + std::to_string(d); }

// The value as a display text: texts as they are, numbers in decimal (the
// first element), rationals as numerator/denominator.
std::string valueText(const TagEntry& e, const Value& v) {
  switch (e.type) {
    case kAscii: return v.text;
    case kWide: return win32::toUtf8(v.wide);
    case kRational: return v.nums.size() >= 2 ? rationalText(v.nums[0], v.nums[1]) : "0/1";
    default: return std::to_string(v.nums.empty() ? 0 : v.nums[0]);
  }
}

// Sets a value from a display text.
int32_t setFromText(const TagEntry& e, Value& v, const std::string& text) {
  switch (e.type) {
    case kAscii: v.text = text; return 0;
    case kWide: v.wide = win32::toUtf16(text); return 0;
    case kRational: {
      const size_t slash = text.find('/');
      int32_t n = 0, d = 1;
      if (!parseLong(text.substr(0, slash), n)) return VYX_ERR_PARAM;
      if (slash != std::string::npos && (!parseLong(text.substr(slash + 1), d) || d == 0)) return VYX_ERR_PARAM;
      if (v.nums.size() < 2) v.nums.resize(2);
      v.nums[0] = n;
      v.nums[1] = d;
      return 0;
    }
    default: {
      int32_t n = 0;
      if (!parseLong(text, n)) return VYX_ERR_PARAM;
      if (v.nums.empty()) v.nums.resize(1);
      v.nums[0] = n;
      return 0;
    }
  }
}

int32_t applyPlainSet(const TagEntry& e, Value& v, uint32_t code, intptr_t lParam1, intptr_t lParam2);

// The whole value of element i of an address tag.
intptr_t addressAt(const Value& v, size_t i) {
  if (i < v.addrs.size()) return v.addrs[i];
  return i < v.nums.size() ? v.nums[i] : 0;
}

// Applies a tag set to a value of the entry's type. An address tag keeps the
// whole lParam of a VYX_TAG_SET_LONG; any other set gives its elements the
// 32-bit values it carries.
int32_t applySet(const TagEntry& e, Value& v, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const int32_t r = applyPlainSet(e, v, code, lParam1, lParam2);
  if (r < 0 || !isAddress(e.flags, e.type)) return r;
  if (code != VYX_TAG_SET_LONG) {
    v.addrs.clear();
    return r;
  }
  const size_t had = v.addrs.size();
  v.addrs.resize(v.nums.size());
  for (size_t i = had; i < v.addrs.size(); ++i) v.addrs[i] = v.nums[i];
  v.addrs[VyxHigh16(lParam1)] = lParam2;
  return r;
}

int32_t applyPlainSet(const TagEntry& e, Value& v, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t index = VyxHigh16(lParam1);
  switch (code) {
    case VYX_TAG_SET_LONG:
      if (!isInteger(e.type)) return VYX_ERR_TAGTYPE;
      if (v.nums.size() <= index) v.nums.resize(index + 1u, 0);
      v.nums[index] = VyxLong(lParam2);
      return 0;
    case VYX_TAG_SET_RATIONAL: {
      if (e.type != kRational) return VYX_ERR_TAGTYPE;
      if (!lParam2) return VYX_ERR_PARAM;
      const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
      if (v.nums.size() < 2u * index + 2) {
        const size_t old = v.nums.size() / 2;
        v.nums.resize(2u * index + 2, 0);
        for (size_t i = old; i < index; ++i) v.nums[2 * i + 1] = 1;
      }
      v.nums[2u * index] = pair[0];
      v.nums[2u * index + 1] = pair[1];
      return 0;
    }
    case VYX_TAG_SET_ASCII:
      if (!lParam2) return VYX_ERR_PARAM;
      return setFromText(e, v, reinterpret_cast<const char*>(lParam2));
    case VYX_TAG_SET_UNICODE:
      if (!isText(e.type)) return VYX_ERR_TAGTYPE;
      if (!lParam2) return VYX_ERR_PARAM;
      return setFromText(e, v, win32::toUtf8(win32::wideView(reinterpret_cast<const char16_t*>(lParam2))));
    case VYX_TAG_SET_LENGTH: {
      const int32_t count = VyxLong(lParam2);
      if (count < 0 || count > kMaxElements) return VYX_ERR_PARAM;
      if (isText(e.type)) return 0;  // a text's length is its own
      if (e.type == kRational) {
        const size_t old = v.nums.size() / 2;
        v.nums.resize(2u * count, 0);
        for (size_t i = old; i < static_cast<size_t>(count); ++i) v.nums[2 * i + 1] = 1;
      } else {
        v.nums.resize(static_cast<size_t>(count), 0);
      }
      return 0;
    }
    default: {  // the array sets: index is the element count
      if (!isInteger(e.type)) return VYX_ERR_TAGTYPE;
      if (index > 0 && !lParam2) return VYX_ERR_PARAM;
      Numbers nums;
      nums.resize(index);
      for (size_t i = 0; i < index; ++i) {
        if (code == VYX_TAG_SET_LONG_ARRAY) nums[i] = reinterpret_cast<const int32_t*>(lParam2)[i];
        else if (code == VYX_TAG_SET_SHORT_ARRAY) nums[i] = reinterpret_cast<const uint16_t*>(lParam2)[i];
        else nums[i] = reinterpret_cast<const uint8_t*>(lParam2)[i];
      }
      v.nums = std::move(nums);
      return 0;
    }
  }
}

// The TIFF type of a tag learnt from a set.
uint16_t typeOfSet(uint32_t code) {
  switch (code) {
    case VYX_TAG_SET_RATIONAL: return kRational;
    case VYX_TAG_SET_ASCII: return kAscii;
    case VYX_TAG_SET_UNICODE: return kWide;
    case VYX_TAG_SET_SHORT_ARRAY: return kShort;
    case VYX_TAG_SET_BYTE_ARRAY: return kByte;
    default: return kLong;
  }
}

const char* typeName(uint16_t type) {
  switch (type) {
    case kByte: return "BYTE";
    case kAscii: return "ASCII";
    case kShort: return "SHORT";
    case kLong: return "LONG";
    case kRational: return "RATIONAL";
    case kWide: return "wide text";
    default: return "unknown";
  }
}

const char* setName(uint32_t code) {
  switch (code) {
    case VYX_TAG_SET_LONG: return "LONG";
    case VYX_TAG_SET_RATIONAL: return "RATIONAL";
    case VYX_TAG_SET_UNICODE: return "wide text";
    case VYX_TAG_SET_LONG_ARRAY: return "LONG array";
    case VYX_TAG_SET_SHORT_ARRAY: return "SHORT array";
    case VYX_TAG_SET_BYTE_ARRAY: return "BYTE array";
    default: return "text";
  }
}

// Bounded copy of a text with its terminator (nothing when size is 0).
template <class Char>
void copyBounded(Char* out, size_t size, const std::basic_string<Char>& text) {
  if (!out || size == 0) return;
  const size_t n = std::min(size - 1, text.size());
  std::memcpy(out, text.data(), n * sizeof(Char));
  out[n] = Char(0);
}

// ---------------------------------------------------------------------------
// Finding entries.

struct Found {
  Level* level = nullptr;
  size_t position = 0;
  TagEntry* entry = nullptr;
};

// The entry of a module position, at the level or the nearest enclosing one.
Found findAt(Level* level, size_t position, uint16_t tag) {
  for (Level* l = level; l; l = l->parent)
    if (TagEntry* e = partOf(l, position).find(tag)) return {l, position, e};
  return {};
}

// The entry that gives the value at the output of a position: the nearest
// module at or before it that has the tag.
Found findUpTo(Level* level, size_t position, uint16_t tag) {
  for (size_t q = position + 1; q-- > 0;)
    if (Found f = findAt(level, q, tag); f.entry) return f;
  return {};
}

// Every tag number visible at the output of a position, each once: modules
// in chain order, enclosing levels before inner ones, declaration order.
std::vector<uint16_t> tagList(Level* level, size_t position) {
  std::vector<Level*> path;
  for (Level* l = level; l; l = l->parent) path.insert(path.begin(), l);
  std::vector<uint16_t> out;
  // A module reading the list walks it by index, building it anew for each
  // index: one bit a tag number keeps that cheap.
  std::bitset<0x10000> seen;
  for (size_t q = 0; q <= position; ++q)
    for (Level* l : path)
      for (const TagEntry& e : partOf(l, q).tags)
        if (!seen.test(e.tag)) {
          seen.set(e.tag);
          out.push_back(e.tag);
        }
  return out;
}

// The list of a position as tagList builds it, kept for the calling thread
// while no tag list changes: a module reads the list by index, one message
// an index, and each would build it anew.
const std::vector<uint16_t>& cachedTagList(Level* level, size_t position) {
  struct Kept {
    Level* level = nullptr;
    size_t position = 0;
    uint64_t changes = 0;
    std::vector<uint16_t> tags;
  };
  thread_local Kept kept;
  const uint64_t changes = g_tagListChanges.load(std::memory_order_relaxed);
  if (kept.level != level || kept.position != position || kept.changes != changes) {
    kept.tags = tagList(level, position);
    kept.level = level;
    kept.position = position;
    kept.changes = changes;
  }
  return kept.tags;
}

// The entry of a position at `level` itself; one found at an enclosing level
// is copied down first.
TagEntry* ownCopy(Level* level, const Found& f) {
  if (f.level == level) return f.entry;
  TagEntry copy = *f.entry;
  copy.saved.clear();
  copy.view.clear();
  auto& tags = partOf(level, f.position).tags;
  tags.push_back(std::move(copy));
  tagListChanged();
  return &tags.back();
}

// ---------------------------------------------------------------------------
// Declarations.

int32_t declareTag(ModuleStore& part, uint32_t flags, intptr_t what) {
  const uint16_t tag = VyxLow16(what);
  const uint16_t type = VyxHigh16(what);
  if (tag == 0 || !validType(type)) return VYX_ERR_PARAM;
  TagEntry* e = part.find(tag);
  if (!e) {
    part.tags.emplace_back();
    e = &part.tags.back();
    tagListChanged();
  }
  *e = TagEntry{};
  e->tag = tag;
  e->type = type;
  e->flags = flags;
  e->declared = true;
  e->value = e->fallback = emptyValue(type);
  return 0;
}

ChoiceSet* setOf(ModuleStore& part, uint16_t number) {
  const size_t n = number ? number : part.current;
  return n >= 1 && n <= part.sets.size() ? &part.sets[n - 1] : nullptr;
}

// Slot of a value index: ranges take -1, -2, -3 (or 0, 1, 2) for minimum,
// maximum and step; lists and selectors 0 to count - 1.
int slotOf(const ChoiceSet& s, int16_t index) {
  if (s.kind == VYX_CHOICE_KIND_RANGE) {
    if (index >= -3 && index <= -1) return -index - 1;
    return index >= 0 && index <= 2 ? index : -1;
  }
  return index >= 0 && index < s.count ? index : -1;
}

int32_t declareChoice(ModuleStore& part, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  switch (code) {
    case VYX_CHOICE_DECLARE_START:
      part.sets.clear();
      part.current = 0;
      part.hasChoices = true;
      return 0;
    case VYX_CHOICE_DECLARE: {
      ChoiceSet s;
      s.kind = VyxHigh16(lParam1);
      s.count = VyxHigh16(lParam2);
      s.type = VyxLow16(lParam2);
      const bool kindOk = s.kind == VYX_CHOICE_KIND_SELECTOR || s.kind == VYX_CHOICE_KIND_RANGE ||
                          s.kind == VYX_CHOICE_KIND_LIST || s.kind == VYX_CHOICE_KIND_ANY;
      if (!kindOk || !validType(s.type) || s.type == kWide || s.count > kMaxSetValues) return VYX_ERR_PARAM;
      if (s.type == kAscii && s.kind != VYX_CHOICE_KIND_LIST && s.kind != VYX_CHOICE_KIND_ANY) return VYX_ERR_PARAM;
      if (s.kind == VYX_CHOICE_KIND_RANGE) s.count = 3;
      if (s.kind == VYX_CHOICE_KIND_ANY) s.count = 0;
      const size_t width = s.type == kRational ? 2 : 1;
      s.nums.assign(s.count * width, 0);
      if (s.type == kRational)
        for (size_t i = 0; i < s.count; ++i) s.nums[2 * i + 1] = 1;
      if (s.type == kAscii) s.texts.assign(s.count, std::string());
      if (s.kind == VYX_CHOICE_KIND_SELECTOR) s.nexts.assign(s.count, 0);
      if (part.sets.size() >= 0xFFFF) return VYX_ERR_NOMEMORY;
      part.sets.push_back(std::move(s));
      part.current = part.sets.size();
      part.hasChoices = true;
      return static_cast<int32_t>(part.current);
    }
    case VYX_CHOICE_BIND: {
      ChoiceSet* s = setOf(part, VyxLow16(lParam1));
      const int32_t next = VyxLong(lParam2);
      if (!s || next < 0 || next > 0xFFFF) return VYX_ERR_PARAM;
      s->tag = VyxHigh16(lParam1);
      s->next = next;
      return 0;
    }
    case VYX_CHOICE_SET_NEXT: {
      ChoiceSet* s = setOf(part, VyxHigh16(lParam1));
      const int32_t next = VyxLong(lParam2);
      if (!s || s->kind != VYX_CHOICE_KIND_SELECTOR || next < 0 || next > 0xFFFF) return VYX_ERR_PARAM;
      const int slot = slotOf(*s, static_cast<int16_t>(VyxLow16(lParam1)));
      if (slot < 0) return VYX_ERR_PARAM;
      s->nexts[slot] = next;
      return 0;
    }
    default: {  // the value sets
      ChoiceSet* s = setOf(part, VyxHigh16(lParam1));
      if (!s) return VYX_ERR_PARAM;
      const int slot = slotOf(*s, static_cast<int16_t>(VyxLow16(lParam1)));
      if (slot < 0) return VYX_ERR_PARAM;
      if (code == VYX_CHOICE_SET_ASCII) {
        if (s->type != kAscii || !lParam2) return VYX_ERR_PARAM;
        s->texts[slot] = reinterpret_cast<const char*>(lParam2);
        return 0;
      }
      if (s->type == kAscii) return VYX_ERR_PARAM;
      int32_t n = VyxLong(lParam2), d = 1;
      if (code == VYX_CHOICE_SET_RATIONAL) {
        if (s->type != kRational || !lParam2) return VYX_ERR_PARAM;
        n = reinterpret_cast<const int32_t*>(lParam2)[0];
        d = reinterpret_cast<const int32_t*>(lParam2)[1];
        if (d == 0) return VYX_ERR_PARAM;
      }
      if (s->type == kRational) {
        s->nums[2 * slot] = n;
        s->nums[2 * slot + 1] = d;
      } else {
        s->nums[slot] = n;
      }
      return 0;
    }
  }
}

int32_t declareAffect(ModuleStore& part, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  const uint16_t index = VyxHigh16(lParam1);
  if (tag == 0) return VYX_ERR_PARAM;
  if (code == VYX_TAG_SET_AFFECT_COUNT) {
    part.affects[tag].assign(index, 0);
    return 0;
  }
  auto it = part.affects.find(tag);
  if (it == part.affects.end() || index >= it->second.size()) return VYX_ERR_PARAM;
  it->second[index] = VyxLow16(lParam2);
  return 0;
}

// ---------------------------------------------------------------------------
// Choice sets.

struct Rational {
  int64_t n = 0, d = 1;
};

int64_t gcd64(int64_t a, int64_t b) {
  a = a < 0 ? -a : a;
  b = b < 0 ? -b : b;
  while (b) {
    const int64_t t = a % b;
    a = b;
    b = t;
  }
  return a ? a : 1;
}

Rational reduced(__int128 n, __int128 d) {
  if (d < 0) {
    n = -n;
    d = -d;
  }
  while (n > INT32_MAX || n < INT32_MIN || d > INT32_MAX) {  // keep it in 32 bits, losing precision last
    n /= 2;
    d /= 2;
    if (d == 0) d = 1;
  }
  const int64_t g = gcd64(static_cast<int64_t>(n), static_cast<int64_t>(d));
  return {static_cast<int64_t>(n) / g, static_cast<int64_t>(d) / g};
}

Rational rangeField(const ChoiceSet& s, int slot) {
  if (s.type == kRational) return {s.nums[2 * slot], s.nums[2 * slot + 1] ? s.nums[2 * slot + 1] : 1};
  return {s.nums[slot], 1};
}

int32_t rangeCount(const ChoiceSet& s) {
  const Rational min = rangeField(s, 0), max = rangeField(s, 1), step = rangeField(s, 2);
  if (step.n == 0) return kContinuousSteps + 1;
  // (max - min) / step, truncated, plus 1.
  const __int128 num = (static_cast<__int128>(max.n) * min.d - static_cast<__int128>(min.n) * max.d) * step.d;
  const __int128 den = static_cast<__int128>(max.d) * min.d * step.n;
  const __int128 steps = num / den;
  if (steps < 0) return 0;
  return steps >= 0xFFFF ? 0xFFFF : static_cast<int32_t>(steps) + 1;
}

Rational rangeValue(const ChoiceSet& s, int32_t position) {
  const Rational min = rangeField(s, 0), max = rangeField(s, 1), step = rangeField(s, 2);
  if (step.n == 0) {
    // min + (max - min) * position / 1200
    const __int128 n = static_cast<__int128>(min.n) * max.d * kContinuousSteps +
                       (static_cast<__int128>(max.n) * min.d - static_cast<__int128>(min.n) * max.d) * position;
    return reduced(n, static_cast<__int128>(min.d) * max.d * kContinuousSteps);
  }
  const __int128 n = static_cast<__int128>(min.n) * step.d + static_cast<__int128>(position) * step.n * min.d;
  return reduced(n, static_cast<__int128>(min.d) * step.d);
}

int32_t setCount(const ChoiceSet& s) {
  if (s.kind == VYX_CHOICE_KIND_RANGE) return rangeCount(s);
  if (s.kind == VYX_CHOICE_KIND_ANY) return 1;
  return s.count;
}

uint32_t setFlags(const ChoiceSet& s) {
  if (s.kind == VYX_CHOICE_KIND_RANGE) return VYX_CHOICE_FLAG_RANGE;
  if (s.kind == VYX_CHOICE_KIND_ANY) return VYX_CHOICE_FLAG_ANY;
  return VYX_CHOICE_FLAG_LIST;
}

// The position a message asks for (first, last, step, or a number), or -1
// when there is no such choice; *step is set for the step of a range.
int32_t positionOf(const ChoiceSet& s, uint16_t asked, bool* step) {
  *step = false;
  const int32_t count = setCount(s);
  if (asked == VYX_CHOICE_STEP) {
    if (s.kind != VYX_CHOICE_KIND_RANGE) return -1;
    *step = true;
    return 0;
  }
  if (count <= 0) return -1;
  if (asked == VYX_CHOICE_FIRST) return 0;
  if (asked == VYX_CHOICE_LAST) return count - 1;
  return asked < count ? asked : -1;
}

// The value of a set at a position (rational form).
Rational choiceAt(const ChoiceSet& s, int32_t position, bool step) {
  if (s.kind == VYX_CHOICE_KIND_RANGE) return step ? rangeField(s, 2) : rangeValue(s, position);
  if (s.type == kRational) return {s.nums[2 * position], s.nums[2 * position + 1]};
  return {s.nums[position], 1};
}

int32_t currentLong(Level* level, size_t position, uint16_t tag, bool* known);

// The list, range or any set that answers for a tag in a module's graph: the
// walk starts at set 1 and follows each set's next set; a selector picks the
// set named for the index whose value equals its tag's current value. A tag
// that the walk does not reach is answered by the first such set bound to it.
const ChoiceSet* activeSet(Level* level, size_t position, ModuleStore& part, uint16_t tag) {
  const size_t n = part.sets.size();
  std::vector<bool> visited(n + 1, false);
  for (size_t s = 1; s >= 1 && s <= n && !visited[s];) {
    visited[s] = true;
    const ChoiceSet& set = part.sets[s - 1];
    int32_t next = set.next;
    if (set.kind == VYX_CHOICE_KIND_SELECTOR) {
      bool known = false;
      const int32_t value = currentLong(level, position, set.tag, &known);
      for (size_t i = 0; known && i < set.count; ++i)
        if (set.nums[set.type == kRational ? 2 * i : i] == value && set.nexts[i] != 0) {
          next = set.nexts[i];
          break;
        }
    } else if (set.tag == tag) {
      return &set;
    }
    s = static_cast<size_t>(next);
  }
  for (const ChoiceSet& set : part.sets)
    if (set.kind != VYX_CHOICE_KIND_SELECTOR && set.tag == tag) return &set;
  return nullptr;
}

// The set that answers choice questions about a tag at the output of a
// position: the nearest module at or before it that offers one (its choices
// kept at the nearest level that has any).
const ChoiceSet* findSet(Level* level, size_t position, uint16_t tag) {
  for (size_t q = position + 1; q-- > 0;)
    for (Level* l = level; l; l = l->parent) {
      ModuleStore& part = partOf(l, q);
      if (!part.hasChoices) continue;
      if (const ChoiceSet* s = activeSet(level, q, part, tag)) return s;
      break;
    }
  return nullptr;
}

// The choice part that a choice declaration of a module addresses: the
// nearest level with choices, else the sender's own level.
ModuleStore& choicePart(Level* level, size_t position, uint32_t code) {
  if (code != VYX_CHOICE_DECLARE_START && code != VYX_CHOICE_DECLARE)
    for (Level* l = level; l; l = l->parent)
      if (partOf(l, position).hasChoices) return partOf(l, position);
  return partOf(level, position);
}

int32_t currentLong(Level* level, size_t position, uint16_t tag, bool* known) {
  const Found f = findUpTo(level, position, tag);
  *known = f.entry && isInteger(f.entry->type) && !f.entry->value.nums.empty();
  return *known ? f.entry->value.nums[0] : 0;
}

// ---------------------------------------------------------------------------
// Answers.

template <class T>
int32_t put(intptr_t out, T value) {
  if (!out) return VYX_ERR_PARAM;
  *reinterpret_cast<T*>(out) = value;
  return 0;
}

int32_t putRational(intptr_t out, int32_t n, int32_t d) {
  if (!out) return VYX_ERR_PARAM;
  reinterpret_cast<int32_t*>(out)[0] = n;
  reinterpret_cast<int32_t*>(out)[1] = d;
  return 0;
}

int32_t answerChoice(Level* level, size_t position, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  const ChoiceSet* s = findSet(level, position, tag);
  const Found f = findUpTo(level, position, tag);
  if (!s && !f.entry) return VYX_ERR_BADTAG;
  if (!s || s->kind == VYX_CHOICE_KIND_ANY) {
    // Any value: one choice, the tag's current value.
    if (code == VYX_CHOICE_GET_COUNT) return put<uint16_t>(lParam2, 1);
    if (code == VYX_CHOICE_GET_FLAGS) return put<uint32_t>(lParam2, VYX_CHOICE_FLAG_ANY);
    if (!f.entry) return VYX_ERR_PARAM;
    const TagEntry& e = *f.entry;
    switch (code) {
      case VYX_CHOICE_GET_LONG:
        if (!isInteger(e.type) || e.value.nums.empty()) return VYX_ERR_PARAM;
        return put<int32_t>(lParam2, e.value.nums[0]);
      case VYX_CHOICE_GET_RATIONAL:
        if (e.type != kRational || e.value.nums.size() < 2) return VYX_ERR_PARAM;
        return putRational(lParam2, e.value.nums[0], e.value.nums[1]);
      case VYX_CHOICE_GET_ASCII_LEN:
        return put<uint16_t>(lParam2, static_cast<uint16_t>(std::min<size_t>(valueText(e, e.value).size() + 1, 0xFFFF)));
      default: {
        const std::string text = valueText(e, e.value);
        if (!lParam2) return VYX_ERR_PARAM;
        std::memcpy(reinterpret_cast<char*>(lParam2), text.c_str(), text.size() + 1);
        return 0;
      }
    }
  }
  if (code == VYX_CHOICE_GET_COUNT) return put<uint16_t>(lParam2, static_cast<uint16_t>(setCount(*s)));
  if (code == VYX_CHOICE_GET_FLAGS) return put<uint32_t>(lParam2, setFlags(*s));
  bool step = false;
  const int32_t at = positionOf(*s, VyxHigh16(lParam1), &step);
  if (at < 0) return VYX_ERR_PARAM;
  std::string text;
  if (s->type == kAscii) {
    text = s->texts[at];
  } else {
    const Rational r = choiceAt(*s, at, step);
    text = s->type == kRational ? rationalText(static_cast<int32_t>(r.n), static_cast<int32_t>(r.d))
                                : std::to_string(r.n / r.d);
  }
  switch (code) {
    case VYX_CHOICE_GET_LONG: {
      if (s->type == kAscii || (s->type == kRational && s->kind != VYX_CHOICE_KIND_RANGE)) return VYX_ERR_PARAM;
      const Rational r = choiceAt(*s, at, step);
      return put<int32_t>(lParam2, static_cast<int32_t>(r.n / r.d));
    }
    case VYX_CHOICE_GET_RATIONAL: {
      if (s->type == kAscii || (isInteger(s->type) && s->kind != VYX_CHOICE_KIND_RANGE)) return VYX_ERR_PARAM;
      const Rational r = choiceAt(*s, at, step);
      return putRational(lParam2, static_cast<int32_t>(r.n), static_cast<int32_t>(r.d));
    }
    case VYX_CHOICE_GET_ASCII_LEN:
      return put<uint16_t>(lParam2, static_cast<uint16_t>(std::min<size_t>(text.size() + 1, 0xFFFF)));
    default:  // VYX_CHOICE_GET_ASCII: copied whole, the caller sized the buffer
      if (!lParam2) return VYX_ERR_PARAM;
      std::memcpy(reinterpret_cast<char*>(lParam2), text.c_str(), text.size() + 1);
      return 0;
  }
}

int32_t answerAffect(Level* level, size_t position, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t tag = VyxLow16(lParam1);
  for (size_t q = position + 1; q-- > 0;)
    for (Level* l = level; l; l = l->parent) {
      auto& affects = partOf(l, q).affects;
      auto it = affects.find(tag);
      if (it == affects.end()) continue;
      if (code == VYX_TAG_GET_AFFECT_COUNT) return put<uint16_t>(lParam2, static_cast<uint16_t>(it->second.size()));
      const uint16_t index = VyxHigh16(lParam1);
      if (index >= it->second.size()) return VYX_ERR_PARAM;
      return put<uint16_t>(lParam2, it->second[index]);
    }
  if (!findUpTo(level, position, tag).entry) return VYX_ERR_BADTAG;
  if (code == VYX_TAG_GET_AFFECT_COUNT) return put<uint16_t>(lParam2, 0);
  return VYX_ERR_PARAM;
}

// The elements of a value laid out in the tag's type, at least `wanted` of
// them (the rest zero), for VYX_TAG_GET_ARRAY.
void buildView(TagEntry& e, size_t wanted) {
  const Value& v = e.value;
  if (e.type == kAscii) {
    e.view.assign(std::max(v.text.size() + 1, wanted), 0);
    std::memcpy(e.view.data(), v.text.data(), v.text.size());
    return;
  }
  if (e.type == kWide) {
    e.view.assign(std::max(v.wide.size() + 1, wanted) * 2, 0);
    std::memcpy(e.view.data(), v.wide.data(), v.wide.size() * 2);
    return;
  }
  const size_t size = elementSize(e.type);
  const size_t have = e.type == kRational ? v.nums.size() / 2 : v.nums.size();
  e.view.assign(std::max<size_t>({have, wanted, 1}) * size, 0);
  for (size_t i = 0; i < have; ++i) {
    uint8_t* at = e.view.data() + i * size;
    if (e.type == kByte) *at = static_cast<uint8_t>(v.nums[i]);
    else if (e.type == kShort) { const auto x = static_cast<uint16_t>(v.nums[i]); std::memcpy(at, &x, 2); }
    else if (e.type == kRational) std::memcpy(at, &v.nums[2 * i], 8);
    else std::memcpy(at, &v.nums[i], 4);
  }
}

int32_t answerTag(Level* level, size_t position, uint32_t code, intptr_t lParam1, intptr_t lParam2, bool self) {
  const uint16_t tag = VyxLow16(lParam1);
  const uint16_t index = VyxHigh16(lParam1);
  if (code == VYX_TAG_GET_AFFECT_COUNT || code == VYX_TAG_GET_AFFECT)
    return answerAffect(level, position, code, lParam1, lParam2);
  if (tag == 0 && (code == VYX_TAG_GET_LENGTH || code == VYX_TAG_GET_LONG)) {
    const std::vector<uint16_t>& tags = cachedTagList(level, position);
    if (code == VYX_TAG_GET_LENGTH) return put<int32_t>(lParam2, static_cast<int32_t>(tags.size()));
    if (index >= tags.size()) return VYX_ERR_PARAM;
    return put<int32_t>(lParam2, tags[index]);
  }
  const Found f = findUpTo(level, position, tag);
  const bool address = f.entry && isAddress(f.entry->flags, f.entry->type);
  if (self && code == VYX_TAG_GET_LONG && index == 0)
    for (Level* l = level; l; l = l->parent) {
      auto& inputs = partOf(l, position).inputs;
      if (auto it = inputs.find(tag); it != inputs.end())
        return address ? put<intptr_t>(lParam2, it->second) : put<int32_t>(lParam2, VyxLong(it->second));
    }
  if (!f.entry) return VYX_ERR_BADTAG;
  TagEntry& e = *f.entry;
  const bool byDefault = code >= VYX_TAG_GET_LONG_DEF && code <= VYX_TAG_GET_UNICODE_LENGTH_DEF;
  const Value& v = byDefault ? e.fallback : e.value;
  switch (code) {
    case VYX_TAG_GET_LONG: case VYX_TAG_GET_LONG_DEF:
      if (!isInteger(e.type)) return VYX_ERR_PARAM;
      if (address) {  // a pointer-sized cell
        if (index >= v.nums.size()) return v.nums.empty() && index == 0 ? put<intptr_t>(lParam2, 0) : VYX_ERR_PARAM;
        return put<intptr_t>(lParam2, addressAt(v, index));
      }
      if (index >= v.nums.size()) return v.nums.empty() && index == 0 ? put<int32_t>(lParam2, 0) : VYX_ERR_PARAM;
      return put<int32_t>(lParam2, v.nums[index]);
    case VYX_TAG_GET_RATIONAL: case VYX_TAG_GET_RATIONAL_DEF:
      if (e.type != kRational) return VYX_ERR_PARAM;
      if (2u * index + 1 >= v.nums.size()) return v.nums.empty() && index == 0 ? putRational(lParam2, 0, 1) : VYX_ERR_PARAM;
      return putRational(lParam2, v.nums[2 * index], v.nums[2 * index + 1]);
    case VYX_TAG_GET_ASCII: case VYX_TAG_GET_ASCII_DEF:
      if (!lParam2) return VYX_ERR_PARAM;
      copyBounded(reinterpret_cast<char*>(lParam2), index, valueText(e, v));
      return 0;
    case VYX_TAG_GET_UNICODE: case VYX_TAG_GET_UNICODE_DEF:
      if (!lParam2) return VYX_ERR_PARAM;
      copyBounded(reinterpret_cast<char16_t*>(lParam2), index,
                  e.type == kWide ? v.wide : win32::toUtf16(valueText(e, v)));
      return 0;
    case VYX_TAG_GET_LENGTH: case VYX_TAG_GET_LENGTH_DEF:
      return put<int32_t>(lParam2, elementCount(e, v));
    case VYX_TAG_GET_UNICODE_LENGTH: case VYX_TAG_GET_UNICODE_LENGTH_DEF:
      if (e.type == kAscii) return put<int32_t>(lParam2, static_cast<int32_t>(win32::toUtf16(v.text).size() + 1));
      return put<int32_t>(lParam2, elementCount(e, v));
    case VYX_TAG_GET_FLAGS:
      return put<uint32_t>(lParam2, e.flags);
    case VYX_TAG_GET_TYPE:
      return put<uint16_t>(lParam2, e.type);
    case VYX_TAG_GET_ARRAY:
      if (!lParam2) return VYX_ERR_PARAM;
      buildView(e, index);
      return put<void*>(lParam2, e.view.data());
    default:
      return VYX_ERR_BADTAG;
  }
}

// ---------------------------------------------------------------------------
// Sets, and save, flush, restore and default.

// A set refused for its type: the error's text names the tag, the module
// that declared it and both types.
int32_t typeClash(const Found& f, uint32_t code) {
  const Link& link = f.level->chain->links[f.position];
  const std::string module = link.lib ? link.lib->name : std::string("a module");
  noteErrorDetail(VYX_ERR_TAGTYPE, "tag " + std::to_string(f.entry->tag) + " is " + typeName(f.entry->type) +
                                       " in " + module + ", the set " + setName(code));
  return VYX_ERR_TAGTYPE;
}

// Records a tag set at a position; origin: the set is the module's own
// announcement.
int32_t recordSet(Level* level, size_t position, uint32_t code, intptr_t lParam1, intptr_t lParam2, bool origin) {
  const uint16_t tag = VyxLow16(lParam1);
  if (tag == 0) return 0;
  if (Found f = findAt(level, position, tag); f.entry) {
    if (f.entry->typeOpen && code != VYX_TAG_SET_LENGTH) {
      // A source sends a tag's length before its value: the value's set
      // gives the type.
      TagEntry* e = ownCopy(level, f);
      e->typeOpen = false;
      e->type = typeOfSet(code);
      e->value = Value{};
      f = {level, position, e};
    }
    Value value = f.entry->value;
    if (const int32_t r = applySet(*f.entry, value, code, lParam1, lParam2); r < 0)
      return r == VYX_ERR_TAGTYPE ? typeClash(f, code) : r;
    TagEntry* e = ownCopy(level, f);
    e->value = std::move(value);
    e->view.clear();
    if (origin && !e->defaultSet) e->fallback = e->value;
    if (!origin) e->defaultSet = true;
    return 0;
  }
  // Only the image levels learn tags that no module declared.
  if (level->depth == VYX_LEVEL_DRIVER) return 0;
  const Found up = position > 0 ? findUpTo(level, position - 1, tag) : Found{};
  TagEntry learnt;
  if (up.entry) {
    learnt.tag = tag;
    learnt.type = up.entry->type;
    learnt.flags = up.entry->flags;
    learnt.value = up.entry->value;
  } else {
    learnt.tag = tag;
    learnt.type = typeOfSet(code);
    learnt.value = Value{};
    if (code == VYX_TAG_SET_LENGTH) {
      learnt.type = kLong;
      learnt.typeOpen = true;
    }
  }
  if (const int32_t r = applySet(learnt, learnt.value, code, lParam1, lParam2); r < 0) {
    if (!up.entry) return 0;
    return r == VYX_ERR_TAGTYPE ? typeClash(up, code) : r;
  }
  if (up.entry && learnt.value == up.entry->value) return 0;  // recorded before it got here
  learnt.fallback = learnt.value;
  learnt.defaultSet = true;
  partOf(level, position).tags.push_back(std::move(learnt));
  tagListChanged();
  return 0;
}

int32_t applyWalk(TagEntry& e, uint32_t code) {
  switch (code) {
    case VYX_TAG_SAVE_VALUE:
      e.saved.push_back(e.value);
      return 0;
    case VYX_TAG_FLUSH_VALUE:
      if (e.saved.empty()) return VYX_ERR_PARAM;
      e.saved.pop_back();
      return 0;
    case VYX_TAG_RESTORE_VALUE:
      if (e.saved.empty()) return VYX_ERR_PARAM;
      e.value = std::move(e.saved.back());
      e.saved.pop_back();
      e.view.clear();
      return 0;
    default:  // VYX_TAG_SET_DEFAULT
      e.value = e.fallback;
      e.view.clear();
      return 0;
  }
}

// A value a module position sends again through its own sendProc after a
// restore or a reset changed it, so that the module sees it as it sees any
// set of its tags (and everything after it records it).
struct Announcement {
  uint16_t tag = 0;
  uint16_t type = 0;
  Value value;
  bool address = false;
};

struct WalkOutcome {
  bool found = false;
  int32_t error = 0;
  std::vector<Announcement> changed;
};

int32_t announce(Instance* inst, const Announcement& a) {
  VyxInstanceStruct& rec = inst->rec;
  auto send = [&](uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return rec.sendProc(rec.sendUser, message, lParam1, lParam2);
  };
  const Numbers& nums = a.value.nums;
  switch (a.type) {
    case kAscii:
      return send(VYX_TAG_SET_ASCII, a.tag, reinterpret_cast<intptr_t>(a.value.text.c_str()));
    case kWide:
      return send(VYX_TAG_SET_UNICODE, a.tag, reinterpret_cast<intptr_t>(a.value.wide.c_str()));
    case kRational: {
      const size_t n = nums.size() / 2;
      int32_t r = n == 1 ? 0 : send(VYX_TAG_SET_LENGTH, a.tag, static_cast<intptr_t>(n));
      for (size_t i = 0; i < std::min<size_t>(n, 0x10000) && r >= 0; ++i)
        r = send(VYX_TAG_SET_RATIONAL, VyxTagParam(a.tag, static_cast<uint16_t>(i)),
                 reinterpret_cast<intptr_t>(&nums[2 * i]));
      return r;
    }
    default: {
      const size_t n = nums.size();
      if (n == 1) return send(VYX_TAG_SET_LONG, a.tag, a.address ? addressAt(a.value, 0) : nums[0]);
      // An index reaches 65535 at most; elements past it can only be the
      // zeros a length gave them (indexes are never wrapped, which would
      // write them over the first ones).
      const size_t reach = std::min<size_t>(n, 0x10000);
      if (a.address) {
        int32_t r = send(VYX_TAG_SET_LENGTH, a.tag, static_cast<intptr_t>(n));
        for (size_t i = 0; i < reach && r >= 0; ++i)
          r = send(VYX_TAG_SET_LONG, VyxTagParam(a.tag, static_cast<uint16_t>(i)), addressAt(a.value, i));
        return r;
      }
      // The length, then one array message of the elements; a value longer
      // than an array message carries gets its first 65535 elements (which
      // replace the value), then its length and its element 65535.
      const size_t carried = std::min<size_t>(n, 0xFFFF);
      const intptr_t param = VyxTagParam(a.tag, static_cast<uint16_t>(carried));
      int32_t r = n == carried ? send(VYX_TAG_SET_LENGTH, a.tag, static_cast<intptr_t>(n)) : 0;
      if (r < 0 || n == 0) return r;
      if (a.type == kLong) {
        r = send(VYX_TAG_SET_LONG_ARRAY, param, reinterpret_cast<intptr_t>(nums.data()));
      } else if (a.type == kShort) {
        const std::vector<uint16_t> shorts(nums.begin(), nums.begin() + carried);
        r = send(VYX_TAG_SET_SHORT_ARRAY, param, reinterpret_cast<intptr_t>(shorts.data()));
      } else {
        const std::vector<uint8_t> bytes(nums.begin(), nums.begin() + carried);
        r = send(VYX_TAG_SET_BYTE_ARRAY, param, reinterpret_cast<intptr_t>(bytes.data()));
      }
      if (r < 0 || n == carried) return r;
      r = send(VYX_TAG_SET_LENGTH, a.tag, static_cast<intptr_t>(n));
      if (r >= 0 && reach > carried) r = send(VYX_TAG_SET_LONG, VyxTagParam(a.tag, 0xFFFF), nums[0xFFFF]);
      return r;
    }
  }
}

// Save, flush, restore or default of one tag (or of every tag with 0) of a
// module position; errors of the walk over every tag are not reported.
WalkOutcome walkAt(Level* level, size_t position, uint32_t code, uint16_t tag) {
  WalkOutcome out;
  auto apply = [&](TagEntry& e) {
    // Whether the walk changes the value, told before it (without a copy of
    // the value): a save or a flush leaves it as it is.
    const bool changes = code == VYX_TAG_RESTORE_VALUE ? !e.saved.empty() && !(e.saved.back() == e.value)
                         : code == VYX_TAG_SET_DEFAULT ? !(e.fallback == e.value)
                                                       : false;
    const int32_t r = applyWalk(e, code);
    if (r >= 0 && changes) out.changed.push_back({e.tag, e.type, e.value, isAddress(e.flags, e.type)});
    return r;
  };
  if (tag != 0) {
    const Found f = findAt(level, position, tag);
    if (!f.entry) return out;
    out.found = true;
    out.error = apply(*f.entry);
    return out;
  }
  // A tag is walked once, at the innermost level that holds it: one bit a
  // tag number (8 KB, cleared once) instead of a tree node a tag.
  std::bitset<0x10000> seen;
  for (Level* l = level; l; l = l->parent)
    for (TagEntry& e : partOf(l, position).tags)
      if (!seen.test(e.tag)) {
        seen.set(e.tag);
        apply(e);
      }
  out.found = true;
  return out;
}

enum class Kind { None, Declaration, Set, Walk, Read, Choice };

Kind kindOf(uint32_t code) {
  switch (code) {
    case VYX_TAG_DECLARE: case VYX_TAG_DECLARE_START: case VYX_TAG_SET_AFFECT_COUNT: case VYX_TAG_SET_AFFECT:
    case VYX_CHOICE_DECLARE: case VYX_CHOICE_BIND: case VYX_CHOICE_DECLARE_START: case VYX_CHOICE_SET_LONG:
    case VYX_CHOICE_SET_RATIONAL: case VYX_CHOICE_SET_ASCII: case VYX_CHOICE_SET_NEXT:
      return Kind::Declaration;
    case VYX_TAG_SET_ASCII: case VYX_TAG_SET_LONG: case VYX_TAG_SET_RATIONAL: case VYX_TAG_SET_LENGTH:
    case VYX_TAG_SET_UNICODE: case VYX_TAG_SET_LONG_ARRAY: case VYX_TAG_SET_SHORT_ARRAY: case VYX_TAG_SET_BYTE_ARRAY:
      return Kind::Set;
    case VYX_TAG_SAVE_VALUE: case VYX_TAG_FLUSH_VALUE: case VYX_TAG_RESTORE_VALUE: case VYX_TAG_SET_DEFAULT:
      return Kind::Walk;
    case VYX_TAG_GET_LONG: case VYX_TAG_GET_RATIONAL: case VYX_TAG_GET_ASCII: case VYX_TAG_GET_LENGTH:
    case VYX_TAG_GET_UNICODE: case VYX_TAG_GET_UNICODE_LENGTH: case VYX_TAG_GET_LONG_DEF:
    case VYX_TAG_GET_RATIONAL_DEF: case VYX_TAG_GET_ASCII_DEF: case VYX_TAG_GET_LENGTH_DEF:
    case VYX_TAG_GET_UNICODE_DEF: case VYX_TAG_GET_UNICODE_LENGTH_DEF: case VYX_TAG_GET_FLAGS: case VYX_TAG_GET_TYPE:
    case VYX_TAG_GET_AFFECT_COUNT: case VYX_TAG_GET_AFFECT: case VYX_TAG_GET_ARRAY:
      return Kind::Read;
    case VYX_CHOICE_GET_COUNT: case VYX_CHOICE_GET_LONG: case VYX_CHOICE_GET_RATIONAL: case VYX_CHOICE_GET_ASCII:
    case VYX_CHOICE_GET_ASCII_LEN: case VYX_CHOICE_GET_FLAGS:
      return Kind::Choice;
    default:
      return Kind::None;
  }
}

int32_t declare(Level* level, size_t position, uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  ModuleStore& part = partOf(level, position);
  switch (code) {
    case VYX_TAG_DECLARE_START:
      part.tags.clear();
      tagListChanged();
      part.affects.clear();
      part.inputs.clear();
      return 0;
    case VYX_TAG_DECLARE:
      return declareTag(part, static_cast<uint32_t>(VyxLong(lParam1)), lParam2);
    case VYX_TAG_SET_AFFECT_COUNT: case VYX_TAG_SET_AFFECT:
      return declareAffect(part, code, lParam1, lParam2);
    default:
      return declareChoice(choicePart(level, position, code), code, lParam1, lParam2);
  }
}

}  // namespace

bool storeDefault(Instance* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2, int32_t& result) {
  const bool rewritten = VyxStripRewrite(message) != message;
  message = VyxStripRewrite(message);
  const uint32_t code = VyxMessageCode(message);
  const Kind kind = kindOf(code);
  if (kind == Kind::None) return false;
  Level* level = inst->level;
  const size_t position = inst->index;
  const bool own = messageOrigin() == inst;
  const bool last = position + 1 == level->inst.size();
  switch (kind) {
    case Kind::Declaration:
      if (code == VYX_TAG_DECLARE || code == VYX_TAG_DECLARE_START) {
        // A module's tag declarations are its own; they travel on, so that
        // what follows the chain learns them too.
        if (!own) return false;
        result = declare(level, position, code, lParam1, lParam2);
        return result < 0;
      }
      result = declare(level, position, code, lParam1, lParam2);
      return true;
    case Kind::Set: {
      // A set the module passes on unchanged: what came in is what goes out.
      if (!rewritten) partOf(level, position).inputs.erase(VyxLow16(lParam1));
      const int32_t r = recordSet(level, position, code, lParam1, lParam2, own);
      if (r < 0) {
        result = r;
        return true;
      }
      return false;
    }
    case Kind::Walk: {
      const uint16_t tag = VyxLow16(lParam1);
      const WalkOutcome mine = walkAt(level, position, code, tag);
      // The module and what follows it learn the values that came back.
      for (const Announcement& a : mine.changed) announce(inst, a);
      int32_t r = forwardNext(inst, message, lParam1, lParam2);
      if (last && !level->next.entry) r = (tag == 0 || code == VYX_TAG_SET_DEFAULT) ? 0 : VYX_ERR_BADTAG;
      if (mine.found) {
        const bool unknownAfter = VyxPlainError(r) == VYX_ERR_BADTAG;
        if (mine.error < 0 && (r >= 0 || unknownAfter)) r = mine.error;
        else if (unknownAfter) r = 0;
      }
      result = r;
      return true;
    }
    default: {  // reads and choices
      if (!own && !last) return false;
      if (!own && level->next.entry) {
        const int32_t r = level->next.entry(level->next.value, message, lParam1, lParam2);
        if (VyxPlainError(r) != VYX_ERR_BADTAG) {
          result = r;
          return true;
        }
      }
      result = kind == Kind::Choice ? answerChoice(level, position, code, lParam1, lParam2)
                                    : answerTag(level, position, code, lParam1, lParam2, own);
      return true;
    }
  }
}

int32_t storeInput(Instance* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  if (VyxMessageCode(message) == VYX_TAG_SET_LONG && VyxHigh16(lParam1) == 0)
    partOf(inst->level, inst->index).inputs[VyxLow16(lParam1)] = lParam2;
  return 0;
}

void storeLevelClosed(Level* level) {
  tagListChanged();
  delete level->store;
  level->store = nullptr;
}

void storeChainClosed(Chain*) {}

}  // namespace qorb
