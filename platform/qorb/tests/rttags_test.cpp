// The tag library: items, typed reads and writes, copies, tag sets, its
// exports by ordinal and by name, and its version record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pointerset.h"

#include "qorb/rttags.h"
#include "win32/module.h"
#include "win32/resource.h"
#include "win32/utf.h"

namespace {

// Owns a tag set for one test. Items made by add() pass to the set, so the pointer it returns is
// borrowed and ends with the item's removal, its replacement or the set. The checks are EXPECT
// because gtest's fatal ones cannot be used in a constructor or in a function that returns a
// value.
struct Set {
  VyxtTagSet* set = nullptr;
  Set() { EXPECT_EQ(VyxtSetCreate(&set), 0); }
  ~Set() { VyxtSetFree(set); }
  VyxtItem* add(int32_t tag, int32_t type, uint32_t flags = 0) {
    VyxtItem* item = VyxtItemCreate(tag, type, flags);
    EXPECT_NE(item, nullptr);
    EXPECT_EQ(VyxtSetAdd(set, item), 0);
    return item;
  }
};

// Each case writes in one type, lets the item hold the values in its own, and reads them in a
// third, so a row covers two conversions at once.
TEST(TagItems, TypedWritesReadBackConverted) {
  // (item type, written type, written values, read type, expected values)
  struct Case {
    int32_t itemType, writeType;
    std::vector<int64_t> written;
    int32_t readType;
    std::vector<int64_t> expected;
  };
  // Values too wide for the item are cut to its low bits, not refused: 70000 comes back from a
  // short item as 4464, and 256 from a byte item as 0. Signed types keep their sign when widened,
  // while an unsigned 65535 stays positive.
  const Case cases[] = {
      {VYXT_SHORT, VYXT_SHORT, {1, 65535, 300}, VYXT_LONG, {1, 65535, 300}},
      {VYXT_SHORT, VYXT_LONG, {70000, 2}, VYXT_SHORT, {70000 & 0xFFFF, 2}},
      {VYXT_LONG, VYXT_SHORT, {65535}, VYXT_SLONG, {65535}},
      {VYXT_SSHORT, VYXT_SSHORT, {-2, 7}, VYXT_SLONG, {-2, 7}},
      {VYXT_BYTE, VYXT_LONG, {255, 256}, VYXT_SHORT, {255, 0}},
      {VYXT_SBYTE, VYXT_SBYTE, {-1}, VYXT_SLONG, {-1}},
      {VYXT_LONG, VYXT_LONG, {0xFFFFFFFFll}, VYXT_LONG, {0xFFFFFFFFll}},
      {VYXT_RATIONAL, VYXT_RATIONAL, {300, 1, 1, 3}, VYXT_RATIONAL, {300, 1, 1, 3}},
  };
  auto put = [](int32_t type, const std::vector<int64_t>& values) {
    const size_t size = type == VYXT_SHORT || type == VYXT_SSHORT ? 2 : type == VYXT_BYTE || type == VYXT_SBYTE ? 1 : 4;
    std::vector<uint8_t> bytes(values.size() * size);
    // Copies the first bytes of the 64-bit value, which are its low ones on a little-endian
    // machine: -2 as a short becomes FE FF.
    for (size_t i = 0; i < values.size(); ++i) std::memcpy(&bytes[i * size], &values[i], size);
    return bytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.itemType << " " << c.writeType << " -> " << c.readType);
    Set s;
    VyxtItem* item = s.add(700, c.itemType);
    // A rational element is a pair of numbers, so the four values of the last case are two
    // elements.
    const int32_t elements = static_cast<int32_t>(c.written.size()) / (c.writeType == VYXT_RATIONAL ? 2 : 1);
    const auto in = put(c.writeType, c.written);
    ASSERT_EQ(VyxtItemWrite(item, 0, c.writeType, elements, in.data()), 0);
    EXPECT_EQ(VyxtItemCount(item), elements);
    // Room for the widest growth here, one byte to four, and more. The 0xEE fill makes elements
    // that the read did not write differ from the expected bytes.
    std::vector<uint8_t> out(in.size() * 4 + 8, 0xEE);
    ASSERT_EQ(VyxtItemRead(item, 0, c.readType, elements, out.data()), 0);
    const auto expected = put(c.readType == VYXT_RATIONAL ? VYXT_LONG : c.readType, c.expected);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<long>(expected.size())), expected);
  }
}

