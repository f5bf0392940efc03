// Page tags of the format libraries.
#include "vyxfmt/tags.h"

#include "vyxfmt/io.h"

namespace vyxfmt {
namespace {

// Gives format code plain integers and number pairs over the items of a tag set. The writers find
// or create an item, empty it and write it again, and a library error leaves them as a
// VyxException. The readers answer a missing, empty or unreadable item with a fallback, false or
// an empty vector. TagNumber goes through TagRational for both rational types.
void must(int32_t r) {
  if (r < 0) throw VyxException(r);
}

bool rationalType(int32_t type) { return type == VYXT_RATIONAL || type == VYXT_SRATIONAL; }

}  // namespace

VyxtItem* PutItem(VyxtTagSet* set, int32_t tag, int32_t type) {
  // An item already in the set keeps its own type; `type` counts only for a new one. PutValues
  // therefore asks the item which form to write.
  if (VyxtItem* found = VyxtSetFind(set, tag)) return found;
  return NewItem(set, tag, type, 0);
}

VyxtItem* NewItem(VyxtTagSet* set, int32_t tag, int32_t type, uint32_t flags) {
  VyxtItem* item = VyxtItemCreate(tag, type, flags);
  if (!item) throw VyxException(VYX_ERR_NOMEMORY);
  const int32_t r = VyxtSetAdd(set, item);
  if (r < 0) {
    // The set did not take the item, so it would leak if it were not destroyed before the throw.
    VyxtItemDestroy(item);
    throw VyxException(r);
  }
  return item;
}

void PutValues(VyxtTagSet* set, int32_t tag, int32_t type, const std::vector<uint32_t>& values) {
  VyxtItem* item = PutItem(set, tag, type);
  // Without this a shorter list would leave the tail of a longer old one. An empty list ends here,
  // with the item present but holding no values.
  must(VyxtItemSetCount(item, 0));
  if (values.empty()) return;
  if (rationalType(VyxtItemType(item))) {
    std::vector<uint32_t> pairs;
    pairs.reserve(values.size() * 2);
    // Each integer goes over 1: {300, 600} is written as 300, 1, 600, 1, counted as two values.
    for (uint32_t v : values) pairs.insert(pairs.end(), {v, 1u});
    must(VyxtItemWrite(item, 0, VYXT_RATIONAL, static_cast<int32_t>(values.size()), pairs.data()));
  } else {
    must(VyxtItemWrite(item, 0, VYXT_LONG, static_cast<int32_t>(values.size()), values.data()));
  }
}

void PutValue(VyxtTagSet* set, int32_t tag, int32_t type, uint32_t value) { PutValues(set, tag, type, {value}); }

void PutRational(VyxtTagSet* set, int32_t tag, uint32_t numerator, uint32_t denominator) {
  VyxtItem* item = PutItem(set, tag, VYXT_RATIONAL);
  must(VyxtItemSetCount(item, 0));
  const uint32_t pair[2] = {numerator, denominator};
  must(VyxtItemWrite(item, 0, VYXT_RATIONAL, 1, pair));
}

int64_t TagNumber(VyxtTagSet* set, int32_t tag, int64_t fallback) {
  VyxtItem* item = VyxtSetFind(set, tag);
  if (!item || VyxtItemCount(item) <= 0) return fallback;
  if (rationalType(VyxtItemType(item))) {
    uint32_t n = 0, d = 0;
    if (!TagRational(set, tag, &n, &d) || d == 0) return fallback;
    // Integer division drops the fraction: 301/2 gives 150.
    return n / d;
  }
  uint32_t v = 0;
  if (VyxtItemRead(item, 0, VYXT_LONG, 1, &v) < 0) return fallback;
  // The value arrives as 32 raw bits. 0xFFFFFFFF is -1 for a signed type and 4294967295 for the
  // others.
  return VyxtItemType(item) == VYXT_SLONG || VyxtItemType(item) == VYXT_SSHORT ? int64_t{static_cast<int32_t>(v)} : v;
}

bool TagRational(VyxtTagSet* set, int32_t tag, uint32_t* numerator, uint32_t* denominator) {
  VyxtItem* item = VyxtSetFind(set, tag);
  if (!item || VyxtItemCount(item) <= 0) return false;
  if (rationalType(VyxtItemType(item))) {
    uint32_t pair[2] = {0, 0};
    if (VyxtItemRead(item, 0, VYXT_RATIONAL, 1, pair) < 0) return false;
    *numerator = pair[0];
    *denominator = pair[1];
    return true;
  }
  uint32_t v = 0;
  if (VyxtItemRead(item, 0, VYXT_LONG, 1, &v) < 0) return false;
  *numerator = v;
  *denominator = 1;
  return true;
}

std::vector<uint32_t> TagNumbers(VyxtTagSet* set, int32_t tag) {
  VyxtItem* item = VyxtSetFind(set, tag);
  const int32_t n = item ? VyxtItemCount(item) : 0;
  if (n <= 0 || rationalType(VyxtItemType(item))) return {};
  std::vector<uint32_t> out(static_cast<size_t>(n));
  if (VyxtItemRead(item, 0, VYXT_LONG, n, out.data()) < 0) return {};
  return out;
}

void ClearChanged(VyxtTagSet* set) {
  for (int32_t i = 0; VyxtItem* item = VyxtSetItem(set, i); ++i)
    must(VyxtItemSetFlags(item, static_cast<uint32_t>(VyxtItemFlags(item)) & ~VYXT_CHANGED));
}

std::vector<uint8_t> TagSnapshot(VyxtTagSet* set) {
  std::vector<uint8_t> out;
  // Lowest byte first, whatever the machine: 0x0103 becomes 03 01 00 00.
  auto add = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
  };
  for (int32_t i = 0; VyxtItem* item = VyxtSetItem(set, i); ++i) {
    const int32_t type = VyxtItemType(item), count = VyxtItemCount(item);
    add(static_cast<uint32_t>(VyxtItemTag(item)));
    add(static_cast<uint32_t>(type));
    add(static_cast<uint32_t>(count));
    if (count <= 0) continue;
    // Zero-filled, so bytes the read does not touch cannot make two snapshots of equal items
    // differ.
    std::vector<uint8_t> data(static_cast<size_t>(count) * 8);
    if (VyxtItemRead(item, 0, VYXT_UNDEFINED, count, data.data()) >= 0) out.insert(out.end(), data.begin(), data.end());
  }
  return out;
}

}  // namespace vyxfmt
