// The tag and choice store of a chain, through a chain of two test modules:
// QSUP declares and announces tags and a choice graph with selectors, QSDOWN
// rewrites PhotometricInterpretation 262 and declares a tag of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "qorb/rtdispatch.h"
#include "testlog.h"

namespace {

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    qt::clear();
    ASSERT_EQ(VyxdLoadModule(nullptr, "QSUP|QSDOWN", &chain, 0), 0);
    ASSERT_EQ(VyxdStartModule(&chain, 0, 0), 0);
  }
  void TearDown() override { VyxdCloseModule(&chain); }

  int32_t send(uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return VyxdSendMessage(&chain, message, lParam1, lParam2);
  }
  int32_t set(uint16_t tag, int32_t value, uint16_t index = 0) {
    return send(VYX_TAG_SET_LONG, VyxTagParam(tag, index), value);
  }
  // GET_LONG of the application: the value, or the error as the value when
  // the read fails (errors are negative codes far from the values used here).
  int32_t get(uint16_t tag, uint16_t index = 0) {
    int32_t v = -1;
    const int32_t r = send(VYX_TAG_GET_LONG, VyxTagParam(tag, index), reinterpret_cast<intptr_t>(&v));
    return r < 0 ? r : v;
  }
  // Every long choice of a tag, or {error}.
  std::vector<int32_t> choices(uint16_t tag) {
    uint16_t count = 0;
    const int32_t r = send(VYX_CHOICE_GET_COUNT, tag, reinterpret_cast<intptr_t>(&count));
    if (r < 0) return {r};
    std::vector<int32_t> out;
    for (uint16_t i = 0; i < count; ++i) {
      int32_t v = 0;
      const int32_t got = send(VYX_CHOICE_GET_LONG, VyxTagParam(tag, i), reinterpret_cast<intptr_t>(&v));
      out.push_back(got < 0 ? got : v);
    }
    return out;
  }
  // The driver-level record of a module, from what it logged at its start.
  static VyxInstanceStruct* record(const std::string& module) {
    for (const auto& e : qt::events())
      if (e.module == module && e.message == VYX_DRV_SDRIVER)
        return static_cast<VyxInstanceStruct*>(const_cast<void*>(e.instance));
    return nullptr;
  }
  static int32_t sendFrom(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return inst->sendProc(inst->sendUser, message, lParam1, lParam2);
  }

  VyxModuleStruct chain{};
};

TEST_F(Store, AnnouncedValuesAnswerTheApplicationInEveryType) {
  EXPECT_EQ(get(259), 1);
  EXPECT_EQ(get(277), 1);
  EXPECT_EQ(get(5000), 42);  // declared by the second module

  int32_t pair[2] = {};
  ASSERT_EQ(send(VYX_TAG_GET_RATIONAL, 282, reinterpret_cast<intptr_t>(pair)), 0);
  EXPECT_EQ(pair[0], 300);
  EXPECT_EQ(pair[1], 1);

  char text[64] = {};
  ASSERT_EQ(send(VYX_TAG_GET_ASCII, VyxTagParam(305, sizeof text), reinterpret_cast<intptr_t>(text)), 0);
  EXPECT_STREQ(text, "qsup scanner");
  // The buffer size in the high half bounds the copy, terminator included.
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  ASSERT_EQ(send(VYX_TAG_GET_ASCII, VyxTagParam(305, 4), reinterpret_cast<intptr_t>(small)), 0);
  EXPECT_STREQ(small, "qsu");
  EXPECT_EQ(small[4], 'x');
  int32_t length = 0;
  ASSERT_EQ(send(VYX_TAG_GET_LENGTH, 305, reinterpret_cast<intptr_t>(&length)), 0);
  EXPECT_EQ(length, 13);

  char16_t wide[32] = {};
  ASSERT_EQ(send(VYX_TAG_GET_UNICODE, VyxTagParam(4104, 32), reinterpret_cast<intptr_t>(wide)), 0);
  EXPECT_EQ(std::u16string(wide), u"pages\u00e9.tif");
  ASSERT_EQ(send(VYX_TAG_GET_ASCII, VyxTagParam(4104, sizeof text), reinterpret_cast<intptr_t>(text)), 0);
  EXPECT_STREQ(text, "pages\xc3\xa9.tif");
  ASSERT_EQ(send(VYX_TAG_GET_UNICODE, VyxTagParam(305, 32), reinterpret_cast<intptr_t>(wide)), 0);
  EXPECT_EQ(std::u16string(wide), u"qsup scanner");

  // Declarations travel on: the second module saw the first one's.
  const bool passed = std::any_of(qt::events().begin(), qt::events().end(), [](const qt::Event& e) {
    return e.module == "QSDOWN" && e.message == VYX_TAG_DECLARE && e.lParam2 == VyxTagParam(275, 3);
  });
  EXPECT_TRUE(passed);

  // Types and flags as declared.
  const struct { uint16_t tag, type; uint32_t flags; } declared[] = {
      {259, 4, 0}, {277, 3, 0}, {282, 5, 0}, {305, 2, 17}, {4104, 7, 1}, {320, 3, 1}, {5000, 4, 1}};
  for (const auto& d : declared) {
    uint16_t type = 0;
    uint32_t flags = 99;
    ASSERT_EQ(send(VYX_TAG_GET_TYPE, d.tag, reinterpret_cast<intptr_t>(&type)), 0) << d.tag;
    ASSERT_EQ(send(VYX_TAG_GET_FLAGS, d.tag, reinterpret_cast<intptr_t>(&flags)), 0) << d.tag;
    EXPECT_EQ(type, d.type) << d.tag;
    EXPECT_EQ(flags, d.flags) << d.tag;
  }
}

