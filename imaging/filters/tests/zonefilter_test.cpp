// The message handling the decoding filter modules share, driven directly:
// the private block sizes they ask for, what they declare and announce at the
// driver and zone starts, which incoming tag sets they rewrite, which message
// sets a zone up (and what data before it does), the zone-end ImageLength and
// how a downstream failure comes back.
#include <gtest/gtest.h>
#include <zlib.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "directfilter.h"
#include "win32/module.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Tags = std::map<uint16_t, int32_t>;

constexpr uint16_t kWidth = 256, kLength = 257, kBits = 258, kCompression = 259, kPhotometric = 262,
                   kFillOrder = 266, kSamples = 277, kRowsPerStrip = 278, kT4Options = 292, kDecodedLine = 1673;
constexpr uint16_t kShort = 3, kLong = 4;

const char* const kModules[] = {"rastorun", "runtoras", "g3torun", "g4torun",
                                "packtoras", "pcxtoras", "rastozip", "ziptoras"};

// What went out through sendProc, as comparable tuples.
using Sent = std::tuple<uint32_t, uint16_t, int32_t>;
Sent declared(uint16_t tag, uint16_t type) { return {VYX_TAG_DECLARE, tag, static_cast<int32_t>(type << 16 | tag)}; }
Sent set(uint16_t tag, int32_t value) { return {VYX_TAG_SET_LONG, tag, value}; }
std::vector<Sent> sentBy(const DirectFilter& f) {
  std::vector<Sent> out;
  for (const auto& m : f.sent) out.emplace_back(m.code, m.tag, m.value);
  return out;
}

Bytes elements(std::initializer_list<int32_t> values) {
  Bytes out;
  for (int32_t v : values)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b)));
  return out;
}

// "abc" as a zlib stream, as zlib writes it at its default level.
const Bytes kZlibAbc = {0x78, 0x9C, 0x4B, 0x4C, 0x4A, 0x06, 0x00, 0x02, 0x4D, 0x01, 0x27};

// A zlib stream inflated by zlib; empty when it is not one.
Bytes inflated(const Bytes& stream) {
  Bytes out(1024);
  uLongf n = out.size();
  if (uncompress(out.data(), &n, stream.data(), stream.size()) != Z_OK) return {};
  out.resize(n);
  return out;
}

TEST(ZoneFilters, PrivateBlockSizes) {
  // The modules that keep incoming tag values per chain ask for a driver
  // block; every module asks for a zone block and for nothing at the levels
  // between.
  const std::map<std::string, bool> driverBlock = {
      {"rastorun", true},   {"runtoras", true},   {"g3torun", true},   {"g4torun", true},
      {"packtoras", false}, {"pcxtoras", false}, {"rastozip", false}, {"ziptoras", false}};
  for (const char* module : kModules) {
    SCOPED_TRACE(module);
    HMODULE library = LoadLibraryA(module);
    ASSERT_NE(library, nullptr);
    auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(library, "VyxMain"));
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(main(nullptr, VYX_DRV_EXTRADRIVER, 0, 0) > 0, driverBlock.at(module));
    EXPECT_GE(main(nullptr, VYX_DRV_EXTRADRIVER, 0, 0), 0);
    EXPECT_EQ(main(nullptr, VYX_DRV_EXTRASTACK, 0, 0), 0);
    EXPECT_EQ(main(nullptr, VYX_DRV_EXTRAPAGE, 0, 0), 0);
    EXPECT_GT(main(nullptr, VYX_DRV_EXTRAZONE, 0, 0), 0);
    FreeLibrary(library);
  }
}

