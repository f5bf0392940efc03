// The message handling the zone filter modules share, driven directly:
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

// The encoding modules (with bmptoras, the partner of bmppack, and
// comp4byte) pinned the same way, and what a new zone start forgets and
// which count word data leave with.
using Lengths = std::vector<int32_t>;
constexpr uint16_t kPlanar = 284;

// Tag sets that met the module's rewrite (its hook): tag and value as they came.
using Hooked = std::vector<std::pair<uint16_t, int32_t>>;
Hooked hookedBy(const DirectFilter& f) {
  Hooked out;
  for (const auto& m : f.hooked) {
    EXPECT_EQ(VyxMessageCode(m.code), VYX_TAG_SET_LONG);
    out.emplace_back(m.tag, m.value);
  }
  return out;
}

// Bits written as '0' and '1', padded with 0 bits to a byte.
Bytes bitBytes(const std::string& bits) {
  Bytes out((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[i / 8] = static_cast<uint8_t>(out[i / 8] | (0x80 >> (i % 8)));
  return out;
}

// Lines of 8 pixels for the fax encoders: all white, and 7 white then 1
// black; and the bytes each encoder writes for a zone of that one line.
const Bytes kWhiteList = elements({0, 8, -1});
const Bytes kBlackEndList = elements({0, 7, 8, -1});
const std::string kEol = "000000000001";
const Bytes kMhWhite = bitBytes("10011");
const Bytes kG3White = bitBytes("0000000000000001" "10011" + kEol + kEol + kEol + kEol + kEol + kEol);
const Bytes kG4BlackEnd = bitBytes("010" "1" + kEol + kEol);

// The error a module answers: plain, or composed with its error base.
int32_t expectedError(const DirectFilter& f, int32_t code, bool composed) {
  return composed ? VyxComposeError(code, f.errorBase()) : code;
}

// Opens a zone with tag reads answered from `input` and `sets` sent into it.
void openZone(DirectFilter& f, const Tags& input, const Tags& sets = {}) {
  ASSERT_TRUE(f.ok());
  f.input = input;
  ASSERT_EQ(f.open(), 0);
  for (const auto& [tag, value] : sets) ASSERT_EQ(f.setLong(tag, value), 0);
}

// One line of two 8-bit pixels, the geometry every run-length module reads.
const Tags kTwoBytes = {{kWidth, 2}, {kBits, 8}, {kSamples, 1}};

// Tag reads that answer `values` over `input`.
Tags answering(Tags input, const Tags& values) {
  for (const auto& [tag, value] : values) input[tag] = value;
  return input;
}

TEST(ZoneEncoders, PrivateBlockSizes) {
  enum DriverBlock { kNone, kOwn, kZoneSized };
  // bmptoras and comp4byte ask for a zone-sized block at every level.
  const std::map<std::string, DriverBlock> cases = {
      {"packbitsenc", kNone}, {"pcxnormal", kNone}, {"pcxinvert", kNone}, {"bmppack", kNone},
      {"bmptoras", kZoneSized}, {"comp4byte", kZoneSized}, {"runtog3m", kNone}, {"runtog3", kNone},
      {"runtog4", kOwn}};
  for (const auto& [module, driver] : cases) {
    SCOPED_TRACE(module);
    HMODULE library = LoadLibraryA(module.c_str());
    ASSERT_NE(library, nullptr);
    auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(library, "VyxMain"));
    ASSERT_NE(main, nullptr);
    const int32_t zone = main(nullptr, VYX_DRV_EXTRAZONE, 0, 0);
    EXPECT_GT(zone, 0);
    const int32_t between = driver == kZoneSized ? zone : 0;
    EXPECT_EQ(main(nullptr, VYX_DRV_EXTRASTACK, 0, 0), between);
    EXPECT_EQ(main(nullptr, VYX_DRV_EXTRAPAGE, 0, 0), between);
    const int32_t d = main(nullptr, VYX_DRV_EXTRADRIVER, 0, 0);
    if (driver == kOwn) {
      EXPECT_GT(d, 0);
      EXPECT_NE(d, zone);
    } else {
      EXPECT_EQ(d, between);
    }
    FreeLibrary(library);
  }
}

TEST(ZoneEncoders, DeclarationsAtTheDriverAndZoneStarts) {
  struct Case {
    const char* module;
    std::vector<Sent> driverStart;  // sent once, when the driver starts
    std::vector<Sent> zoneStart;    // sent again at every zone start
    Hooked zoneHooked;              // own announcements that meet the module's rewrite
  };
  const std::vector<Sent> pcxZone = {declared(kWidth, kLong),   set(kWidth, 2560),         declared(kBits, kLong),
                                     set(kBits, 1),             declared(kCompression, kLong), set(kCompression, 50000),
                                     declared(kPlanar, kLong),  set(kPlanar, 1)};
  const std::vector<Sent> pcxDriver = {declared(kPhotometric, kLong), set(kPhotometric, 0)};
  const Case cases[] = {
      {"packbitsenc",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kCompression, kShort), declared(kBits, kShort),
        set(kBits, 1), declared(kSamples, kShort), set(kSamples, 1)},
       {{kCompression, 1}}},
      {"pcxnormal", pcxDriver, pcxZone, {}},
      {"pcxinvert", pcxDriver, pcxZone, {}},
      {"bmppack",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kBits, kLong), set(kBits, 1),
        declared(kCompression, kLong), set(kCompression, 50006)},
       {}},
      {"bmptoras",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kBits, kLong), set(kBits, 1), declared(kSamples, kLong),
        set(kSamples, 1), declared(kCompression, kShort)},
       {}},
      {"comp4byte",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kLength, kLong), set(kLength, 3300),
        declared(kCompression, kShort), declared(kBits, kLong), set(kBits, 1), declared(kSamples, kLong),
        set(kSamples, 1), declared(kPhotometric, kLong), set(kPhotometric, 0), declared(kPlanar, kLong),
        set(kPlanar, 1)},
       {{kCompression, 1}}},
      {"runtog3m",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kLength, kLong), set(kLength, 3296),
        declared(kCompression, kShort), set(kCompression, 2)},
       {}},
      {"runtog3",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kLength, kLong), set(kLength, 3296),
        declared(kCompression, kShort), set(kCompression, 3), declared(kT4Options, kShort), set(kT4Options, 4)},
       {}},
      {"runtog4",
       {},
       {declared(kWidth, kLong), set(kWidth, 2560), declared(kLength, kLong), set(kLength, 3296),
        declared(kCompression, kLong), set(kCompression, 4)},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    DirectFilter f(c.module);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f.open(), 0);
    std::vector<Sent> all = c.driverStart;
    all.insert(all.end(), c.zoneStart.begin(), c.zoneStart.end());
    EXPECT_EQ(sentBy(f), all);
    EXPECT_EQ(hookedBy(f), c.zoneHooked);
    f.sent.clear();
    f.hooked.clear();
    ASSERT_EQ(f.toZone(VYX_DRV_SZONE), 0);
    EXPECT_EQ(sentBy(f), c.zoneStart);
    EXPECT_EQ(hookedBy(f), c.zoneHooked);
  }
}