TEST_F(Store, ArraysAreReadByElementAndWithoutCopying) {
  int32_t length = 0;
  ASSERT_EQ(send(VYX_TAG_GET_LENGTH, 320, reinterpret_cast<intptr_t>(&length)), 0);
  EXPECT_EQ(length, 6);
  EXPECT_EQ(get(320, 1), 65535);
  EXPECT_EQ(get(320, 5), 400);
  EXPECT_EQ(get(320, 6), VYX_ERR_PARAM);

  // A pointer-sized cell receives the elements in the tag's own type.
  const uint16_t* elements = nullptr;
  ASSERT_EQ(send(VYX_TAG_GET_ARRAY, VyxTagParam(320, 6), reinterpret_cast<intptr_t>(&elements)), 0);
  ASSERT_NE(elements, nullptr);
  EXPECT_EQ(std::vector<uint16_t>(elements, elements + 6), (std::vector<uint16_t>{0, 65535, 100, 200, 300, 400}));
  // Asking for more elements than the tag has gives zeros past its end.
  ASSERT_EQ(send(VYX_TAG_GET_ARRAY, VyxTagParam(320, 8), reinterpret_cast<intptr_t>(&elements)), 0);
  EXPECT_EQ(elements[5], 400);
  EXPECT_EQ(elements[6], 0);
  EXPECT_EQ(elements[7], 0);

  // Long and byte arrays; a set of an element past the end grows the tag.
  const int32_t longs[3] = {-7, 70000, 3};
  ASSERT_EQ(send(VYX_TAG_SET_LONG_ARRAY, VyxTagParam(259, 3), reinterpret_cast<intptr_t>(longs)), 0);
  EXPECT_EQ(get(259, 0), -7);
  EXPECT_EQ(get(259, 1), 70000);
  const int32_t* asLongs = nullptr;
  ASSERT_EQ(send(VYX_TAG_GET_ARRAY, VyxTagParam(259, 3), reinterpret_cast<intptr_t>(&asLongs)), 0);
  EXPECT_EQ(std::vector<int32_t>(asLongs, asLongs + 3), (std::vector<int32_t>{-7, 70000, 3}));
  ASSERT_EQ(set(259, 9, 4), 0);
  ASSERT_EQ(send(VYX_TAG_GET_LENGTH, 259, reinterpret_cast<intptr_t>(&length)), 0);
  EXPECT_EQ(length, 5);
  EXPECT_EQ(get(259, 3), 0);
  EXPECT_EQ(get(259, 4), 9);
  // SHORT values outside 16 bits are kept whole when read as longs.
  ASSERT_EQ(set(4992, -10), 0);
  EXPECT_EQ(get(4992), -10);
}

TEST_F(Store, DownstreamRewriteIsWhatTheApplicationSeesAndModulesReadTheirInput) {
  VyxInstanceStruct* up = record("QSUP");
  VyxInstanceStruct* down = record("QSDOWN");
  ASSERT_NE(up, nullptr);
  ASSERT_NE(down, nullptr);
  const struct { int32_t set, app, atUp, atDownInput; } cases[] = {{0, 1, 0, 0}, {1, 0, 1, 1}, {3, 3, 3, 3}};
  for (const auto& c : cases) {
    ASSERT_EQ(set(262, c.set), 0);
    EXPECT_EQ(get(262), c.app) << c.set;
    int32_t v = -1;
    ASSERT_EQ(sendFrom(up, VYX_TAG_GET_LONG, 262, reinterpret_cast<intptr_t>(&v)), 0);
    EXPECT_EQ(v, c.atUp) << c.set;
    ASSERT_EQ(sendFrom(down, VYX_TAG_GET_LONG, 262, reinterpret_cast<intptr_t>(&v)), 0);
    EXPECT_EQ(v, c.atDownInput) << c.set;
  }
  // The second module reads what the first announced; the first does not
  // see the tags of the module after it.
  int32_t v = 0;
  ASSERT_EQ(sendFrom(down, VYX_TAG_GET_LONG, 259, reinterpret_cast<intptr_t>(&v)), 0);
  EXPECT_EQ(v, 1);
  ASSERT_EQ(sendFrom(down, VYX_TAG_GET_LONG, 5000, reinterpret_cast<intptr_t>(&v)), 0);
  EXPECT_EQ(v, 42);
  EXPECT_EQ(sendFrom(up, VYX_TAG_GET_LONG, 5000, reinterpret_cast<intptr_t>(&v)), VYX_ERR_BADTAG);
}