TEST(TagItems, ElementsGrowAndRangesAreChecked) {
  Set s;
  VyxtItem* offsets = s.add(2306, VYXT_LONG);
  const int32_t value = 1234;
  // Writing element 3 of an empty item stretches it to four elements, and the three skipped ones
  // read as zero.
  ASSERT_EQ(VyxtItemWrite(offsets, 3, VYXT_LONG, 1, &value), 0);
  EXPECT_EQ(VyxtItemCount(offsets), 4);
  int32_t all[4] = {-1, -1, -1, -1};
  ASSERT_EQ(VyxtItemRead(offsets, 0, VYXT_LONG, 4, all), 0);
  EXPECT_EQ(all[0], 0);
  EXPECT_EQ(all[2], 0);
  EXPECT_EQ(all[3], 1234);
  // Elements 2 to 4 are asked for and only 0 to 3 exist; a range that is partly outside is refused
  // as a whole.
  EXPECT_EQ(VyxtItemRead(offsets, 2, VYXT_LONG, 3, all), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtItemRead(offsets, -1, VYXT_LONG, 1, all), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtItemRead(offsets, 0, 99, 1, all), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtItemSetCount(offsets, 2), 0);
  EXPECT_EQ(VyxtItemCount(offsets), 2);
  // After the cut to two elements the old third one can no longer be read.
  EXPECT_EQ(VyxtItemRead(offsets, 0, VYXT_LONG, 3, all), VYX_ERR_PARAM);
  // A rational does not read as an integer array.
  VyxtItem* resolution = s.add(282, VYXT_RATIONAL);
  const uint32_t r[2] = {200, 1};
  ASSERT_EQ(VyxtItemWrite(resolution, 0, VYXT_RATIONAL, 1, r), 0);
  EXPECT_EQ(VyxtItemRead(resolution, 0, VYXT_SHORT, 1, all), VYX_ERR_PARAM);
  double d = 0;
  // A rational converts only as a single value: 200/1 reads as the double 200.0 or through
  // VyxtItemGetLong, while the short read above is refused.
  ASSERT_EQ(VyxtItemRead(resolution, 0, VYXT_DOUBLE, 1, &d), 0);
  EXPECT_DOUBLE_EQ(d, 200.0);
  int32_t v = 0;
  ASSERT_EQ(VyxtItemGetLong(resolution, &v), 0);
  EXPECT_EQ(v, 200);
}

// An item can hold a number or an address, and each setter replaces what was there before.
TEST(TagItems, LongValuesAndAddresses) {
  Set s;
  VyxtItem* shortItem = s.add(259, VYXT_SHORT);
  int32_t v = 0;
  EXPECT_EQ(VyxtItemGetLong(shortItem, &v), VYX_ERR_PARAM) << "no value yet";
  ASSERT_EQ(VyxtItemSetLong(shortItem, 4), 0);
  ASSERT_EQ(VyxtItemGetLong(shortItem, &v), 0);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(VyxtItemCount(shortItem), 1);
  VyxtItem* location = s.add(2324, VYXT_LONG);
  // Static storage keeps the text in place for as long as the item may hold its address.
  static const char16_t base[] = u"http://example.invalid/";
  ASSERT_EQ(VyxtItemSetAddress(location, reinterpret_cast<intptr_t>(base)), 0);
  intptr_t address = 0;
  ASSERT_EQ(VyxtItemGetAddress(location, &address), 0);
  // The whole pointer must come back, although a single element of this type is only 32 bits wide.
  EXPECT_EQ(address, reinterpret_cast<intptr_t>(base));
  ASSERT_EQ(VyxtItemSetLong(location, -7), 0);
  ASSERT_EQ(VyxtItemGetAddress(location, &address), 0);
  // A plain number read as an address is widened with its sign, so -7 stays -7.
  EXPECT_EQ(address, -7);
  VyxtItem* text = s.add(4104, VYXT_ASCII);
  EXPECT_EQ(VyxtItemSetLong(text, 1), VYX_ERR_PARAM);
  // A text may hold an address (its data kept elsewhere).
  ASSERT_EQ(VyxtItemWrite(text, 0, VYXT_ASCII, 3, "ab"), 0);
  // Storing the address drops the text written just before, which is why the count falls from 3 to
  // 0.
  ASSERT_EQ(VyxtItemSetAddress(text, 123456), 0);
  ASSERT_EQ(VyxtItemGetAddress(text, &address), 0);
  EXPECT_EQ(address, 123456);
  EXPECT_EQ(VyxtItemCount(text), 0);
}

