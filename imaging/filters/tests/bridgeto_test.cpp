// bridgeto in chains of the runtime: opened by name with a page-memory page
// as its start argument, a recording module linked behind it, the stream
// sent level by level (or pumped from an in-process source, as a driver
// does), and the page read back through page memory afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qorb/rtdispatch.h"
#include "qorb/rtpagemem.h"
#include "win32/module.h"
#include "win32/resource.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// The module linked behind the bridge: records what reaches it.

struct Seen {
  uint32_t code;
  uint16_t tag;
  // The upper half of lParam1: the index of a LONG set, the element count of an array set.
  uint16_t high;
  std::vector<int32_t> values;  // LONG: the value; RATIONAL: n, d; arrays: the elements
};

// Each Bridge owns one of these, and downEntry fills it through t_down. Tag sets and data bytes
// are kept in separate members, so the order between a set and a piece of data cannot be read back
// from here.
struct Downstream {
  std::vector<Seen> sets;
  std::string data;
  int32_t failData = 0;  // answered to DATA when not 0

  // Returns the earliest matching set, or null when the message never got this far. The pointer
  // goes into the vector, so it must be used before another set is sent, since growth would leave
  // it dangling.
  const Seen* find(uint32_t code, uint16_t tag) const {
    for (const auto& s : sets)
      if (s.code == code && s.tag == tag) return &s;
    return nullptr;
  }
};

// downEntry is a plain function with no argument for the test's own object, so it finds the
// recorder here. A Bridge points this at its own member while it lives. Two of them alive on one
// thread would both record into the later one.
thread_local Downstream* t_down = nullptr;

// Copies the values while the message is being handled, because for pairs and arrays lParam2 is
// the sender's own memory. Elements are widened to int32_t from unsigned types, so the bytes 255,
// 216 come out as 255 and 216 and one comparison serves all widths.
std::vector<int32_t> valuesOf(uint32_t code, intptr_t lParam1, intptr_t lParam2) {
  const uint16_t count = VyxHigh16(lParam1);
  std::vector<int32_t> out;
  switch (code) {
    case VYX_TAG_SET_LONG: out.push_back(VyxLong(lParam2)); break;
    case VYX_TAG_SET_RATIONAL: {
      // A null pair gives an empty list instead of being read. The array cases make no such test
      // and need a valid pointer whenever the count is not 0.
      const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
      if (pair) out = {pair[0], pair[1]};
      break;
    }
    case VYX_TAG_SET_LONG_ARRAY:
      for (uint16_t i = 0; i < count; ++i) out.push_back(reinterpret_cast<const int32_t*>(lParam2)[i]);
      break;
    case VYX_TAG_SET_SHORT_ARRAY:
      for (uint16_t i = 0; i < count; ++i) out.push_back(reinterpret_cast<const uint16_t*>(lParam2)[i]);
      break;
    case VYX_TAG_SET_BYTE_ARRAY:
      for (uint16_t i = 0; i < count; ++i) out.push_back(reinterpret_cast<const uint8_t*>(lParam2)[i]);
      break;
    default: break;
  }
  return out;
}

// Depends on the numeric order of the message codes: two ranges, both ends included. A set code
// outside them would still be passed on by downEntry but not recorded.
bool isSet(uint32_t code) {
  return (code >= VYX_TAG_SET_ASCII && code <= VYX_TAG_SET_LENGTH) ||
         (code >= VYX_TAG_SET_LONG_ARRAY && code <= VYX_TAG_SET_BYTE_ARRAY);
}

// Records the message first and then leaves it to the runtime's default handling. A data message
// answered with failData is the exception: it returns before the append, so the refused piece is
// neither recorded nor passed on.
int32_t downEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  if (Downstream* d = t_down) {
    if (isSet(code)) d->sets.push_back({code, VyxLow16(lParam1), VyxHigh16(lParam1), valuesOf(code, lParam1, lParam2)});
    if (code == VYX_DRV_DATA) {
      if (d->failData) return d->failData;
      d->data.append(reinterpret_cast<const char*>(lParam2), VyxLow16(lParam1));
    }
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}

// ---------------------------------------------------------------------------
// The bridge opened on a page of its own, driven level by level.

intptr_t ptr(const void* p) { return reinterpret_cast<intptr_t>(p); }