TEST_F(Store, EnumerationListsEveryTagOnce) {
  int32_t count = 0;
  ASSERT_EQ(send(VYX_TAG_GET_LENGTH, 0, reinterpret_cast<intptr_t>(&count)), 0);
  std::vector<int32_t> listed;
  for (int32_t i = 0; i < count; ++i) listed.push_back(get(0, static_cast<uint16_t>(i)));
  const std::set<int32_t> expected = {275, 276, 277, 262, 258, 259, 4624, 284, 4992, 266, 282, 305, 4104, 320, 5000};
  EXPECT_EQ(std::set<int32_t>(listed.begin(), listed.end()), expected);
  EXPECT_EQ(listed.size(), expected.size());  // 262 is declared by both modules, listed once
  EXPECT_EQ(get(0, static_cast<uint16_t>(count)), VYX_ERR_PARAM);
  // Seen from the first module, the second module's tag is not there.
  VyxInstanceStruct* up = record("QSUP");
  int32_t upCount = 0;
  ASSERT_EQ(sendFrom(up, VYX_TAG_GET_LENGTH, 0, reinterpret_cast<intptr_t>(&upCount)), 0);
  EXPECT_EQ(upCount, count - 1);
}

// The list read by index follows the tags as they change between reads, and
// two modules reading it in turn each get their own.
TEST_F(Store, EnumerationFollowsTheTagsBetweenReads) {
  VyxInstanceStruct* up = record("QSUP");
  VyxInstanceStruct* down = record("QSDOWN");
  auto list = [&](VyxInstanceStruct* from) {
    int32_t count = 0;
    std::vector<int32_t> out;
    if (sendFrom(from, VYX_TAG_GET_LENGTH, 0, reinterpret_cast<intptr_t>(&count)) < 0) return out;
    for (int32_t i = 0; i < count; ++i) {
      int32_t tag = -1;
      sendFrom(from, VYX_TAG_GET_LONG, VyxTagParam(0, static_cast<uint16_t>(i)), reinterpret_cast<intptr_t>(&tag));
      out.push_back(tag);
    }
    return out;
  };
  const std::vector<int32_t> before = list(down), upBefore = list(up);
  ASSERT_EQ(upBefore.size() + 1, before.size());
  // Read in turn, index by index, each module gets the list it gets alone.
  for (size_t i = 0; i < before.size(); ++i) {
    int32_t tag = -1;
    ASSERT_EQ(sendFrom(down, VYX_TAG_GET_LONG, VyxTagParam(0, static_cast<uint16_t>(i)), reinterpret_cast<intptr_t>(&tag)), 0);
    EXPECT_EQ(tag, before[i]) << i;
    if (i < upBefore.size()) {
      ASSERT_EQ(sendFrom(up, VYX_TAG_GET_LONG, VyxTagParam(0, static_cast<uint16_t>(i)), reinterpret_cast<intptr_t>(&tag)), 0);
      EXPECT_EQ(tag, upBefore[i]) << i;
    }
  }
  // A tag the second module declares between two reads is listed by the
  // next ones, once, and only at its position.
  constexpr uint16_t kLongType = 4;
  ASSERT_EQ(sendFrom(down, VYX_TAG_DECLARE, 1, VyxTagParam(6001, kLongType)), 0);
  const std::vector<int32_t> after = list(down);
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), 6001), 1);
  EXPECT_EQ(std::count(before.begin(), before.end(), 6001), 0);
  EXPECT_EQ(list(up), upBefore);
  // Its declarations started again, the module's own tags leave the list.
  ASSERT_EQ(sendFrom(down, VYX_TAG_DECLARE_START, 0, 0), 0);
  const std::vector<int32_t> restarted = list(down);
  EXPECT_EQ(std::count(restarted.begin(), restarted.end(), 5000), 0);
  EXPECT_EQ(std::count(restarted.begin(), restarted.end(), 6001), 0);
  EXPECT_EQ(restarted, upBefore);
}

