// invertbits and reversebits: loaded by name through a chain string, they
// transform the data, rewrite their tag, and leave the caller's buffer as it
// was; called directly with a record of our own, they call the hook for
// every set of their tag and no downstream function when nothing follows.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "filterchain.h"
#include "win32/module.h"
#include "win32/resource.h"

namespace {

uint8_t reversed(uint8_t v) {
  uint8_t r = 0;
  for (int b = 0; b < 8; ++b)
    if (v & (1 << b)) r = static_cast<uint8_t>(r | (0x80 >> b));
  return r;
}

struct BitCase {
  const char* chain;
  const char* module;
  uint16_t tag;
  int32_t announced;
  std::vector<std::pair<int32_t, int32_t>> map;  // incoming value, value that follows
  uint8_t (*transform)(uint8_t);
  const char* version;
  const char* description;
};

const std::vector<BitCase>& bitCases() {
  static const std::vector<BitCase> cases = {
      {"INVERTBITS", "invertbits", 262, 0, {{0, 1}, {1, 0}, {2, 2}, {-1, -1}, {5, 5}},
       [](uint8_t v) { return static_cast<uint8_t>(~v); }, "INVERTBITS Version 1.0.0.1", "|Invert Pixels (bitorder)"},
      {"reversebits", "reversebits", 266, 2, {{1, 2}, {2, 1}, {0, 0}, {3, 3}},
       reversed, "REVERSEBITS Version 1.0.0.1", "|Reverse Pixels (bitorder)"},
  };
  return cases;
}

std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

TEST(BitFilters, ChainTransformsDataRewritesTheTagAndKeepsTheCallersBuffer) {
  for (const auto& c : bitCases()) {
    SCOPED_TRACE(c.chain);
    Sink sink;
    SinkScope scope(sink);
    FilterChain chain(c.chain);
    ASSERT_TRUE(chain.ok());
    ASSERT_EQ(chain.openZone(), 0);
    // Declared SHORT with flags 1 and announced as the module's own value,
    // which comes back through the module unchanged.
    ASSERT_GE(sink.tags.size(), 2u);
    EXPECT_EQ(sink.tags[0].code, VYX_TAG_DECLARE);
    EXPECT_EQ(sink.tags[0].value, (3 << 16) | c.tag);
    EXPECT_EQ(sink.values(c.tag), std::vector<int32_t>{c.announced});

    for (const auto& [in, out] : c.map) EXPECT_EQ(chain.setLong(c.tag, in), 0);
    std::vector<int32_t> expected{c.announced};
    for (const auto& [in, out] : c.map) expected.push_back(out);
    EXPECT_EQ(sink.values(c.tag), expected);
    // Another tag passes unchanged.
    ASSERT_EQ(chain.setLong(c.tag == 262 ? 266 : 262, 1), 0);
    EXPECT_EQ(sink.values(c.tag == 262 ? 266 : 262), std::vector<int32_t>{1});

    ASSERT_EQ(chain.startData(), 0);
    for (size_t n : {size_t{0}, size_t{1}, size_t{256}, size_t{65535}}) {
      std::vector<uint8_t> bytes = randomBytes(n, static_cast<unsigned>(n) + 3);
      if (n == 256)
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
      const std::vector<uint8_t> before = bytes;
      sink.data.clear();
      ASSERT_EQ(chain.data(bytes.data(), n), 0);
      EXPECT_EQ(bytes, before);
      ASSERT_EQ(sink.data.size(), n);
      for (size_t i = 0; i < n; ++i)
        ASSERT_EQ(static_cast<uint8_t>(sink.data[i]), c.transform(before[i])) << i;
    }
    EXPECT_EQ(sink.pieces.back(), 65535u);
    EXPECT_EQ(sink.pieces.front(), 0u);  // a count of 0 is handed on too

    // A failing downstream: its error comes back, the buffer is restored.
    sink.failData = VyxComposeError(VYX_ERR_WRITE, 77);
    std::vector<uint8_t> bytes = randomBytes(100, 9);
    const std::vector<uint8_t> before = bytes;
    EXPECT_EQ(chain.data(bytes.data(), bytes.size()), sink.failData);
    EXPECT_EQ(bytes, before);
    sink.failData = 0;
    ASSERT_EQ(chain.closeZone(), 0);
  }
}

// What a record of our own sees from a module called directly.
struct Seen {
  std::vector<std::tuple<uint32_t, intptr_t, intptr_t>> hook, down, send;
};
Seen* g_seen = nullptr;
int32_t hookProc(intptr_t, uint32_t m, intptr_t a, intptr_t b) {
  g_seen->hook.emplace_back(m, a, b);
  return -1;  // ignored for tag sets
}
int32_t downProc(intptr_t, uint32_t m, intptr_t a, intptr_t b) {
  g_seen->down.emplace_back(m, a, b);
  return 0;
}
int32_t sendProc(intptr_t, uint32_t m, intptr_t a, intptr_t b) {
  g_seen->send.emplace_back(m, a, b);
  return 0;
}

TEST(BitFilters, DirectCallsHookEverySetAndSkipMissingCallbacks) {
  for (const auto& c : bitCases()) {
    SCOPED_TRACE(c.module);
    HMODULE module = LoadLibraryA(c.module);
    ASSERT_NE(module, nullptr);
    auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, "VyxMain"));
    ASSERT_NE(main, nullptr);