TEST(ZoneFilters, DeclarationsAtTheDriverAndZoneStarts) {
  struct Case {
    const char* module;
    std::vector<Sent> driverStart;  // sent once, when the driver starts
    std::vector<Sent> zoneStart;    // sent again at every zone start
  };
  const Case cases[] = {
      {"rastorun", {}, {declared(kWidth, kLong), set(kWidth, 2560), declared(kCompression, kLong), set(kCompression, 50002)}},
      {"runtoras",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kPhotometric, kLong), set(kPhotometric, 0),
        declared(kCompression, kLong), set(kCompression, 1)}},
      {"g3torun",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kT4Options, kLong), set(kT4Options, 0),
        declared(kFillOrder, kLong), set(kFillOrder, 1)}},
      {"g4torun",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kFillOrder, kLong), set(kFillOrder, 1),
        declared(kCompression, kLong), set(kCompression, 50002), declared(kRowsPerStrip, kLong),
        set(kRowsPerStrip, 0)}},
      {"packtoras",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kBits, kLong), set(kBits, 1), declared(kSamples, kLong),
        set(kSamples, 1), declared(kCompression, kShort), set(kCompression, 1)}},
      {"pcxtoras",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kDecodedLine, kLong), set(kDecodedLine, 320),
        declared(kBits, kLong), set(kBits, 1), declared(kSamples, kLong), set(kSamples, 1),
        declared(kCompression, kShort), set(kCompression, 1)}},
      {"rastozip", {declared(kCompression, kLong), set(kCompression, 50013)}, {}},
      {"ziptoras", {declared(kCompression, kLong), set(kCompression, 1)}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    DirectFilter f(c.module);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f.open(), 0);
    std::vector<Sent> all = c.driverStart;
    all.insert(all.end(), c.zoneStart.begin(), c.zoneStart.end());
    EXPECT_EQ(sentBy(f), all);
    EXPECT_TRUE(f.hooked.empty());
    f.sent.clear();
    ASSERT_EQ(f.toZone(VYX_DRV_SZONE), 0);
    EXPECT_EQ(sentBy(f), c.zoneStart);
  }
}

TEST(ZoneFilters, IncomingTagSetsTheModuleRewrites) {
  struct Case {
    const char* module;
    uint16_t tag;
    bool rewritten;  // the set meets the module's hook (passed on with its own value)
  };
  const Case cases[] = {
      {"rastorun", kCompression, true},  {"rastorun", kWidth, false},
      {"runtoras", kCompression, true},  {"runtoras", kPhotometric, true},  {"runtoras", kWidth, false},
      {"g3torun", kCompression, true},   {"g3torun", kFillOrder, false},    {"g3torun", kWidth, false},
      {"g4torun", kCompression, true},   {"g4torun", kFillOrder, true},     {"g4torun", kRowsPerStrip, false},
      {"packtoras", kCompression, true}, {"packtoras", kWidth, false},
      {"pcxtoras", kCompression, true},  {"pcxtoras", kDecodedLine, false},
      {"rastozip", kCompression, true},  {"rastozip", kWidth, false},
      {"ziptoras", kCompression, true},  {"ziptoras", kSamples, false},     {"ziptoras", kBits, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " tag " + std::to_string(c.tag));
    DirectFilter f(c.module);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f.open(), 0);
    f.sent.clear();
    EXPECT_EQ(f.setLong(c.tag, 7), 0);
    EXPECT_TRUE(f.sent.empty());
    if (c.rewritten) {
      ASSERT_EQ(f.hooked.size(), 1u);
      EXPECT_EQ(VyxMessageCode(f.hooked[0].code), VYX_TAG_SET_LONG);
      EXPECT_EQ(f.hooked[0].tag, c.tag);
      EXPECT_EQ(f.hooked[0].value, 7);
    } else {
      EXPECT_TRUE(f.hooked.empty());
    }
  }
}