// Holds the started bridge, the recorder linked behind it and the records of the levels opened so
// far. opened_ counts those levels and picks the record that gets the next message. Copying is
// forbidden because t_down and the link hold addresses of members.
class Bridge {
 public:
  // page: the start argument; kNewPage makes a fresh page the bridge owns
  // for the test.
  static constexpr int32_t kNewPage = -1;
  // The page comes first because its handle is the bridge's start argument; then the module is
  // loaded, started and linked. The marker is -1 so that a test can pass 0 as a real argument
  // meaning no page.
  explicit Bridge(bool linked = true, int32_t page = kNewPage) : page_(page) {
    t_down = &down;
    if (page_ == kNewPage) {
      EXPECT_EQ(VyxpPageNew(&page_), 0);
      ownPage_ = true;
    }
    EXPECT_EQ(VyxdLoadModule(nullptr, "BRIDGETO", &bridge_, 0), 0);
    EXPECT_EQ(VyxdStartModule(&bridge_, 0, page_), 0);
    if (linked) {
      EXPECT_EQ(VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&downEntry), &end_, VYX_LOAD_ENTRY), 0);
      EXPECT_EQ(VyxdStartModule(&end_, 0, 0), 0);
      EXPECT_EQ(VyxdSendMessage(&bridge_, VYX_DRV_SETNEXT, ptr(&end_), 0), 0);
    }
  }
  // The bridge closes before the module behind it, so anything it sends while closing still has a
  // receiver, and t_down is cleared last so that the receiver still finds its recorder. The page
  // goes after both, because ending an open zone writes to it.
  ~Bridge() {
    close();
    // The record starts zeroed, so entry is null when the test asked for no linked module.
    if (end_.entry) VyxdCloseModule(&end_);
    // A handle passed in by the test stays the test's business; only a page made in the
    // constructor is freed.
    if (ownPage_) VyxpPageFree(page_);
    t_down = nullptr;
  }
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  int32_t page() const { return page_; }
  const VyxModuleStruct& record() const { return bridge_; }

  // Opens the stack, page and zone levels (as many as asked).
  int32_t open(int levels = 3) {
    // Starts from what is already open, so open() after endZone() reopens the zone alone, and
    // open(1) after open(0) adds one level.
    for (int i = opened_; i < levels; ++i) {
      // Adding i gives the stack, page and zone message in turn, which needs the three codes to be
      // consecutive. Each goes to the record one level further out, and the new level's record is
      // filled through lParam2.
      const int32_t r = send(at(i), VYX_DRV_NSTACK + i, 0, ptr(&level_[i]));
      if (r < 0) return r;
      // Counted only after success, so a level that failed to open is never ended.
      opened_ = i + 1;
    }
    return 0;
  }
  // Ends whichever level is innermost, which is the zone only while all three are open.
  int32_t endZone() { return endLevel(); }
  int32_t endLevel() {
    if (opened_ == 0) return 0;
    // With three levels open this sends ESTACK + 2 to level_[2], the zone. The end codes must be
    // consecutive in the same order as the start codes.
    const int32_t r = send(level_[opened_ - 1], VYX_DRV_ESTACK + opened_ - 1, 0, 0);
    // The level is dropped even when its end reported an error, otherwise the loop in close()
    // would not finish.
    level_[--opened_] = {};
    return r;
  }
  // Ends the open levels and closes the module (EDRIVER).
  void close() {
    while (opened_ > 0) endLevel();
    if (bridge_.entry) VyxdCloseModule(&bridge_);
  }

  // A message to the innermost open level (the driver level when none).
  int32_t send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return send(at(opened_), message, lParam1, lParam2);
  }
  int32_t setLong(uint16_t tag, int32_t value, uint16_t index = 0) {
    return send(VYX_TAG_SET_LONG, VyxTagParam(tag, index), value);
  }
  int32_t data(const Bytes& bytes) {
    // The recorder reads the byte count from the low 16 bits of lParam1, so a piece has to stay
    // below 65536 bytes.
    return send(VYX_DRV_DATA, static_cast<intptr_t>(bytes.size()), ptr(bytes.data()));
  }

  Downstream down;

 private:
  static int32_t send(const VyxModuleStruct& to, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return to.entry(to.value, message, lParam1, lParam2);
  }
  // Depth 0 is the driver record and depth 3 is level_[2], the zone.
  const VyxModuleStruct& at(int depth) const { return depth == 0 ? bridge_ : level_[depth - 1]; }

  int32_t page_;
  bool ownPage_ = false;
  VyxModuleStruct bridge_{}, end_{};
  VyxModuleStruct level_[3]{};
  int opened_ = 0;
};

// The image tags of an 8-bit gray page with 0 as black, so that a render
// hands back the stored bytes as they are.
void setGray(Bridge& b, int32_t width, int32_t length) {
  // These are TIFF tag numbers: width, length, 8 bits per sample, one sample per pixel, black as
  // zero, no compression. The zone must be open, since sets at the outer levels are not stored in
  // the page.
  for (auto [tag, value] : {std::pair<uint16_t, int32_t>{256, width}, {257, length}, {258, 8}, {277, 1}, {262, 1},
                            {259, 1}})
    EXPECT_EQ(b.setLong(tag, value), 0) << tag;
}

// The first `length` lines of an 8-bit gray page, or the render's error.
struct Rendered {
  // On success the number of lines delivered, such as 4 for the page of 6 by 4.
  int32_t result;
  Bytes bytes;
};
Rendered render(int32_t page, int32_t width, int32_t length) {
  // Exactly width bytes for each line, without padding, so the result can be compared directly
  // with the bytes that were sent, even for an odd width such as 203.
  Rendered out{0, Bytes(static_cast<size_t>(width) * length)};
  const RECT rect{0, 0, width, length};
  out.result = VyxpRender(page, 0, 0, &rect, out.bytes.data(), width, 0, 0x7000000);
  return out;
}