TEST(TagItems, NarrowAndWideTexts) {
  Set s;
  VyxtItem* name = s.add(4104, VYXT_ASCII);
  // The count of 6 includes the terminator after the five letters.
  ASSERT_EQ(VyxtItemWrite(name, 0, VYXT_ASCII, 6, "a.tif"), 0);
  EXPECT_EQ(VyxtItemCount(name), 6);
  EXPECT_EQ(VyxtItemFlags(name) & VYXT_WIDE, 0);
  EXPECT_EQ(VyxtTagUnicodeGetCount(name), VYX_ERR_PARAM);
  // With -1 the length is found from the terminator, which is not counted: nine characters.
  ASSERT_EQ(VyxtTagUnicodeSet(name, u"Grüße.tif", -1), 0);
  EXPECT_EQ(VyxtItemFlags(name) & VYXT_WIDE, static_cast<int32_t>(VYXT_WIDE));
  EXPECT_EQ(VyxtTagUnicodeGetCount(name), 9);
  char16_t wide[9];
  // Read as undefined, a wide text comes back as its 16-bit units, nine of them and no terminator.
  ASSERT_EQ(VyxtItemRead(name, 0, VYXT_UNDEFINED, 9, wide), 0);
  EXPECT_EQ(std::u16string(wide, 9), u"Grüße.tif");
  // As a narrow text: the UTF-8 form with its terminator.
  const int32_t bytes = VyxtItemCount(name);
  // Two of the nine characters take two bytes each in UTF-8, so 11 bytes and the terminator make
  // 12. The item count of a wide text is thus the narrow size, not the number of characters.
  EXPECT_EQ(bytes, 12);
  std::string narrow(static_cast<size_t>(bytes), '?');
  ASSERT_EQ(VyxtItemRead(name, 0, VYXT_ASCII, bytes, narrow.data()), 0);
  EXPECT_EQ(narrow, std::string("Grüße.tif") + '\0');
  // The wide mark follows the data: setting flags keeps it, a narrow write drops it.
  ASSERT_EQ(VyxtItemSetFlags(name, 3), 0);
  EXPECT_EQ(VyxtItemFlags(name), static_cast<int32_t>(3 | VYXT_WIDE));
  ASSERT_EQ(VyxtItemWrite(name, 0, VYXT_ASCII, 2, "b"), 0);
  EXPECT_EQ(VyxtItemFlags(name), 3);
  EXPECT_EQ(VyxtItemCount(name), 2);
}

// An item can set one copy of itself aside. Restore puts that copy back and drop discards it;
// either uses it up, and without a copy both are refused.
TEST(TagItems, KeepRestoreAndDrop) {
  Set s;
  VyxtItem* item = s.add(2306, VYXT_LONG);
  EXPECT_EQ(VyxtItemRestore(item), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtItemDrop(item), VYX_ERR_PARAM);
  const int32_t before[3] = {0, 8, 500};
  ASSERT_EQ(VyxtItemWrite(item, 0, VYXT_LONG, 3, before), 0);
  ASSERT_EQ(VyxtItemKeep(item), 0);
  const int32_t after[1] = {9999};
  // Writing element 5 grows the item from three elements to six, so the restore has to bring back
  // the count as well as the values.
  ASSERT_EQ(VyxtItemWrite(item, 5, VYXT_LONG, 1, after), 0);
  EXPECT_EQ(VyxtItemCount(item), 6);
  ASSERT_EQ(VyxtItemRestore(item), 0);
  EXPECT_EQ(VyxtItemCount(item), 3);
  int32_t back[3] = {};
  ASSERT_EQ(VyxtItemRead(item, 0, VYXT_LONG, 3, back), 0);
  EXPECT_EQ(std::vector<int32_t>(back, back + 3), std::vector<int32_t>(before, before + 3));
  EXPECT_EQ(VyxtItemRestore(item), VYX_ERR_PARAM) << "a restore uses the copy up";
  ASSERT_EQ(VyxtItemKeep(item), 0);
  ASSERT_EQ(VyxtItemSetLong(item, 1), 0);
  ASSERT_EQ(VyxtItemDrop(item), 0);
  int32_t v = 0;
  ASSERT_EQ(VyxtItemGetLong(item, &v), 0);
  EXPECT_EQ(v, 1) << "a drop keeps the current value";
}