// Modules that set a zone up on its first data: no start message is needed.
TEST(ZoneFilters, FirstDataSetsTheZoneUp) {
  struct Case {
    const char* module;
    Tags input;  // answered to tag reads
    Tags sets;   // sent before the data
    Bytes data;
    Bytes output;                // after the zone end
    std::vector<int32_t> length;  // ImageLength announced at the zone end
    bool zipped;                 // the output is a zlib stream of `output`
    bool composedFailure;        // a downstream failure comes back composed
  };
  const Bytes abc = {'a', 'b', 'c'};
  const Case cases[] = {
      {"rastorun", {}, {{kWidth, 8}}, {0x0F}, elements({0, 4, 8, -1}), {1}, false, false},
      {"runtoras", {}, {{kWidth, 8}}, elements({0, 4, 8, -1}), {0x0F}, {}, false, false},
      // EOL, a white line of 8 pixels.
      {"g3torun", {{kWidth, 8}}, {}, {0x00, 0x19, 0x80}, elements({0, 8, -1}), {}, false, false},
      // V0 against the white line before.
      {"g4torun", {}, {{kWidth, 8}}, {0x80}, elements({0, 8, -1}), {}, false, false},
      {"rastozip", {}, {}, abc, abc, {}, true, true},
      {"ziptoras", {}, {}, kZlibAbc, abc, {}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    {
      DirectFilter f(c.module);
      ASSERT_TRUE(f.ok());
      f.input = c.input;
      ASSERT_EQ(f.open(), 0);
      for (const auto& [tag, value] : c.sets) ASSERT_EQ(f.setLong(tag, value), 0);
      EXPECT_EQ(f.data(c.data.data(), c.data.size()), 0);
      EXPECT_EQ(f.closeZone(), 0);
      EXPECT_EQ(c.zipped ? inflated(f.bytes()) : f.bytes(), c.output);
      EXPECT_EQ(f.announced(kLength), c.length);
    }
    {
      DirectFilter f(c.module);
      f.input = c.input;
      f.failDownstream = VYX_ERR_WRITE;
      ASSERT_EQ(f.open(), 0);
      for (const auto& [tag, value] : c.sets) ASSERT_EQ(f.setLong(tag, value), 0);
      const int32_t d = f.data(c.data.data(), c.data.size());
      const int32_t e = f.closeZone();
      const int32_t r = d < 0 ? d : e;
      EXPECT_EQ(VyxPlainError(r), VYX_ERR_WRITE);
      EXPECT_EQ(VyxIsComposedError(r), c.composedFailure);
    }
  }
}

// Modules that need VYX_DRV_SDATA first: data before it is refused, and the
// data after it answers the bytes handed on.
TEST(ZoneFilters, DataBeforeTheStartIsRefused) {
  const Tags geometry = {{kWidth, 2}, {kBits, 8}, {kSamples, 1}};
  const struct {
    const char* module;
    Bytes data;
  } cases[] = {{"packtoras", {0x01, 'a', 'b'}}, {"pcxtoras", {'a', 'b'}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    DirectFilter f(c.module);
    ASSERT_TRUE(f.ok());
    f.input = geometry;
    ASSERT_EQ(f.open(), 0);
    EXPECT_EQ(f.data(c.data.data(), 0), 0);
    EXPECT_EQ(f.data(c.data.data(), c.data.size()), VYX_ERR_PARAM);
    EXPECT_EQ(f.toZone(VYX_DRV_NDATA), 0);
    EXPECT_EQ(f.data(c.data.data(), c.data.size()), VYX_ERR_PARAM);
    EXPECT_TRUE(f.output.empty());
    ASSERT_EQ(f.toZone(VYX_DRV_SDATA), 0);
    EXPECT_EQ(f.data(c.data.data(), c.data.size()), 2);
    EXPECT_EQ(f.closeZone(), 0);
    EXPECT_EQ(f.output, "ab");
    EXPECT_EQ(f.announced(kLength), std::vector<int32_t>{1});

    DirectFilter failing(c.module);
    failing.input = geometry;
    failing.failDownstream = VYX_ERR_WRITE;
    ASSERT_EQ(failing.open(), 0);
    ASSERT_EQ(failing.toZone(VYX_DRV_SDATA), 0);
    EXPECT_EQ(failing.data(c.data.data(), c.data.size()), VYX_ERR_WRITE);
    EXPECT_EQ(failing.closeZone(), 0);
  }
}

TEST(ZoneFilters, AStartWithoutAWidthFails) {
  const struct {
    const char* module;
    uint32_t setUp;  // the message that sets the zone up; the other start message answers 0
    bool composed;
  } cases[] = {
      {"rastorun", VYX_DRV_NDATA, true},   {"runtoras", VYX_DRV_NDATA, true},
      {"g3torun", VYX_DRV_NDATA, true},    {"g4torun", VYX_DRV_NDATA, true},
      {"packtoras", VYX_DRV_SDATA, false}, {"pcxtoras", VYX_DRV_SDATA, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.module);
    DirectFilter f(c.module);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f.open(), 0);
    EXPECT_EQ(f.toZone(c.setUp == VYX_DRV_NDATA ? VYX_DRV_SDATA : VYX_DRV_NDATA), 0);
    const int32_t r = f.toZone(c.setUp);
    EXPECT_EQ(VyxPlainError(r), VYX_ERR_PARAM);
    EXPECT_EQ(VyxIsComposedError(r), c.composed);
    EXPECT_EQ(VyxErrorBase(r), c.composed ? f.errorBase() : 0);
    EXPECT_EQ(f.closeZone(), 0);
  }
}

}  // namespace