// An error from page memory is returned in place of the value, so a failed comparison prints the
// code. Meant for tags that hold a single value.
int32_t pageTag(int32_t page, int32_t tag) {
  int32_t value = -1;
  const int32_t r = VyxpPageGet(page, tag, &value);
  return r < 0 ? r : value;
}

// A linear congruential generator: the same seed gives the same bytes in every run, and the
// unsigned arithmetic wraps without undefined behaviour. Bits 16 to 23 are taken because the low
// bits of such a generator repeat after short periods.
Bytes pattern(size_t n, uint32_t seed) {
  Bytes v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

// The version text of the module that owns an error base.
std::string ownerOf(int32_t composed) {
  char text[128] = {};
  // The error base inside a composed code identifies the module that raised it, and the runtime is
  // asked for that module's version text. A failed lookup gives an empty string, which matches no
  // expected version.
  if (VyxdErrorText(0, nullptr, VyxModuleTextRequest(VyxErrorBase(composed)), text, sizeof text) != 0) return "";
  return text;
}

// ---------------------------------------------------------------------------

TEST(Bridgeto, AnswersWithoutARecordAndCarriesItsTexts) {
  for (const char* name : {"bridgeto", "BRIDGETO"}) {
    SCOPED_TRACE(name);
    HMODULE module = LoadLibraryA(name);
    ASSERT_NE(module, nullptr);
    auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
    ASSERT_NE(main, nullptr);
    // The main procedure gets a null instance here, so these questions have to be answered without
    // touching any instance data.
    for (uint32_t q : {VYX_DRV_EXTRADRIVER, VYX_DRV_EXTRASTACK, VYX_DRV_EXTRAPAGE, VYX_DRV_EXTRAZONE})
      EXPECT_EQ(main(nullptr, q, 0, 0), 8) << q;
    HINSTANCE handle = nullptr;
    EXPECT_EQ(main(nullptr, VYX_DRV_GET_HINSTANCE, 0, ptr(&handle)), 0);
    EXPECT_EQ(handle, module);
    char text[128];
    ASSERT_GT(LoadStringA(module, VYX_STRING_VERSION, text, sizeof text), 0);
    EXPECT_STREQ(text, "BRIDGETO Version 1.0.0.1");
    ASSERT_GT(LoadStringA(module, VYX_STRING_DESCRIPTION, text, sizeof text), 0);
    EXPECT_STREQ(text, "|VYXM to QORB Interface");
    FreeLibrary(module);
  }
}

TEST(Bridgeto, DeclaresTheCompletionTagsAtTheStart) {
  Bridge b;
  for (uint16_t tag : {TAG_DONECALLBACK, TAG_DONECALLBACKDATA}) {
    SCOPED_TRACE(tag);
    uint16_t type = 0;
    // Starts at a value that is not expected, so a getter that reports success without writing is
    // noticed.
    uint32_t flags = 99;
    // All bits are set beforehand: a getter that wrote only 32 bits would leave the upper half of
    // a 64-bit cell set, and the comparison with 0 would fail.
    intptr_t value = -1;  // address tags: a pointer-sized cell
    EXPECT_EQ(b.send(VYX_TAG_GET_TYPE, tag, ptr(&type)), 0);
    EXPECT_EQ(type, 4);
    EXPECT_EQ(b.send(VYX_TAG_GET_FLAGS, tag, ptr(&flags)), 0);
    EXPECT_EQ(flags, VYX_TAG_ADDRESS);
    EXPECT_EQ(b.send(VYX_TAG_GET_LONG, tag, ptr(&value)), 0);
    EXPECT_EQ(value, 0);
  }
}

// Tag sets inside a zone: where they land in the page, what the set answers
// and whether what follows still receives it.
TEST(Bridgeto, ZoneTagSetsGoIntoThePage) {
  struct Case {
    const char* name;
    uint32_t code;
    uint16_t tag;
    uint16_t high;                // index, or element count of an array set
    std::vector<int32_t> values;  // LONG value; RATIONAL n, d; array elements
    int32_t pageTag;              // where it should land, 0: nowhere
    std::vector<int32_t> stored;  // what the page holds there
    int32_t plainResult;          // 0, or the plain code of the composed error
  };
  // Page memory hands a rational back as one integer with the numerator in the low 16 bits and the
  // denominator above it: 300/1 is 300 + 65536 = 65836. The numerator must be below 65536 or it
  // would spill into the denominator.
  auto packed = [](int32_t n, int32_t d) { return static_cast<int32_t>(n | d << 16); };
  // The rational rows fix the reduction rules: 600/2 is stored as 300/1, 2/6 as 1/3, and a
  // denominator of 0 is replaced by 1. A LONG set of 530 is split by index, with 0 going to 4155
  // and any other index tried here to 4156, while an array set of 530 stays under 530.
  const Case cases[] = {
      {"long", VYX_TAG_SET_LONG, 256, 0, {1700}, 256, {1700}, 0},
      {"long index ignored", VYX_TAG_SET_LONG, 257, 2, {33}, 257, {33}, 0},
      {"YCbCr first", VYX_TAG_SET_LONG, 530, 0, {2}, 4155, {2}, 0},
      {"YCbCr second", VYX_TAG_SET_LONG, 530, 1, {1}, 4156, {1}, 0},
      {"YCbCr other index", VYX_TAG_SET_LONG, 530, 5, {4}, 4156, {4}, 0},
      {"rational whole", VYX_TAG_SET_RATIONAL, 282, 0, {300, 1}, 282, {packed(300, 1)}, 0},
      {"rational whole reduced", VYX_TAG_SET_RATIONAL, 282, 0, {600, 2}, 282, {packed(300, 1)}, 0},
      {"rational fraction", VYX_TAG_SET_RATIONAL, 283, 0, {1, 3}, 283, {packed(1, 3)}, 0},
      {"rational fraction reduced by page memory", VYX_TAG_SET_RATIONAL, 283, 0, {2, 6}, 283, {packed(1, 3)}, 0},
      {"rational denominator 0", VYX_TAG_SET_RATIONAL, 282, 0, {200, 0}, 282, {packed(200, 1)}, 0},
      {"rational quotient too large", VYX_TAG_SET_RATIONAL, 282, 0, {70000, 2}, 282, {packed(35000, 1)}, 0},
      {"rational limit", VYX_TAG_SET_RATIONAL, 282, 0, {65534, 2}, 282, {packed(32767, 1)}, 0},
      {"short array", VYX_TAG_SET_SHORT_ARRAY, 258, 3, {8, 8, 8}, 258, {8, 8, 8}, 0},
      {"long array", VYX_TAG_SET_LONG_ARRAY, 273, 2, {100000, 7}, 273, {100000, 7}, 0},
      {"byte array", VYX_TAG_SET_BYTE_ARRAY, 347, 4, {255, 216, 255, 217}, 347, {255, 216, 255, 217}, 0},
      {"YCbCr array keeps its number", VYX_TAG_SET_SHORT_ARRAY, 530, 2, {2, 1}, 530, {2, 1}, 0},
      {"annotation bytes", VYX_TAG_SET_BYTE_ARRAY, 34820, 3, {86, 88, 0}, 34820, {86, 88, 0}, 0},
      // Elements of another width than page memory keeps the tag in.
      {"bytes of a 4-byte tag", VYX_TAG_SET_BYTE_ARRAY, 700, 3, {1, 200, 3}, 700, {1, 200, 3}, 0},
      {"shorts of a 4-byte tag", VYX_TAG_SET_SHORT_ARRAY, 301, 2, {10, 60000}, 301, {10, 60000}, 0},
      {"longs of a 2-byte tag", VYX_TAG_SET_LONG_ARRAY, 258, 3, {8, 8, 8}, 258, {8, 8, 8}, 0},
      {"a tag page memory does not keep", VYX_TAG_SET_LONG, 5081, 0, {9}, 0, {}, 0},
      {"an empty array", VYX_TAG_SET_SHORT_ARRAY, 320, 0, {}, 0, {}, VYX_ERR_PARAM},
      {"rational without its pair", VYX_TAG_SET_RATIONAL, 282, 0, {}, 0, {}, VYX_ERR_PARAM},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new page for each row, so that a stored value cannot come from an earlier row.
    Bridge b;
    ASSERT_EQ(b.open(), 0);
    // Both copies are made for every row, though only the one matching the set code is sent. In
    // the others values may be cut, as 100000 is in the 16-bit copy, without effect. They must
    // live until the message has returned.
    std::vector<uint16_t> shorts(c.values.begin(), c.values.end());
    std::vector<uint8_t> bytes(c.values.begin(), c.values.end());
    intptr_t lParam2 = c.values.empty() ? 0 : c.values[0];
    if (c.code == VYX_TAG_SET_RATIONAL || c.code == VYX_TAG_SET_LONG_ARRAY) lParam2 = ptr(c.values.data());
    if (c.code == VYX_TAG_SET_SHORT_ARRAY) lParam2 = ptr(shorts.data());
    if (c.code == VYX_TAG_SET_BYTE_ARRAY) lParam2 = ptr(bytes.data());
    const int32_t r = b.send(c.code, VyxTagParam(c.tag, c.high), lParam2);
    // Null when the bridge refused the set, because a refused set is not passed on.
    const Seen* passed = b.down.find(c.code, c.tag);
    if (c.plainResult == 0) {
      EXPECT_EQ(r, 0);
      ASSERT_NE(passed, nullptr);
      EXPECT_EQ(passed->high, c.high);
      EXPECT_EQ(passed->values, c.values);
    } else {
      EXPECT_TRUE(VyxIsComposedError(r)) << r;
      EXPECT_EQ(VyxPlainError(r), c.plainResult);
      EXPECT_EQ(ownerOf(r), "BRIDGETO Version 1.0.0.1");
      EXPECT_EQ(passed, nullptr);
    }
    if (c.pageTag == 0) {
      // Asked under the tag that was sent, since there is no other place where it should have
      // landed.
      EXPECT_EQ(VyxpPageCount(b.page(), c.tag), VYXP_ERR_TAG);
      continue;
    }
    ASSERT_EQ(VyxpPageCount(b.page(), c.pageTag), static_cast<int32_t>(c.stored.size()));
    std::vector<int32_t> got(c.stored.size());
    if (c.stored.size() == 1) {
      EXPECT_EQ(VyxpPageGet(b.page(), c.pageTag, got.data()), 0);
    } else {
      // The element width is that of the tag in page memory, not of the message that set it. The
      // three bytes sent for tag 700 are kept as 4-byte elements, so 12 raw bytes are read back.
      const int32_t width = VyxpTagElementBytes(c.pageTag);
      Bytes raw(c.stored.size() * width);
      EXPECT_GE(VyxpPageGetArray(b.page(), c.pageTag, static_cast<int32_t>(c.stored.size()), raw.data()), 0);
      for (size_t i = 0; i < got.size(); ++i) {
        if (width == 1) got[i] = raw[i];
        else if (width == 2) got[i] = raw[2 * i] | raw[2 * i + 1] << 8;
        else std::memcpy(&got[i], &raw[4 * i], 4);
      }
    }
    EXPECT_EQ(got, c.stored);
    if (c.tag == 530 && c.code == VYX_TAG_SET_LONG) {
      // An indexed set must create only its own half: neither the other of 4155 and 4156 nor 530
      // itself may appear.
      EXPECT_EQ(VyxpPageCount(b.page(), c.pageTag == 4155 ? 4156 : 4155), VYXP_ERR_TAG);
      EXPECT_EQ(VyxpPageCount(b.page(), 530), VYXP_ERR_TAG);
    }
  }
}

TEST(Bridgeto, TagSetsAboveTheZoneAndTextSetsAreNotStored) {
  Bridge b;
  const char* text = "scan";
  // One fixture serves all the turns, and each turn opens one level more: 0 is the driver level, 3
  // the zone. The widths 40 to 43 differ, so a wrongly stored value would tell which level it came
  // from.
  for (int levels = 0; levels <= 3; ++levels) {
    SCOPED_TRACE(levels);
    ASSERT_EQ(b.open(levels), 0);
    if (levels < 3) {
      EXPECT_EQ(b.setLong(256, 40 + levels), 0);
      EXPECT_EQ(VyxpPageCount(b.page(), 256), VYXP_ERR_TAG);
      const int32_t pair[2] = {300, 1};
      EXPECT_EQ(b.send(VYX_TAG_SET_RATIONAL, 282, ptr(pair)), 0);
      EXPECT_EQ(VyxpPageCount(b.page(), 282), VYXP_ERR_TAG);
    } else {
      EXPECT_EQ(b.setLong(256, 43), 0);
      EXPECT_EQ(pageTag(b.page(), 256), 43);
    }
  }
  // Text and length sets pass on without going into the page.
  EXPECT_EQ(b.send(VYX_TAG_SET_ASCII, 305, ptr(text)), 0);
  EXPECT_EQ(b.send(VYX_TAG_SET_LENGTH, 320, 6), 0);
  EXPECT_EQ(VyxpPageCount(b.page(), 305), VYXP_ERR_TAG);
  EXPECT_EQ(VyxpPageCount(b.page(), 320), VYXP_ERR_TAG);
  EXPECT_NE(b.down.find(VYX_TAG_SET_ASCII, 305), nullptr);
  EXPECT_NE(b.down.find(VYX_TAG_SET_LENGTH, 320), nullptr);
}

TEST(Bridgeto, DataGoesDownstreamFirstThenIntoThePage) {
  const Bytes bytes = pattern(24, 5);
  const struct {
    const char* name;
    bool linked;
    int32_t failData;
    int32_t result;
    bool appended;
  } cases[] = {
      {"linked", true, 0, 0, true},
      {"nothing follows", false, 0, 0, true},
      {"plain downstream error", true, VYX_ERR_WRITE, VYX_ERR_WRITE, false},
      {"composed downstream error", true, VyxComposeError(VYX_ERR_DISKFULL, 0x4321),
       VyxComposeError(VYX_ERR_DISKFULL, 0x4321), false},
  };
  // The error of the module behind comes back exactly as it was given: a plain code is not
  // composed, and a composed one keeps its base 0x4321 instead of getting the bridge's.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge b(c.linked);
    b.down.failData = c.failData;
    ASSERT_EQ(b.open(), 0);
    setGray(b, 6, 4);
    // Two pieces: 16 bytes, then 8 more.
    EXPECT_EQ(b.data(Bytes(bytes.begin(), bytes.begin() + 16)), c.result);
    // At 6 bytes a line the first piece holds two lines and 4 bytes of the third, so page memory
    // has to join a line across two appends.
    EXPECT_EQ(b.data(Bytes(bytes.begin() + 16, bytes.end())), c.result);
    EXPECT_EQ(b.down.data, c.linked && !c.failData ? std::string(bytes.begin(), bytes.end()) : "");
    const Rendered lines = render(b.page(), 6, 4);
    if (c.appended) {
      EXPECT_EQ(lines.result, 4);
      EXPECT_EQ(lines.bytes, bytes);
    } else {
      EXPECT_EQ(lines.result, VYXP_ERR_END);  // not a line of data in the page
    }
  }
}