TEST(ZoneEncoders, IncomingTagSetsTheModuleRewrites) {
  struct Case {
    const char* module;
    uint16_t tag;
    int32_t value;
    int32_t answer;
    bool rewritten;  // the set meets the module's hook (passed on with its own value)
  };
  const Case cases[] = {
      {"packbitsenc", kCompression, 1, 0, true},   {"packbitsenc", kWidth, 7, 0, false},
      {"pcxnormal", kCompression, 1, 0, true},     {"pcxnormal", kPhotometric, 1, 0, false},
      {"pcxinvert", kCompression, 1, 0, true},     {"pcxinvert", kPhotometric, 1, 0, true},
      {"pcxinvert", kPhotometric, 2, 0, true},     {"pcxinvert", kWidth, 7, 0, false},
      {"bmppack", kCompression, 1, 0, true},       {"bmppack", kBits, 4, 0, false},
      {"bmptoras", kCompression, 50006, 0, true},  {"bmptoras", kCompression, 50001, 0, true},
      {"bmptoras", kCompression, 7, VYX_ERR_UNSUPPORTED, false}, {"bmptoras", kWidth, 7, 0, false},
      {"comp4byte", kCompression, 1, 0, true},     {"comp4byte", kCompression, 32771, 0, true},
      {"comp4byte", kCompression, 4, 0, false},    {"comp4byte", kBits, 16, 0, false},
      {"comp4byte", kWidth, 7, 0, false},
      {"runtog3m", kCompression, 50002, 0, true},  {"runtog3m", kT4Options, 0, 0, false},
      {"runtog3", kCompression, 50002, 0, true},   {"runtog3", kT4Options, 0, 0, true},
      {"runtog3", kWidth, 7, 0, false},
      {"runtog4", kCompression, 50002, 0, true},   {"runtog4", kWidth, 7, 0, false},
      {"runtog4", kLength, 7, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " tag " + std::to_string(c.tag) + " = " + std::to_string(c.value));
    DirectFilter f(c.module);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f.open(), 0);
    f.sent.clear();
    f.hooked.clear();
    EXPECT_EQ(f.setLong(c.tag, c.value), c.answer);
    EXPECT_TRUE(f.sent.empty());
    const Hooked expected = c.rewritten ? Hooked{{c.tag, c.value}} : Hooked{};
    EXPECT_EQ(hookedBy(f), expected);
  }
}