TEST(TagSets, AddFindReplaceRemoveAndIterate) {
  Set s;
  VyxtItem* a = s.add(256, VYXT_LONG);
  VyxtItem* b = s.add(257, VYXT_LONG);
  s.add(258, VYXT_SHORT);
  EXPECT_EQ(VyxtSetCount(s.set), 3);
  EXPECT_EQ(VyxtSetFind(s.set, 257), b);
  EXPECT_EQ(VyxtSetFind(s.set, 999), nullptr);
  EXPECT_EQ(VyxtSetItem(s.set, 0), a);
  EXPECT_EQ(VyxtSetItem(s.set, 3), nullptr);
  EXPECT_EQ(VyxtSetItem(s.set, -1), nullptr);
  EXPECT_EQ(VyxtItemTag(b), 257);
  EXPECT_EQ(VyxtItemType(b), VYXT_LONG);
  // An item belongs to one set; adding it again is refused.
  EXPECT_EQ(VyxtSetAdd(s.set, b), VYX_ERR_PARAM);
  // A second item of a tag replaces the first, in its place.
  VyxtItem* b2 = VyxtItemCreate(257, VYXT_SHORT, 0);
  ASSERT_EQ(VyxtSetAdd(s.set, b2), 0);
  EXPECT_EQ(VyxtSetCount(s.set), 3);
  EXPECT_EQ(VyxtSetItem(s.set, 1), b2);
  // The pointer is stale here on purpose: the library must recognise that it no longer stands for
  // an item and answer an error.
  EXPECT_EQ(VyxtItemTag(b), VYX_ERR_PARAM) << "the replaced item is gone";
  EXPECT_EQ(VyxtSetRemove(s.set, 256), 0);
  EXPECT_EQ(VyxtSetRemove(s.set, 256), VYX_ERR_BADTAG);
  EXPECT_EQ(VyxtSetCount(s.set), 2);
  // Removing tag 256 closes the gap, so the item at index 1 moves to index 0.
  EXPECT_EQ(VyxtSetItem(s.set, 0), b2);
  // Destroying an item that is still in a set takes it out of the set too, so the set does not
  // free it a second time.
  EXPECT_EQ(VyxtItemDestroy(b2), 0);
  EXPECT_EQ(VyxtSetCount(s.set), 1);
  EXPECT_EQ(VyxtItemCreate(-1, VYXT_LONG, 0), nullptr);
  // Tag numbers are 32-bit: the file dialogs' registry numbers its items by
  // window handle.
  VyxtItem* wide = VyxtItemCreate(0x10010, VYXT_LONG, 0);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(VyxtItemTag(wide), 0x10010);
  EXPECT_EQ(VyxtItemDestroy(wide), 0);
  EXPECT_EQ(VyxtItemCreate(1, 0, 0), nullptr);
  EXPECT_EQ(VyxtItemCreate(1, 13, 0), nullptr);
}

// Freeing a set frees its items, and both old pointers must then be answered with an error.
// Functions that return a pointer answer null instead of a code.
TEST(TagSets, FreedObjectsAreRefused) {
  VyxtTagSet* set = nullptr;
  ASSERT_EQ(VyxtSetCreate(&set), 0);
  VyxtItem* item = VyxtItemCreate(1, VYXT_LONG, 0);
  ASSERT_EQ(VyxtSetAdd(set, item), 0);
  ASSERT_EQ(VyxtSetFree(set), 0);
  int32_t v = 0;
  EXPECT_EQ(VyxtItemGetLong(item, &v), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtSetCount(set), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtSetFree(set), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtSetFind(set, 1), nullptr);
  EXPECT_EQ(VyxtSetCreate(nullptr), VYX_ERR_PARAM);
}