TEST(Bridgeto, ZoneEndCompletesThePage) {
  Bridge b;
  ASSERT_EQ(b.open(), 0);
  setGray(b, 4, 2);
  // Eight pixels: 0 twice, 7 three times and 255 three times, which are the counts expected in the
  // histogram.
  const Bytes bytes = {0, 0, 7, 7, 7, 255, 255, 255};
  ASSERT_EQ(b.data(bytes), 0);
  EXPECT_EQ(VyxpPageCount(b.page(), VYXP_TAG_HISTOGRAM), VYXP_ERR_TAG);  // made once the data is complete
  EXPECT_EQ(b.endZone(), 0);
  std::vector<int32_t> histogram(256, -1);
  ASSERT_GE(VyxpPageGetArray(b.page(), VYXP_TAG_HISTOGRAM, 256, histogram.data()), 0);
  EXPECT_EQ(histogram[0], 2);
  EXPECT_EQ(histogram[7], 3);
  EXPECT_EQ(histogram[255], 3);
  // Once the zone end has completed the page, page memory takes no further data.
  EXPECT_EQ(VyxpPageAppend(b.page(), bytes.data(), 1), VYXP_ERR_STATE);
}

// A second zone writes into the same page: its tags replace the first
// zone's, and its data, coming after the page was completed, is refused.
TEST(Bridgeto, TwoZonesWriteIntoTheSamePage) {
  Bridge b;
  ASSERT_EQ(b.open(), 0);
  setGray(b, 2, 2);
  ASSERT_EQ(b.data({1, 2, 3, 4}), 0);
  ASSERT_EQ(b.endZone(), 0);
  // Only the zone was ended, so this opens just a new zone under the same page level.
  ASSERT_EQ(b.open(), 0);
  EXPECT_EQ(b.setLong(257, 1), 0);
  EXPECT_EQ(pageTag(b.page(), 257), 1);
  // The second zone sent no width, and the one from the first zone stays.
  EXPECT_EQ(pageTag(b.page(), 256), 2);
  const int32_t r = b.data({9, 9});
  // Page memory refuses the append with its state error, which the bridge reports as a software
  // error.
  EXPECT_EQ(VyxPlainError(r), VYX_ERR_SOFTWARE);
  EXPECT_EQ(ownerOf(r), "BRIDGETO Version 1.0.0.1");
  EXPECT_EQ(b.down.data, std::string("\x01\x02\x03\x04\x09\x09", 6));  // downstream first
  // The length is now 1, so a single line of the first zone's data is left to render.
  const Rendered lines = render(b.page(), 2, 1);
  EXPECT_EQ(lines.result, 1);
  EXPECT_EQ(lines.bytes, (Bytes{1, 2}));
  EXPECT_EQ(b.endZone(), 0);
}