// Values that grow from one element to many, shrink and grow again: new
// elements are 0 (rationals 0/1), never what an element held before, and a
// saved value comes back whole.
TEST_F(Store, ValuesGrowShrinkAndComeBackWhole) {
  auto longs = [&](uint16_t tag) {
    int32_t length = 0;
    std::vector<int32_t> out;
    if (send(VYX_TAG_GET_LENGTH, tag, reinterpret_cast<intptr_t>(&length)) < 0) return out;
    for (int32_t i = 0; i < length; ++i) out.push_back(get(tag, static_cast<uint16_t>(i)));
    return out;
  };
  const int32_t five[5] = {11, 12, 13, 14, 15};
  ASSERT_EQ(send(VYX_TAG_SET_LONG_ARRAY, VyxTagParam(259, 5), reinterpret_cast<intptr_t>(five)), 0);
  ASSERT_EQ(send(VYX_TAG_SAVE_VALUE, 259, 0), 0);
  ASSERT_EQ(send(VYX_TAG_SET_LENGTH, 259, 1), 0);
  EXPECT_EQ(longs(259), (std::vector<int32_t>{11}));
  ASSERT_EQ(set(259, 7, 2), 0);
  EXPECT_EQ(longs(259), (std::vector<int32_t>{11, 0, 7}));
  ASSERT_EQ(send(VYX_TAG_RESTORE_VALUE, 259, 0), 0);
  EXPECT_EQ(longs(259), (std::vector<int32_t>{11, 12, 13, 14, 15}));

  // A rational grown by its length: the new elements are 0/1.
  const int32_t half[2] = {1, 2};
  ASSERT_EQ(send(VYX_TAG_SET_RATIONAL, VyxTagParam(282, 0), reinterpret_cast<intptr_t>(half)), 0);
  ASSERT_EQ(send(VYX_TAG_SET_LENGTH, 282, 3), 0);
  // Element i of the rational as {numerator, denominator}.
  auto rational = [&](uint16_t i) {
    int32_t pair[2] = {-1, -1};
    EXPECT_EQ(send(VYX_TAG_GET_RATIONAL, VyxTagParam(282, i), reinterpret_cast<intptr_t>(pair)), 0) << i;
    return std::vector<int32_t>{pair[0], pair[1]};
  };
  EXPECT_EQ(rational(0), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(rational(2), (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(send(VYX_TAG_SET_LENGTH, 282, 1), 0);
  ASSERT_EQ(send(VYX_TAG_SET_LENGTH, 282, 2), 0);
  EXPECT_EQ(rational(1), (std::vector<int32_t>{0, 1}));
}

TEST_F(Store, SaveChangeRestoreAndDefaults) {
  ASSERT_EQ(send(VYX_TAG_SAVE_VALUE, 0, 0), 0);
  ASSERT_EQ(set(259, 5), 0);
  ASSERT_EQ(set(4992, 7), 0);
  ASSERT_EQ(send(VYX_TAG_SET_ASCII, 305, reinterpret_cast<intptr_t>("changed")), 0);
  EXPECT_EQ(get(259), 5);
  ASSERT_EQ(send(VYX_TAG_RESTORE_VALUE, 0, 0), 0);
  EXPECT_EQ(get(259), 1);
  EXPECT_EQ(get(4992), 0);
  char text[32] = {};
  ASSERT_EQ(send(VYX_TAG_GET_ASCII, VyxTagParam(305, sizeof text), reinterpret_cast<intptr_t>(text)), 0);
  EXPECT_STREQ(text, "qsup scanner");
  // Nothing saved any more: every tag answers 0, one tag an error.
  EXPECT_EQ(send(VYX_TAG_RESTORE_VALUE, 0, 0), 0);
  EXPECT_EQ(send(VYX_TAG_RESTORE_VALUE, 259, 0), VYX_ERR_PARAM);
  EXPECT_EQ(send(VYX_TAG_FLUSH_VALUE, 259, 0), VYX_ERR_PARAM);
  EXPECT_EQ(send(VYX_TAG_SAVE_VALUE, 33333, 0), VYX_ERR_BADTAG);

  // Saves nest; a flush drops the newest without restoring it.
  ASSERT_EQ(send(VYX_TAG_SAVE_VALUE, 259, 0), 0);  // 1
  ASSERT_EQ(set(259, 2), 0);
  ASSERT_EQ(send(VYX_TAG_SAVE_VALUE, 259, 0), 0);  // 2
  ASSERT_EQ(set(259, 3), 0);
  ASSERT_EQ(send(VYX_TAG_FLUSH_VALUE, 259, 0), 0);
  EXPECT_EQ(get(259), 3);
  ASSERT_EQ(send(VYX_TAG_RESTORE_VALUE, 259, 0), 0);
  EXPECT_EQ(get(259), 1);

  // The default is what the module announced; a set does not change it.
  ASSERT_EQ(set(259, 8), 0);
  int32_t byDefault = 0;
  ASSERT_EQ(send(VYX_TAG_GET_LONG_DEF, 259, reinterpret_cast<intptr_t>(&byDefault)), 0);
  EXPECT_EQ(byDefault, 1);
  ASSERT_EQ(send(VYX_TAG_SET_DEFAULT, 259, 0), 0);
  EXPECT_EQ(get(259), 1);
  ASSERT_EQ(set(277, 4), 0);
  ASSERT_EQ(set(5000, 9), 0);
  ASSERT_EQ(send(VYX_TAG_SET_DEFAULT, 0, 0), 0);
  EXPECT_EQ(get(277), 1);
  EXPECT_EQ(get(5000), 42);
  EXPECT_EQ(send(VYX_TAG_SET_DEFAULT, 33333, 0), 0);
}

// A restore or a reset sends each value it changed through its module again:
// the module reacts as to any set (QSUP puts the fifth compression choice
// back), and the modules after it see the set too.
TEST_F(Store, RestoredAndResetValuesReachTheirModuleAgain) {
  auto received = [](const char* module, uint32_t message, uint16_t tag) {
    std::vector<intptr_t> values;
    for (const auto& e : qt::events())
      if (e.module == module && e.message == message && VyxLow16(e.lParam1) == tag) values.push_back(e.lParam2);
    return values;
  };
  auto fifth = [&] {
    int32_t v = 0;
    const int32_t r = send(VYX_CHOICE_GET_LONG, VyxTagParam(259, 4), reinterpret_cast<intptr_t>(&v));
    return r < 0 ? r : v;
  };
  ASSERT_EQ(send(VYX_TAG_SAVE_VALUE, 0, 0), 0);
  ASSERT_EQ(set(277, 3), 0);
  ASSERT_EQ(send(VYX_TAG_SET_ASCII, 305, reinterpret_cast<intptr_t>("changed")), 0);
  const uint16_t map[2] = {9, 8};
  ASSERT_EQ(send(VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(320, 2), reinterpret_cast<intptr_t>(map)), 0);
  ASSERT_EQ(fifth(), 6);

  qt::clear();
  ASSERT_EQ(send(VYX_TAG_RESTORE_VALUE, 0, 0), 0);
  EXPECT_EQ(received("QSUP", VYX_TAG_SET_LONG, 277), std::vector<intptr_t>{1});
  EXPECT_EQ(received("QSDOWN", VYX_TAG_SET_LONG, 277), std::vector<intptr_t>{1});
  EXPECT_EQ(fifth(), 4);
  EXPECT_EQ(received("QSUP", VYX_TAG_SET_ASCII, 305).size(), 1u);
  EXPECT_EQ(received("QSUP", VYX_TAG_SET_LENGTH, 320), std::vector<intptr_t>{6});
  EXPECT_EQ(received("QSUP", VYX_TAG_SET_SHORT_ARRAY, 320).size(), 1u);
  EXPECT_EQ(get(320, 1), 65535);
  EXPECT_EQ(get(320, 5), 400);
  // Values the restore did not change are not sent.
  EXPECT_TRUE(received("QSUP", VYX_TAG_SET_LONG, 259).empty());

  ASSERT_EQ(set(277, 3), 0);
  qt::clear();
  ASSERT_EQ(send(VYX_TAG_SET_DEFAULT, 277, 0), 0);
  EXPECT_EQ(received("QSUP", VYX_TAG_SET_LONG, 277), std::vector<intptr_t>{1});
  EXPECT_EQ(fifth(), 4);
  qt::clear();
  ASSERT_EQ(send(VYX_TAG_SET_DEFAULT, 277, 0), 0);
  EXPECT_TRUE(received("QSUP", VYX_TAG_SET_LONG, 277).empty());
}

TEST_F(Store, AffectsAnswerFromTheDeclarations) {
  uint16_t count = 9, affected = 0;
  ASSERT_EQ(send(VYX_TAG_GET_AFFECT_COUNT, 4624, reinterpret_cast<intptr_t>(&count)), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(send(VYX_TAG_GET_AFFECT, 4624, reinterpret_cast<intptr_t>(&affected)), 0);
  EXPECT_EQ(affected, 259);
  EXPECT_EQ(send(VYX_TAG_GET_AFFECT, VyxTagParam(4624, 1), reinterpret_cast<intptr_t>(&affected)), VYX_ERR_PARAM);
  ASSERT_EQ(send(VYX_TAG_GET_AFFECT_COUNT, 259, reinterpret_cast<intptr_t>(&count)), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(send(VYX_TAG_GET_AFFECT_COUNT, 33333, reinterpret_cast<intptr_t>(&count)), VYX_ERR_BADTAG);
}

// The choice graph answers the set its selectors pick for the current values.
TEST_F(Store, SelectorsFollowTheCurrentValuesOfTheirTags) {
  using V = std::vector<int32_t>;
  const struct Case {
    int32_t spp, photometric, overlay;
    V orientation, photometricChoices, bits, compression, planar;
  } cases[] = {
      {1, 0, 0, {1, 7}, {1, 0, 3}, {1, 3, 4, 8}, {1, 32771, 50001, 50004, 4, 7}, {1}},
      {1, 3, 0, {1, 7}, {1, 0, 3}, {4, 8}, {1, 32771, 50001, 50004, 4, 7}, {1}},
      {1, 0, 1, {1}, {1, 3}, {1, 3, 4, 8}, {50001}, {1}},
      {3, 2, 0, {1, 7}, {2, 120, 6}, {8}, {1, 32771, 50001, 50004, 6, 7}, {1, 5000}},
      {3, 2, 1, {1}, {120}, {8}, {50001}, {1, 5000}},
      {4, 64, 0, {1, 7}, {64, 65}, {8}, {1, 32771, 50001, 50004, 4, 7}, {1, 5000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "277=" << c.spp << " 262=" << c.photometric << " 4624=" << c.overlay);
    ASSERT_EQ(set(277, c.spp), 0);
    ASSERT_EQ(set(262, c.photometric), 0);
    ASSERT_EQ(set(4624, c.overlay), 0);
    EXPECT_EQ(choices(276), c.orientation);
    EXPECT_EQ(choices(262), c.photometricChoices);
    EXPECT_EQ(choices(258), c.bits);
    EXPECT_EQ(choices(259), c.compression);
    EXPECT_EQ(choices(284), c.planar);
    EXPECT_EQ(choices(275), (V{1, 2, 3, 4, 5, 6, 7, 8}));
  }
}

TEST_F(Store, ThreeSamplesTurnTheFifthCompressionChoiceIntoJpeg) {
  int32_t v = 0;
  const struct { int32_t spp, fifth; } cases[] = {{3, 6}, {1, 4}, {3, 6}, {4, 4}};
  for (const auto& c : cases) {
    ASSERT_EQ(set(277, c.spp), 0);
    ASSERT_EQ(send(VYX_CHOICE_GET_LONG, VyxTagParam(259, 4), reinterpret_cast<intptr_t>(&v)), 0);
    EXPECT_EQ(v, c.fifth) << c.spp;
  }
}

TEST_F(Store, RangesListsAndSingleValues) {
  const struct { uint16_t tag; uint16_t position; int32_t expected; } longs[] = {
      {4992, VYX_CHOICE_FIRST, -10}, {4992, VYX_CHOICE_LAST, 10}, {4992, VYX_CHOICE_STEP, 1}, {4992, 0, -10},
      {4992, 5, -5}, {4992, 20, 10}, {4992, 21, VYX_ERR_PARAM}, {259, VYX_CHOICE_LAST, 7},
      {259, 6, VYX_ERR_PARAM}, {259, VYX_CHOICE_STEP, VYX_ERR_PARAM}, {266, 0, 1}, {266, 1, VYX_ERR_PARAM},
      {305, 0, VYX_ERR_PARAM}, {282, 0, VYX_ERR_PARAM}};
  for (const auto& c : longs) {
    int32_t v = 0;
    const int32_t r = send(VYX_CHOICE_GET_LONG, VyxTagParam(c.tag, c.position), reinterpret_cast<intptr_t>(&v));
    EXPECT_EQ(r < 0 ? r : v, c.expected) << c.tag << " at " << c.position;
  }
  EXPECT_EQ(choices(4992).size(), 21u);
  const struct { uint16_t tag; uint32_t flags; uint16_t count; } kinds[] = {
      {4992, VYX_CHOICE_FLAG_RANGE, 21}, {259, VYX_CHOICE_FLAG_LIST, 6}, {266, VYX_CHOICE_FLAG_LIST, 1},
      {305, VYX_CHOICE_FLAG_LIST, 2}, {282, VYX_CHOICE_FLAG_LIST, 3}, {5000, VYX_CHOICE_FLAG_ANY, 1}};
  for (const auto& k : kinds) {
    uint32_t flags = 0;
    uint16_t count = 0;
    ASSERT_EQ(send(VYX_CHOICE_GET_FLAGS, k.tag, reinterpret_cast<intptr_t>(&flags)), 0);
    ASSERT_EQ(send(VYX_CHOICE_GET_COUNT, k.tag, reinterpret_cast<intptr_t>(&count)), 0);
    EXPECT_EQ(flags, k.flags) << k.tag;
    EXPECT_EQ(count, k.count) << k.tag;
  }
  // A tag without a choice set has one choice: its current value.
  int32_t v = 0;
  ASSERT_EQ(send(VYX_CHOICE_GET_LONG, 5000, reinterpret_cast<intptr_t>(&v)), 0);
  EXPECT_EQ(v, 42);

  // Texts of the choices: a text list, numbers in decimal, rationals.
  const struct { uint16_t tag; uint16_t position; const char* text; } texts[] = {
      {305, 1, "other"}, {305, VYX_CHOICE_FIRST, "qsup scanner"}, {4992, 3, "-7"}, {282, 2, "1200/4"}};
  for (const auto& t : texts) {
    uint16_t length = 0;
    ASSERT_EQ(send(VYX_CHOICE_GET_ASCII_LEN, VyxTagParam(t.tag, t.position), reinterpret_cast<intptr_t>(&length)), 0);
    EXPECT_EQ(length, std::string(t.text).size() + 1) << t.text;
    std::string buffer(length, '\x7f');
    ASSERT_EQ(send(VYX_CHOICE_GET_ASCII, VyxTagParam(t.tag, t.position), reinterpret_cast<intptr_t>(buffer.data())), 0);
    EXPECT_STREQ(buffer.c_str(), t.text);
  }
  int32_t pair[2] = {};
  ASSERT_EQ(send(VYX_CHOICE_GET_RATIONAL, VyxTagParam(282, 2), reinterpret_cast<intptr_t>(pair)), 0);
  EXPECT_EQ(pair[0], 1200);
  EXPECT_EQ(pair[1], 4);
  ASSERT_EQ(send(VYX_CHOICE_GET_RATIONAL, VyxTagParam(4992, VYX_CHOICE_LAST), reinterpret_cast<intptr_t>(pair)), 0);
  EXPECT_EQ(pair[0], 10);
  EXPECT_EQ(pair[1], 1);
}

TEST_F(Store, UnknownTagsAndTypeMismatchesAnswerErrors) {
  int32_t v = 0;
  int32_t pair[2] = {1, 1};
  uint16_t small = 0;
  char text[8] = {};
  const struct { const char* what; uint32_t message; intptr_t lParam1, lParam2; int32_t expected; } cases[] = {
      {"read unknown", VYX_TAG_GET_LONG, 33333, reinterpret_cast<intptr_t>(&v), VYX_ERR_BADTAG},
      {"length unknown", VYX_TAG_GET_LENGTH, 33333, reinterpret_cast<intptr_t>(&v), VYX_ERR_BADTAG},
      {"type unknown", VYX_TAG_GET_TYPE, 33333, reinterpret_cast<intptr_t>(&small), VYX_ERR_BADTAG},
      {"choices unknown", VYX_CHOICE_GET_COUNT, 33333, reinterpret_cast<intptr_t>(&small), VYX_ERR_BADTAG},
      {"choice unknown", VYX_CHOICE_GET_LONG, 33333, reinterpret_cast<intptr_t>(&v), VYX_ERR_BADTAG},
      {"long of a rational", VYX_TAG_GET_LONG, 282, reinterpret_cast<intptr_t>(&v), VYX_ERR_PARAM},
      {"long of a text", VYX_TAG_GET_LONG, 305, reinterpret_cast<intptr_t>(&v), VYX_ERR_PARAM},
      {"rational of a long", VYX_TAG_GET_RATIONAL, 259, reinterpret_cast<intptr_t>(pair), VYX_ERR_PARAM},
      {"index past the value", VYX_TAG_GET_LONG, VyxTagParam(259, 1), reinterpret_cast<intptr_t>(&v), VYX_ERR_PARAM},
      {"rational index past", VYX_TAG_GET_RATIONAL, VyxTagParam(282, 1), reinterpret_cast<intptr_t>(pair), VYX_ERR_PARAM},
      {"set long of a rational", VYX_TAG_SET_LONG, 282, 5, VYX_ERR_TAGTYPE},
      {"set rational of a long", VYX_TAG_SET_RATIONAL, 259, reinterpret_cast<intptr_t>(pair), VYX_ERR_TAGTYPE},
      {"set text not a number", VYX_TAG_SET_ASCII, 259, reinterpret_cast<intptr_t>("12a"), VYX_ERR_PARAM},
      {"set long of a text", VYX_TAG_SET_LONG, 305, 1, VYX_ERR_TAGTYPE},
      {"set array of a rational", VYX_TAG_SET_SHORT_ARRAY, VyxTagParam(282, 1), reinterpret_cast<intptr_t>(&small),
       VYX_ERR_TAGTYPE},
      {"set wide text of a long", VYX_TAG_SET_UNICODE, 259, reinterpret_cast<intptr_t>(u"7"), VYX_ERR_TAGTYPE},
      {"null result", VYX_TAG_GET_LONG, 259, 0, VYX_ERR_PARAM},
      {"null text", VYX_TAG_SET_ASCII, 305, 0, VYX_ERR_PARAM},
      {"ascii of unknown", VYX_TAG_GET_ASCII, VyxTagParam(33333, 8), reinterpret_cast<intptr_t>(text), VYX_ERR_BADTAG},
  };
  for (const auto& c : cases) EXPECT_EQ(send(c.message, c.lParam1, c.lParam2), c.expected) << c.what;
  // The text of a type clash names the tag, its module and both types.
  ASSERT_EQ(send(VYX_TAG_SET_RATIONAL, 259, reinterpret_cast<intptr_t>(pair)), VYX_ERR_TAGTYPE);
  char why[128] = {};
  ASSERT_EQ(VyxdErrorText(0, nullptr, VYX_ERR_TAGTYPE, why, sizeof why), 0);
  EXPECT_STREQ(why, "A tag was set with a value of another type than its module declares: tag 259 is LONG in QSUP, "
                    "the set RATIONAL");
  // Nothing was changed by the refused sets.
  EXPECT_EQ(get(259), 1);
  ASSERT_EQ(send(VYX_TAG_GET_RATIONAL, 282, reinterpret_cast<intptr_t>(pair)), 0);
  EXPECT_EQ(pair[0], 300);
  // A text that is a number sets a number, and a number reads as text.
  ASSERT_EQ(send(VYX_TAG_SET_ASCII, 259, reinterpret_cast<intptr_t>("-12")), 0);
  EXPECT_EQ(get(259), -12);
  ASSERT_EQ(send(VYX_TAG_GET_ASCII, VyxTagParam(259, sizeof text), reinterpret_cast<intptr_t>(text)), 0);
  EXPECT_STREQ(text, "-12");
  // The driver level ignores sets of tags nobody declared.
  EXPECT_EQ(set(33333, 1), 0);
  EXPECT_EQ(get(33333), VYX_ERR_BADTAG);
}

// A value longer than one array message carries, restored: its elements
// are sent again without wrapping their indexes at 65536.
TEST_F(Store, ARestoredValueOfMoreThan65535ElementsKeepsItsFirstElements) {
  const int32_t first[3] = {11, 12, 13};
  ASSERT_EQ(send(VYX_TAG_SET_LONG_ARRAY, VyxTagParam(5000, 3), reinterpret_cast<intptr_t>(first)), 0);
  ASSERT_EQ(send(VYX_TAG_SET_LENGTH, 5000, 70000), 0);
  ASSERT_EQ(set(5000, 9, 0xFFFF), 0);
  ASSERT_EQ(send(VYX_TAG_SAVE_VALUE, 5000, 0), 0);
  ASSERT_EQ(set(5000, 0), 0);
  ASSERT_EQ(send(VYX_TAG_RESTORE_VALUE, 5000, 0), 0);
  int32_t length = 0;
  ASSERT_EQ(send(VYX_TAG_GET_LENGTH, 5000, reinterpret_cast<intptr_t>(&length)), 0);
  EXPECT_EQ(length, 70000);
  const int32_t* elements = nullptr;
  ASSERT_EQ(send(VYX_TAG_GET_ARRAY, VyxTagParam(5000, 0), reinterpret_cast<intptr_t>(&elements)), 0);
  ASSERT_NE(elements, nullptr);
  EXPECT_EQ((std::vector<int32_t>{elements[0], elements[1], elements[2], elements[3]}),
            (std::vector<int32_t>{11, 12, 13, 0}));
  EXPECT_EQ(elements[0xFFFF], 9);
  EXPECT_EQ(elements[69999], 0);
}

TEST_F(Store, BadDeclarationsAreRefused) {
  VyxInstanceStruct* up = record("QSUP");
  ASSERT_NE(up, nullptr);
  const struct { const char* what; uint32_t message; intptr_t lParam1, lParam2; } cases[] = {
      {"tag 0", VYX_TAG_DECLARE, 0, VyxTagParam(0, 4)},
      {"type 6", VYX_TAG_DECLARE, 0, VyxTagParam(900, 6)},
      {"choice kind 3", VYX_CHOICE_DECLARE, VyxTagParam(0, 3), VyxTagParam(4, 1)},
      {"choice of wide texts", VYX_CHOICE_DECLARE, VyxTagParam(0, 4), VyxTagParam(7, 1)},
      {"bind a set that does not exist", VYX_CHOICE_BIND, VyxTagParam(99, 259), 0},
      {"value past the count", VYX_CHOICE_SET_LONG, VyxChoiceIndex(20, 6), 1},
      {"range index -4", VYX_CHOICE_SET_LONG, VyxChoiceIndex(25, -4), 1},
      {"next of a list", VYX_CHOICE_SET_NEXT, VyxChoiceIndex(20, 0), 3},
      {"text into a long list", VYX_CHOICE_SET_ASCII, VyxChoiceIndex(20, 0), reinterpret_cast<intptr_t>("x")},
      {"affect past the count", VYX_TAG_SET_AFFECT, VyxTagParam(4624, 1), 258},
  };
  for (const auto& c : cases) EXPECT_EQ(sendFrom(up, c.message, c.lParam1, c.lParam2), VYX_ERR_PARAM) << c.what;
  // The graph still answers as before.
  EXPECT_EQ(choices(259), (std::vector<int32_t>{1, 32771, 50001, 50004, 4, 7}));
}

TEST_F(Store, ImageLevelsKeepTheirOwnValues) {
  VyxModuleEntry stack{}, page{}, zone{};
  ASSERT_EQ(send(VYX_DRV_NSTACK, 0, reinterpret_cast<intptr_t>(&stack)), 0);
  ASSERT_EQ(stack.entry(stack.handle, VYX_DRV_NPAGE, 0, reinterpret_cast<intptr_t>(&page)), 0);
  ASSERT_EQ(page.entry(page.handle, VYX_DRV_NZONE, 0, reinterpret_cast<intptr_t>(&zone)), 0);
  auto atZone = [&](uint32_t message, intptr_t lParam1, intptr_t lParam2) {
    return zone.entry(zone.handle, message, lParam1, lParam2);
  };
  // A zone's set of a declared tag and of a tag nobody declared.
  ASSERT_EQ(atZone(VYX_TAG_SET_LONG, 259, 50002), 0);
  ASSERT_EQ(atZone(VYX_TAG_SET_LONG, 278, 64), 0);
  int32_t v = 0;
  ASSERT_EQ(atZone(VYX_TAG_GET_LONG, 259, reinterpret_cast<intptr_t>(&v)), 0);
  EXPECT_EQ(v, 50002);
  ASSERT_EQ(atZone(VYX_TAG_GET_LONG, 278, reinterpret_cast<intptr_t>(&v)), 0);
  EXPECT_EQ(v, 64);
  ASSERT_EQ(atZone(VYX_TAG_GET_LONG, 277, reinterpret_cast<intptr_t>(&v)), 0);
  EXPECT_EQ(v, 1);  // from the driver level
  // The driver level keeps its values.
  EXPECT_EQ(get(259), 1);
  EXPECT_EQ(get(278), VYX_ERR_BADTAG);
  ASSERT_EQ(atZone(VYX_DRV_EZONE, 0, 0), 0);
  ASSERT_EQ(page.entry(page.handle, VYX_DRV_EPAGE, 0, 0), 0);
  ASSERT_EQ(stack.entry(stack.handle, VYX_DRV_ESTACK, 0, 0), 0);
  EXPECT_EQ(get(259), 1);
}

}  // namespace

// A record answers its module's messages while its chain is open and no
// longer once the chain has closed: what the runtime keeps to find the
// record of the last message quickly goes with the record.
TEST(StoreRecords, AClosedChainsRecordNoLongerAnswers) {
  qt::clear();
  VyxModuleStruct chain{};
  ASSERT_EQ(VyxdLoadModule(nullptr, "QSUP|QSDOWN", &chain, 0), 0);
  ASSERT_EQ(VyxdStartModule(&chain, 0, 0), 0);
  VyxInstanceStruct* inst = nullptr;
  for (const auto& e : qt::events())
    if (e.module == "QSDOWN" && e.message == VYX_DRV_SDRIVER)
      inst = static_cast<VyxInstanceStruct*>(const_cast<void*>(e.instance));
  ASSERT_NE(inst, nullptr);
  const auto send = inst->sendProc;
  const intptr_t user = inst->sendUser;
  int32_t value = 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(send(user, VYX_TAG_GET_LONG, 259, reinterpret_cast<intptr_t>(&value)), 0);
    EXPECT_EQ(value, 1);  // announced by the first module
  }
  ASSERT_EQ(VyxdCloseModule(&chain), 0);
  EXPECT_EQ(send(user, VYX_TAG_GET_LONG, 259, reinterpret_cast<intptr_t>(&value)), VYX_ERR_BADHANDLE);
}