    // Null instance: the module handle, and no size query answered.
    HINSTANCE handle = nullptr;
    EXPECT_EQ(main(nullptr, VYX_DRV_GET_HINSTANCE, 0, reinterpret_cast<intptr_t>(&handle)), 0);
    EXPECT_EQ(handle, module);
    for (uint32_t q : {VYX_DRV_EXTRADRIVER, VYX_DRV_EXTRASTACK, VYX_DRV_EXTRAPAGE, VYX_DRV_EXTRAZONE})
      EXPECT_EQ(main(nullptr, q, 0, 0), 0) << q;

    char text[128];
    EXPECT_GT(LoadStringA(module, VYX_STRING_VERSION, text, sizeof text), 0);
    EXPECT_STREQ(text, c.version);
    EXPECT_GT(LoadStringA(module, VYX_STRING_DESCRIPTION, text, sizeof text), 0);
    EXPECT_STREQ(text, c.description);

    Seen seen;
    g_seen = &seen;
    VyxInstanceStruct record{};
    record.sendProc = sendProc;
    record.sendUser = 1;
    record.inputHook = hookProc;
    record.inputHookUser = 1;
    record.downstreamProc = downProc;
    record.downstreamUser = 0;  // nothing follows
    record.level = VYX_LEVEL_ZONE;
    for (const auto& [in, out] : c.map)
      EXPECT_EQ(main(&record, VYX_TAG_SET_LONG, c.tag, in), 0);
    ASSERT_EQ(seen.hook.size(), c.map.size());
    for (size_t i = 0; i < c.map.size(); ++i) {
      EXPECT_EQ(std::get<0>(seen.hook[i]), VYX_TAG_SET_LONG);
      EXPECT_EQ(std::get<1>(seen.hook[i]), c.tag);
      EXPECT_EQ(std::get<2>(seen.hook[i]), c.map[i].first);
    }
    // Without a hook the rewrite still happens (nothing to see but no call).
    record.inputHookUser = 0;
    EXPECT_EQ(main(&record, VYX_TAG_SET_LONG, c.tag, c.map[0].first), 0);
    EXPECT_EQ(seen.hook.size(), c.map.size());

    std::vector<uint8_t> bytes = randomBytes(40, 1);
    const auto before = bytes;
    EXPECT_EQ(main(&record, VYX_DRV_DATA, 40, reinterpret_cast<intptr_t>(bytes.data())), 0);
    EXPECT_TRUE(seen.down.empty());
    EXPECT_EQ(bytes, before);

    // Zone start declares and announces through sendProc.
    EXPECT_EQ(main(&record, VYX_DRV_SZONE, 0, 0), 0);
    ASSERT_EQ(seen.send.size(), 2u);
    EXPECT_EQ(seen.send[0], std::make_tuple(VYX_TAG_DECLARE, intptr_t{1}, intptr_t{(3 << 16) | c.tag}));
    EXPECT_EQ(seen.send[1], std::make_tuple(VYX_TAG_SET_LONG, intptr_t{c.tag}, intptr_t{c.announced}));
    g_seen = nullptr;
    FreeLibrary(module);
  }
}

}  // namespace