// Every page-memory failure is mapped to a filter code and composed with the
// module's base; a failed tag set goes no further, data has gone downstream
// already, and the zone end is still passed on.
TEST(Bridgeto, PageMemoryFailuresAreMappedAndComposed) {
  int32_t freed = 0, view = 0;
  // A page made and freed again gives a handle that page memory once issued but no longer accepts.
  ASSERT_EQ(VyxpPageNew(&freed), 0);
  ASSERT_EQ(VyxpPageFree(freed), 0);
  ASSERT_EQ(VyxpViewNew(&view, 1), 0);
  const struct {
    const char* name;
    int32_t page;
  } cases[] = {{"freed page", freed}, {"no page", 0}, {"a view handle", view}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge b(true, c.page);
    // Opening the levels succeeds even with a bad handle; the failure shows only when a message
    // has to reach the page.
    ASSERT_EQ(b.open(), 0);
    const int32_t pair[2] = {300, 1};
    const uint16_t shorts[2] = {8, 8};
    const Bytes bytes = {1, 2, 3};
    // A braced list is evaluated from left to right, so the messages go out in this order, with
    // the zone end last.
    const int32_t results[] = {
        b.setLong(256, 5),
        b.send(VYX_TAG_SET_RATIONAL, 282, ptr(pair)),
        b.send(VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(258, 2), ptr(shorts)),
        b.data(bytes),
        b.endZone(),
    };
    for (int32_t r : results) {
      EXPECT_TRUE(VyxIsComposedError(r)) << r;
      EXPECT_EQ(VyxPlainError(r), VYX_ERR_PARAM);
      EXPECT_EQ(ownerOf(r), "BRIDGETO Version 1.0.0.1");
    }
    EXPECT_TRUE(b.down.sets.empty());
    EXPECT_EQ(b.down.data, "\x01\x02\x03");
  }
  VyxpViewFree(view);
}