TEST(TagSets, ForeignPointersAreRefused) {
  Set s;
  VyxtItem* item = s.add(256, VYXT_LONG);
  int32_t v = 0;
  // Pointers the library never handed out, and a handle of the other kind.
  int32_t local[16] = {};
  auto* stray = reinterpret_cast<VyxtItem*>(local);
  EXPECT_EQ(VyxtItemTag(stray), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtItemGetLong(stray, &v), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtItemDestroy(stray), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtSetAdd(s.set, stray), VYX_ERR_PARAM);
  // Items and sets are told apart: a live handle of one kind is refused where the other is wanted.
  EXPECT_EQ(VyxtItemTag(reinterpret_cast<VyxtItem*>(s.set)), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtSetCount(reinterpret_cast<VyxtTagSet*>(item)), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtSetFind(reinterpret_cast<VyxtTagSet*>(local), 256), nullptr);
  EXPECT_EQ(VyxtItemTag(nullptr), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtSetCount(s.set), 1);
  EXPECT_EQ(VyxtItemTag(item), 256);
}

TEST(HandleTable, KnowsExactlyTheAddressesPutAndNotTakenOut) {
  // Addresses at random (never followed: the table only compares them), so
  // that many share a first slot and runs form; each round grows the table
  // through several sizes, then takes out a part in an order unlike the one
  // they came in, and puts some back. Every address still in must be found
  // (a removal that left a hole in a run would lose the ones after it), and
  // none taken out.
  std::mt19937_64 random(20261217);
  for (int round = 0; round < 20; ++round) {
    qorb::PointerSet table;
    std::vector<const void*> in, out;
    const size_t n = 50 + static_cast<size_t>(random() % 3000);
    for (size_t i = 0; i < n; ++i) {
      // Clearing the low four bits and setting 0x10 gives addresses that are multiples of 16 and
      // never null.
      const void* p = reinterpret_cast<const void*>((static_cast<uintptr_t>(random()) & ~uintptr_t{0xF}) | 0x10);
      // An address drawn twice is skipped, so the list holds each one once and its length can be
      // compared with the table's size.
      if (table.contains(p)) continue;
      ASSERT_TRUE(table.insert(p));
      in.push_back(p);
    }
    std::shuffle(in.begin(), in.end(), random);
    // The share taken out goes through 20, 40, 60 and 80 percent from round to round: 1000
    // addresses in round 2 lose 600.
    const size_t taken = in.size() * (1 + round % 4) / 5;
    for (size_t i = 0; i < taken; ++i) {
      table.erase(in.back());
      out.push_back(in.back());
      in.pop_back();
    }
    for (size_t i = 0; i < out.size(); i += 3) {
      ASSERT_TRUE(table.insert(out[i]));
      in.push_back(out[i]);
      // Null marks an address as put back, so the check for absent ones passes over it.
      out[i] = nullptr;
    }
    EXPECT_EQ(table.size(), in.size());
    for (const void* p : in) ASSERT_TRUE(table.contains(p)) << "round " << round;
    for (const void* p : out) {
      if (!p) continue;  // put back
      ASSERT_FALSE(table.contains(p)) << "round " << round;
    }
    // Every address made above has bit 0x10 set and 0x20 does not, so this one cannot be in the
    // table.
    table.erase(reinterpret_cast<const void*>(uintptr_t{0x20}));  // never put: nothing changes
    EXPECT_EQ(table.size(), in.size());
    EXPECT_FALSE(table.contains(nullptr));
  }
}