// The run-length modules need their start message: data before it is
// refused (an empty message is not), the other start message does not set
// the zone up, and after it the zone codes.
TEST(ZoneEncoders, DataBeforeTheSetUpIsRefused) {
  struct Case {
    const char* module;
    Tags sets;           // sent before the start
    uint32_t setUp;      // the start message that sets the zone up
    int32_t emptyEarly;  // answer to an empty message before it
    int32_t refused;     // answer to data before it (plain code)
    bool composed;
    Bytes data;
    Bytes output;
    Lengths lengths;     // all ImageLength announcements, zone start included
  };
  const Case cases[] = {
      {"packbitsenc", {}, VYX_DRV_NDATA, 0, VYX_ERR_PARAM, true, {'a', 'b'}, {1, 'a', 'b'}, {1}},
      {"pcxnormal", {}, VYX_DRV_NDATA, 0, VYX_ERR_PARAM, true, {'a', 'b'}, {'a', 'b'}, {1}},
      {"pcxinvert", {}, VYX_DRV_NDATA, 0, VYX_ERR_PARAM, true, {'a', 'b'}, {0x9E, 0x9D}, {1}},
      {"bmppack", {}, VYX_DRV_NDATA, 0, VYX_ERR_PARAM, true, {'a', 'b'}, {1, 'a', 1, 'b', 0, 0, 0, 1}, {1}},
      // Without an accepted Compression every message is refused, empty ones too.
      {"bmptoras", {}, VYX_DRV_SDATA, VYX_ERR_UNSUPPORTED, VYX_ERR_UNSUPPORTED, false, {'a', 'b', 0, 0}, {}, {0}},
      {"bmptoras", {{kCompression, 50001}}, VYX_DRV_SDATA, 0, VYX_ERR_PARAM, false, {'a', 'b', 0, 0}, {'a', 'b'}, {1}},
      {"comp4byte", {}, VYX_DRV_SDATA, 0, VYX_ERR_PARAM, true, {'a', 'b'}, {'a', 'b', 0, 0}, {3300, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + (c.sets.empty() ? "" : " with sets"));
    DirectFilter f(c.module);
    ASSERT_NO_FATAL_FAILURE(openZone(f, kTwoBytes, c.sets));
    const int32_t refused = expectedError(f, c.refused, c.composed);
    EXPECT_EQ(f.data(c.data.data(), 0), c.emptyEarly);
    EXPECT_EQ(f.data(c.data.data(), c.data.size()), refused);
    EXPECT_EQ(f.toZone(c.setUp == VYX_DRV_NDATA ? VYX_DRV_SDATA : VYX_DRV_NDATA), 0);
    EXPECT_EQ(f.data(c.data.data(), c.data.size()), refused);
    EXPECT_TRUE(f.output.empty());
    ASSERT_EQ(f.toZone(c.setUp), 0);
    if (c.emptyEarly < 0) {
      EXPECT_EQ(f.data(c.data.data(), c.data.size()), refused);
    } else {
      EXPECT_EQ(f.data(c.data.data(), 0), 0);
      EXPECT_EQ(f.data(c.data.data(), c.data.size()), 0);
    }
    EXPECT_EQ(f.closeZone(), 0);
    EXPECT_EQ(f.bytes(), c.output);
    EXPECT_EQ(f.announced(kLength), c.lengths);
  }
}

// The fax encoders set a zone up at its start message or on its first data;
// runtog4 takes the width from the set that arrived, the others read it.
TEST(ZoneEncoders, FaxEncodersSetUpOnTheFirstData) {
  struct Case {
    const char* module;
    Tags input;
    Tags sets;
    Bytes list;
    Bytes output;
    Lengths lengths;
  };
  const Case cases[] = {
      {"runtog3m", {{kWidth, 8}}, {}, kWhiteList, kMhWhite, {3296, 1}},
      {"runtog3", {{kWidth, 8}}, {}, kWhiteList, kG3White, {3296, 1}},
      {"runtog4", {}, {{kWidth, 8}}, kBlackEndList, kG4BlackEnd, {3296, 1}},
  };
  for (const Case& c : cases) {
    for (bool start : {false, true}) {
      SCOPED_TRACE(std::string(c.module) + (start ? " started" : " first data"));
      DirectFilter f(c.module);
      ASSERT_NO_FATAL_FAILURE(openZone(f, c.input, c.sets));
      EXPECT_EQ(f.toZone(VYX_DRV_SDATA), 0);
      if (start) {
        EXPECT_EQ(f.toZone(VYX_DRV_NDATA), 0);
      }
      EXPECT_EQ(f.data(c.list.data(), c.list.size()), 0);
      EXPECT_EQ(f.closeZone(), 0);
      EXPECT_EQ(f.bytes(), c.output);
      EXPECT_EQ(f.announced(kLength), c.lengths);
    }
  }
}

// A set-up without the geometry it needs fails; the zone then ends without
// output and with ImageLength 0 (runtog4 announces none).
TEST(ZoneEncoders, ASetUpWithoutItsGeometryFails) {
  struct Case {
    const char* module;
    Tags input;
    Tags sets;
    uint32_t setUp;
    int32_t error;
    bool composed;
    Lengths lengths;
  };
  const Case cases[] = {
      {"packbitsenc", {}, {}, VYX_DRV_NDATA, VYX_ERR_PARAM, true, {0}},
      {"pcxnormal", {}, {}, VYX_DRV_NDATA, VYX_ERR_PARAM, true, {0}},
      {"pcxinvert", {{kBits, 8}}, {}, VYX_DRV_NDATA, VYX_ERR_PARAM, true, {0}},
      {"bmppack", {{kWidth, 8}}, {}, VYX_DRV_NDATA, VYX_ERR_PARAM, true, {0}},
      {"bmptoras", {}, {}, VYX_DRV_SDATA, VYX_ERR_PARAM, false, {0}},
      {"bmptoras", {}, {{kCompression, 50001}}, VYX_DRV_SDATA, VYX_ERR_PARAM, false, {0}},
      // Run length of a depth it does not code.
      {"bmptoras", {{kWidth, 8}, {kBits, 1}, {kSamples, 1}}, {{kCompression, 50006}}, VYX_DRV_SDATA,
       VYX_ERR_UNSUPPORTED, false, {0}},
      {"comp4byte", {}, {}, VYX_DRV_SDATA, VYX_ERR_PARAM, true, {3300, 0}},
      // A Compression it cannot pad.
      {"comp4byte", kTwoBytes, {{kCompression, 4}}, VYX_DRV_SDATA, VYX_ERR_PARAM, true, {3300, 0}},
      {"runtog3m", {}, {}, VYX_DRV_NDATA, VYX_ERR_PARAM, true, {3296, 0}},
      {"runtog3", {}, {}, VYX_DRV_NDATA, VYX_ERR_PARAM, true, {3296, 0}},
      // runtog4 knows only the width that arrived.
      {"runtog4", {{kWidth, 8}}, {}, VYX_DRV_NDATA, VYX_ERR_PARAM, true, {3296}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    DirectFilter f(c.module);
    ASSERT_NO_FATAL_FAILURE(openZone(f, c.input, c.sets));
    EXPECT_EQ(f.toZone(c.setUp == VYX_DRV_NDATA ? VYX_DRV_SDATA : VYX_DRV_NDATA), 0);
    const int32_t r = f.toZone(c.setUp);
    EXPECT_EQ(r, expectedError(f, c.error, c.composed));
    EXPECT_EQ(f.closeZone(), 0);
    EXPECT_TRUE(f.output.empty());
    EXPECT_EQ(f.announced(kLength), c.lengths);
  }
}

// A zone that is set up and gets no data: what its end writes and announces.
TEST(ZoneEncoders, AnEmptyZoneEnds) {
  struct Case {
    const char* module;
    Tags sets;
    uint32_t setUp;
    Bytes output;
    Lengths lengths;
  };
  const Case cases[] = {
      {"packbitsenc", {}, VYX_DRV_NDATA, {}, {0}},
      {"pcxnormal", {}, VYX_DRV_NDATA, {}, {0}},
      {"bmppack", {}, VYX_DRV_NDATA, {0, 1}, {0}},
      {"bmptoras", {{kCompression, 50006}}, VYX_DRV_SDATA, {}, {0}},
      {"comp4byte", {}, VYX_DRV_SDATA, {}, {3300, 0}},
      {"runtog3m", {}, VYX_DRV_NDATA, {}, {3296, 0}},
      {"runtog3", {}, VYX_DRV_NDATA, {}, {3296, 0}},
      {"runtog4", {{kWidth, 2}}, VYX_DRV_NDATA, {}, {3296}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    DirectFilter f(c.module);
    ASSERT_NO_FATAL_FAILURE(openZone(f, kTwoBytes, c.sets));
    ASSERT_EQ(f.toZone(c.setUp), 0);
    EXPECT_EQ(f.closeZone(), 0);
    EXPECT_EQ(f.bytes(), c.output);
    EXPECT_EQ(f.announced(kLength), c.lengths);
  }
}

// After a zone end, a new zone start forgets the set-up (and bmptoras and
// comp4byte the sets that arrived): the run-length modules refuse data again,
// the fax encoders set the new zone up on its first data.
TEST(ZoneEncoders, ANewZoneStartsAfresh) {
  struct Case {
    const char* module;
    Tags sets;
    uint32_t setUp;
    Bytes data;
    int32_t error;  // answer to data in the new zone, 0 when it is coded
    bool composed;
    Bytes secondOutput;
  };
  const Case cases[] = {
      {"packbitsenc", {}, VYX_DRV_NDATA, {'a', 'b'}, VYX_ERR_PARAM, true, {}},
      {"pcxnormal", {}, VYX_DRV_NDATA, {'a', 'b'}, VYX_ERR_PARAM, true, {}},
      {"bmppack", {}, VYX_DRV_NDATA, {'a', 'b'}, VYX_ERR_PARAM, true, {}},
      {"bmptoras", {{kCompression, 50001}}, VYX_DRV_SDATA, {'a', 'b', 0, 0}, VYX_ERR_UNSUPPORTED, false, {}},
      {"comp4byte", {}, VYX_DRV_SDATA, {'a', 'b'}, VYX_ERR_PARAM, true, {}},
      {"runtog3m", {{kWidth, 8}}, VYX_DRV_NDATA, kWhiteList, 0, false, kMhWhite},
      {"runtog4", {{kWidth, 8}}, VYX_DRV_NDATA, kBlackEndList, 0, false, kG4BlackEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    DirectFilter f(c.module);
    ASSERT_NO_FATAL_FAILURE(openZone(f, answering(kTwoBytes, c.sets), c.sets));
    ASSERT_EQ(f.toZone(c.setUp), 0);
    ASSERT_EQ(f.data(c.data.data(), c.data.size()), 0);
    ASSERT_EQ(f.toZone(VYX_DRV_EZONE), 0);
    f.output.clear();
    ASSERT_EQ(f.toZone(VYX_DRV_SZONE), 0);
    EXPECT_EQ(f.data(c.data.data(), c.data.size()), expectedError(f, c.error, c.composed));
    EXPECT_EQ(f.closeZone(), 0);
    EXPECT_EQ(f.bytes(), c.secondOutput);
  }
}

// Lines that need no padding are handed on as they came, with the caller's
// whole count word; lines that do leave with plain counts.
TEST(ZoneEncoders, UnpaddedLinesKeepTheCallersCountWord) {
  struct Case {
    const char* module;
    Tags sets;
    int32_t width;
    Bytes data;
    Bytes output;
    std::vector<intptr_t> words;
  };
  const intptr_t word = intptr_t{0x0007} << 16;
  const Case cases[] = {
      {"comp4byte", {}, 4, {'a', 'b', 'c', 'd'}, {'a', 'b', 'c', 'd'}, {word | 4}},
      {"comp4byte", {}, 2, {'a', 'b'}, {'a', 'b', 0, 0}, {2, 2}},
      {"bmptoras", {{kCompression, 50001}}, 4, {'a', 'b', 'c', 'd'}, {'a', 'b', 'c', 'd'}, {word | 4}},
      {"bmptoras", {{kCompression, 50001}}, 2, {'a', 'b', 0, 0}, {'a', 'b'}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.module) + " width " + std::to_string(c.width));
    DirectFilter f(c.module);
    ASSERT_NO_FATAL_FAILURE(openZone(f, answering(kTwoBytes, {{kWidth, c.width}}), c.sets));
    ASSERT_EQ(f.toZone(VYX_DRV_SDATA), 0);
    EXPECT_EQ(f.toZone(VYX_DRV_DATA, word | static_cast<intptr_t>(c.data.size()), reinterpret_cast<intptr_t>(c.data.data())),
              0);
    EXPECT_EQ(f.closeZone(), 0);
    EXPECT_EQ(f.bytes(), c.output);
    EXPECT_EQ(f.countWords, c.words);
  }
}

// What follows fails every hand-over. The encoders that buffer their output
// fail at the zone end; the others at the data.
TEST(ZoneEncoders, ADownstreamFailureComesBackPlain) {
  struct Case {
    const char* module;
    Tags sets;
    uint32_t setUp;
    Bytes data;
    int32_t dataAnswer;
    int32_t endAnswer;
    Lengths lengths;  // all ImageLength announcements: none after a failed end
  };
  const Case cases[] = {
      {"packbitsenc", {}, VYX_DRV_NDATA, {'a', 'b'}, 0, VYX_ERR_WRITE, {}},
      {"pcxnormal", {}, VYX_DRV_NDATA, {'a', 'b'}, 0, VYX_ERR_WRITE, {}},
      {"pcxinvert", {}, VYX_DRV_NDATA, {'a', 'b'}, 0, VYX_ERR_WRITE, {}},
      {"bmppack", {}, VYX_DRV_NDATA, {'a', 'b'}, 0, VYX_ERR_WRITE, {}},
      {"bmptoras", {{kCompression, 50001}}, VYX_DRV_SDATA, {'a', 'b', 0, 0}, VYX_ERR_WRITE, 0, {0}},
      {"comp4byte", {}, VYX_DRV_SDATA, {'a', 'b'}, VYX_ERR_WRITE, 0, {3300, 0}},
      // The Group 3 encoders still announce the lines they coded.
      {"runtog3m", {{kWidth, 8}}, VYX_DRV_NDATA, kWhiteList, 0, VYX_ERR_WRITE, {3296, 1}},
      {"runtog3", {{kWidth, 8}}, VYX_DRV_NDATA, kWhiteList, 0, VYX_ERR_WRITE, {3296, 1}},
      {"runtog4", {{kWidth, 8}}, VYX_DRV_NDATA, kBlackEndList, 0, VYX_ERR_WRITE, {3296}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    DirectFilter f(c.module);
    ASSERT_NO_FATAL_FAILURE(openZone(f, answering(kTwoBytes, c.sets), c.sets));
    f.failDownstream = VYX_ERR_WRITE;
    ASSERT_EQ(f.toZone(c.setUp), 0);
    EXPECT_EQ(f.data(c.data.data(), c.data.size()), c.dataAnswer);
    EXPECT_EQ(f.closeZone(), c.endAnswer);
    EXPECT_EQ(f.announced(kLength), c.lengths);
  }
}

}  // namespace