// ---------------------------------------------------------------------------
// The completion callback.

struct DoneCall {
  int calls = 0;
  intptr_t data = 0;
};
// The callback receives nothing but its value, so what it saw is left in a global, which each test
// resets before use.
DoneCall g_done;
void onDone(intptr_t data) {
  ++g_done.calls;
  g_done.data = data;
}

TEST(Bridgeto, CompletionCallbackIsCalledOnceAtTheClose) {
  int anchor = 0;
  const intptr_t fn = ptr(reinterpret_cast<const void*>(&onDone));
  struct Set {
    uint32_t code;
    uint16_t tag;
    intptr_t value;
  };
  // The order of function and value does not matter, a value alone causes no call, and a function
  // without a value is called with 0. Saving, clearing and restoring the function brings the call
  // back.
  const struct {
    const char* name;
    std::vector<Set> sets;
    int calls;
    intptr_t data;
  } cases[] = {
      {"function and value", {{VYX_TAG_SET_LONG, TAG_DONECALLBACK, fn}, {VYX_TAG_SET_LONG, TAG_DONECALLBACKDATA, 1234}},
       1, 1234},
      {"a value above 32 bits",
       {{VYX_TAG_SET_LONG, TAG_DONECALLBACK, fn},
        {VYX_TAG_SET_LONG, TAG_DONECALLBACKDATA, static_cast<intptr_t>(0x123456789ABCLL)}},
       1, static_cast<intptr_t>(0x123456789ABCLL)},
      {"an address as the value",
       {{VYX_TAG_SET_LONG, TAG_DONECALLBACKDATA, ptr(&anchor)}, {VYX_TAG_SET_LONG, TAG_DONECALLBACK, fn}}, 1,
       ptr(&anchor)},
      {"negative value", {{VYX_TAG_SET_LONG, TAG_DONECALLBACK, fn}, {VYX_TAG_SET_LONG, TAG_DONECALLBACKDATA, -7}}, 1,
       -7},
      {"function only", {{VYX_TAG_SET_LONG, TAG_DONECALLBACK, fn}}, 1, 0},
      {"nothing set", {}, 0, 0},
      {"value only", {{VYX_TAG_SET_LONG, TAG_DONECALLBACKDATA, 5}}, 0, 0},
      {"function cleared again", {{VYX_TAG_SET_LONG, TAG_DONECALLBACK, fn}, {VYX_TAG_SET_LONG, TAG_DONECALLBACK, 0}},
       0, 0},
      {"function restored after a clear",
       {{VYX_TAG_SET_LONG, TAG_DONECALLBACK, fn},
        {VYX_TAG_SET_LONG, TAG_DONECALLBACKDATA, 77},
        {VYX_TAG_SAVE_VALUE, TAG_DONECALLBACK, 0},
        {VYX_TAG_SET_LONG, TAG_DONECALLBACK, 0},
        {VYX_TAG_RESTORE_VALUE, TAG_DONECALLBACK, 0}},
       1, 77},
      {"reset to the module's own value",
       {{VYX_TAG_SET_LONG, TAG_DONECALLBACK, fn}, {VYX_TAG_SET_DEFAULT, TAG_DONECALLBACK, 0}}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g_done = {};
    {
      Bridge b;
      // No level is open yet, so these go to the driver level.
      for (const auto& s : c.sets) EXPECT_EQ(b.send(s.code, s.tag, s.value), 0);
      // A whole page in between changes nothing.
      ASSERT_EQ(b.open(), 0);
      setGray(b, 1, 1);
      EXPECT_EQ(b.data({5}), 0);
      b.close();
      EXPECT_EQ(g_done.calls, c.calls);
      EXPECT_EQ(g_done.data, c.data);
    }
    EXPECT_EQ(g_done.calls, c.calls);  // not again when the fixture goes
  }
}

// ---------------------------------------------------------------------------
// A page pumped from a source as a driver does: the source opened as a
// module, the bridge linked behind it, the runtime's pump with a buffer of
// 8192 bytes.

struct SourceScript {
  Bytes image;
  size_t sent = 0;
  int32_t width = 0, length = 0;
};
// sourceEntry dereferences this on every message, so it must be set before the source module is
// loaded and stay valid until that module is closed.
SourceScript* g_source = nullptr;

int32_t sourceEntry(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  auto* inst = static_cast<VyxInstanceStruct*>(instance);
  SourceScript& s = *g_source;
  switch (VyxMessageCode(message)) {
    case VYX_DRV_SZONE: {
      // The tags go out through the instance's own send procedure, before the zone start itself is
      // left to the default handling at the end.
      auto set = [&](uint32_t m, intptr_t a, intptr_t b) { return inst->sendProc(inst->sendUser, m, a, b); };
      const int32_t resolution[2] = {300, 1};
      // 1200/7 cannot be reduced, so it must arrive as this same fraction both in the page and
      // downstream.
      const int32_t half[2] = {1200, 7};
      set(VYX_TAG_SET_LONG, 256, s.width);
      set(VYX_TAG_SET_LONG, 257, s.length);
      set(VYX_TAG_SET_LONG, 258, 8);
      set(VYX_TAG_SET_LONG, 277, 1);
      set(VYX_TAG_SET_LONG, 262, 1);
      set(VYX_TAG_SET_LONG, 259, 1);
      set(VYX_TAG_SET_RATIONAL, 282, ptr(resolution));
      set(VYX_TAG_SET_RATIONAL, 283, ptr(half));
      set(VYX_TAG_SET_LONG, VyxTagParam(530, 0), 2);
      set(VYX_TAG_SET_LONG, VyxTagParam(530, 1), 1);
      break;
    }
    case VYX_DRV_DATA: {
      // Gives the smaller of the room offered and the bytes left: with requests of 8192, the 19691
      // bytes go out as 8192, 8192 and 3307.
      const size_t n = std::min<size_t>(VyxLow16(lParam1), s.image.size() - s.sent);
      // The composed end-of-zone code is how a source says that its data is used up; the pump
      // takes it as a normal end and answers 0.
      if (n == 0) return VyxComposeError(VYX_ERR_ENDZONE, inst->errorBase);
      std::memcpy(reinterpret_cast<void*>(lParam2), s.image.data() + s.sent, n);
      s.sent += n;
      if (inst->downstreamUser) {
        // Passes on the bytes actually delivered, not the size of the request. An error from
        // behind replaces the byte count as the answer.
        const int32_t r = inst->downstreamProc(inst->downstreamUser, VYX_DRV_DATA, static_cast<intptr_t>(n), lParam2);
        if (r < 0) return r;
      }
      return static_cast<int32_t>(n);
    }
    default:
      break;
  }
  return VyxdDefault(instance, message, lParam1, lParam2);
}

TEST(Bridgeto, APumpedPageArrivesWholeInPageMemoryAndDownstream) {
  SourceScript script;
  script.width = 203;
  script.length = 97;  // 19691 bytes: three buffers of 8192 and a short one
  script.image = pattern(static_cast<size_t>(script.width) * script.length, 11);
  g_source = &script;
  g_done = {};

  VyxModuleStruct source{};
  ASSERT_EQ(VyxdLoadModule(nullptr, reinterpret_cast<const void*>(&sourceEntry), &source, VYX_LOAD_ENTRY), 0);
  ASSERT_EQ(VyxdStartModule(&source, 0, 0), 0);
  Bridge b;
  ASSERT_EQ(b.send(VYX_TAG_SET_LONG, TAG_DONECALLBACK, ptr(reinterpret_cast<const void*>(&onDone))), 0);
  ASSERT_EQ(b.send(VYX_TAG_SET_LONG, TAG_DONECALLBACKDATA, 42), 0);
  ASSERT_EQ(VyxdSendMessage(&source, VYX_DRV_SETNEXT, ptr(&b.record()), 0), 0);
  std::vector<uint8_t> buffer(8192);
  EXPECT_EQ(VyxdPump(&source, buffer.data(), static_cast<int32_t>(buffer.size())), 0);
  EXPECT_EQ(script.sent, script.image.size());
  // The source is unlinked before the bridge closes, so that it no longer refers to a closed
  // module when it is closed itself.
  ASSERT_EQ(VyxdSendMessage(&source, VYX_DRV_SETNEXT, 0, 0), 0);
  // The pump has ended its levels by now, yet the callback waits for the module to be closed.
  EXPECT_EQ(g_done.calls, 0);
  b.close();
  EXPECT_EQ(g_done.calls, 1);
  EXPECT_EQ(g_done.data, 42);
  EXPECT_EQ(VyxdCloseModule(&source), 0);

  const int32_t page = b.page();
  // The two resolutions are packed: 300 | 1 << 16 is 65836 and 1200 | 7 << 16 is 459952.
  for (auto [tag, value] : {std::pair<int32_t, int32_t>{256, 203}, {257, 97}, {258, 8}, {277, 1}, {262, 1}, {259, 1},
                            {282, 300 | 1 << 16}, {283, 1200 | 7 << 16}, {4155, 2}, {4156, 1}})
    EXPECT_EQ(pageTag(page, tag), value) << tag;
  EXPECT_EQ(VyxpPageCount(page, 530), VYXP_ERR_TAG);
  const Rendered lines = render(page, script.width, script.length);
  EXPECT_EQ(lines.result, script.length);
  EXPECT_EQ(lines.bytes, script.image);
  EXPECT_GE(VyxpPageCount(page, VYXP_TAG_HISTOGRAM), 256);  // the data was completed
  // What follows the bridge got the stream unchanged.
  EXPECT_EQ(b.down.data, std::string(script.image.begin(), script.image.end()));
  // The module behind sees the pair as it was sent, not the packed form kept in the page.
  const Seen* resolution = b.down.find(VYX_TAG_SET_RATIONAL, 283);
  ASSERT_NE(resolution, nullptr);
  EXPECT_EQ(resolution->values, (std::vector<int32_t>{1200, 7}));
  g_source = nullptr;
}

}  // namespace