TEST(TagLibrary, ExportsByOrdinalAndByName) {
  HMODULE m = LoadLibraryA("RTTAGS");
  ASSERT_NE(m, nullptr);
  struct Case {
    int ordinal;
    const char* name;
  };
  const Case cases[] = {{2, "VyxtItemCreate"},  {4, "VyxtItemKeep"},      {5, "VyxtItemRestore"},
                        {6, "VyxtItemDrop"},    {10, "VyxtItemFlags"},    {12, "VyxtItemRead"},
                        {13, "VyxtItemGetLong"}, {18, "VyxtSetCreate"},   {19, "VyxtSetFree"},
                        {20, "VyxtSetFind"},    {24, "VyxtSetItem"},      {25, "VyxtListCreate"},
                        {28, "VyxtListLibraryCount"}, {32, "VyxtDocCreate"}, {35, "VyxtDocOpen"},
                        {62, "VyxtPageOpen"},   {66, "VyxtPageRead"},     {71, "VyxtKindCount"},
                        {72, "VyxtKindEntry"},  {78, "VyxtFormatDialogCount"}, {79, "VyxtFormatDialogEntry"},
                        {126, "VyxtDocSetIOFuncsW"}, {130, "VyxtTagUnicodeGetCount"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // GetProcAddress takes a small number in place of the name pointer as an ordinal. Callers may
    // bind either way, so both must give the same function.
    FARPROC p = GetProcAddress(m, reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(c.ordinal)));
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(p, GetProcAddress(m, c.name));
  }
  EXPECT_NE(GetProcAddress(m, "GetFormatNameProcExW"), nullptr);
  EXPECT_EQ(GetModuleHandleA("rttags.dll"), m) << "found by the name the format libraries use";
  // GetModuleHandleA adds no reference, so one FreeLibrary matches the one load.
  FreeLibrary(m);
}

TEST(TagLibrary, VersionRecordIsRecentEnough) {
  HMODULE m = LoadLibraryA("rttags.dll");
  ASSERT_NE(m, nullptr);
  char path[260] = {};
  ASSERT_GT(GetModuleFileNameA(m, path, sizeof path), 0u);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  // The key 040904b0 is US English with Unicode text. The value points into the block, so the
  // string is copied before the block goes away.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904b0\\FileVersion", &value, &length));
  const std::string version(static_cast<const char*>(value));
  // Only the first two parts of the version are fixed; the rest may change.
  EXPECT_EQ(version.substr(0, 7), "51.180.");
  FreeLibrary(m);
}

// Lists and documents are numbers here, not pointers. A freed list must be refused by every later
// call, including the query at the end, which carries it in its record.
TEST(FormatManager, BadHandlesAndEmptyLists) {
  int32_t list = 0;
  ASSERT_EQ(VyxtListCreate(&list), 0);
  EXPECT_GT(list, 0);
  int32_t count = -1;
  EXPECT_EQ(VyxtListLibraryCount(list, &count), 0);
  EXPECT_EQ(count, 0);
  int32_t doc = -1;
  EXPECT_EQ(VyxtDocCreate(&doc, list), VYX_ERR_NOTFOUND) << "no format library";
  // The failed create overwrites the -1 with 0, so the caller is not left with an old handle.
  EXPECT_EQ(doc, 0);
  EXPECT_EQ(VyxtListFill(list, "/no/such/folder/*"), VYX_ERR_NOTFOUND);
  EXPECT_EQ(VyxtListFill(list, nullptr), VYX_ERR_PARAM);
  EXPECT_EQ(VyxtListOp82(list), 0);
  EXPECT_EQ(VyxtListFree(list), 0);
  EXPECT_EQ(VyxtListFree(list), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxtListOp82(list), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxtListLibraryCount(list, &count), VYX_ERR_BADHANDLE);
  EXPECT_EQ(VyxtDocOpen(12345678), VYX_ERR_BADHANDLE);
  // This read answers a plain -1 for a bad handle, not the error code the open gives.
  EXPECT_EQ(VyxtPageRead(12345678, &count, 4), -1);
  EXPECT_EQ(VyxtDocTags(12345678), nullptr);
  VyxtQuery q{};
  q.list = list;
  int16_t n = 5;
  EXPECT_EQ(VyxtKindCount(&q, VYXT_KIND_SAVE, &n), VYX_ERR_BADHANDLE);
  // The count is cleared even when the call fails, so the 5 put there must not survive.
  EXPECT_EQ(n, 0);
  // 78 and 79 take only the manager's own library records.
  EXPECT_EQ(VyxtFormatDialogCount(reinterpret_cast<intptr_t>(&q), 0, &n, 0, nullptr), VYX_ERR_PARAM);
}

}  // namespace
