// The tag model held by a small host of tags instead of a driver: what the
// tags ask their host (the bypass flag, the "Window" tag, the scan side, the
// index tags by name, the value cache) decides their answers. This file uses
// no driver: the tag model does not need one.
#include <gtest/gtest.h>

#include <strings.h>

#include <initializer_list>
#include <memory>
#include <thread>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/tag.h"
#include "sdklib/tagcell.h"
#include "sdklib/taghost.h"
#include "taghelpers.h"
#include "testtags.h"

namespace {

// A host that keeps its tags in a list and its state in plain fields, and
// counts what the tags ask of it.
class SmallHost : public SDKTagHostC {
 public:
  void RegisterTag(SDKTagBaseC* tag) override { tags.push_back(tag); }
  bool GetBypassRules() override { return bypass; }
  void SetBypassRules(bool on) override {
    bypass = on;
    bypassSets.push_back(on);
  }
  SDKTagBaseC* GetWindowTag() override { return window; }
  bool IsScanning() override { return scanning; }
  bool IsDriverThread() const override { return driverThread == std::this_thread::get_id(); }
  SDKTagBaseC* FindTagByName(const char* name) override {
    ++lookups;
    for (SDKTagBaseC* tag : tags)
      if (name && strcasecmp(tag->GetName(), name) == 0) return tag;
    return nullptr;
  }
  bool IsValueCacheOn() override { return cacheOn; }
  void BeginValueCache() override {
    for (SDKTagBaseC* tag : tags) tag->EnableCache(true);
    cacheOn = true;
    ++cacheBegins;
  }
  void EndValueCache() override {
    for (SDKTagBaseC* tag : tags) tag->EnableCache(false);
    cacheOn = false;
    ++cacheEnds;
  }

  std::vector<SDKTagBaseC*> tags;
  bool bypass = false;
  std::vector<bool> bypassSets;
  SDKTagBaseC* window = nullptr;
  bool scanning = false;
  std::thread::id driverThread;
  int lookups = 0;
  bool cacheOn = false;
  int cacheBegins = 0, cacheEnds = 0;
};

class HostedTags : public ::testing::Test {
 protected:
  HostedTags() {
    // What a driver's start does: initialise and default every tag with the
    // bypass flag raised, then keep the "Window" tag.
    host.SetBypassRules(true);
    for (SDKTagBaseC* tag : host.tags) tag->Initialize();
    for (SDKTagBaseC* tag : host.tags) tag->SetDefault();
    host.SetBypassRules(false);
    host.window = host.FindTagByName("Window");
    host.bypassSets.clear();
    host.lookups = 0;
  }

  SmallHost host;
  SDKTestTagSetC t{host};
};

TEST_F(HostedTags, TagsRegisterWithTheirHostAndFindTheirIndexTagsThere) {
  ASSERT_EQ(host.tags.size(), 23u);  // in the order they were made
  EXPECT_EQ(host.tags.front(), &t.window);
  EXPECT_EQ(host.tags.back(), &t.scannerId);
  EXPECT_EQ(t.xres.GetHost(), &host);
  EXPECT_EQ(t.xres.GetDriver(), nullptr);
  EXPECT_EQ(t.xres.GetIndexTag(0), &t.window);
  EXPECT_EQ(t.xres.GetIndexMax(), 3);  // Window -1..1
  EXPECT_EQ(t.gamma.GetIndexTag(1), &t.side);
  EXPECT_EQ(t.gamma.GetIndexMax(), 6);  // by SideIndex 0..1
  // The index tags are looked up by name, without regard to case, at
  // Initialize; one the host does not hold stops it with -4502.
  SDKTestLongTagC lower(host, "Lower", 6001, {}, {{0, "sideindex"}});
  lower.Initialize();
  EXPECT_EQ(lower.GetIndexTag(0), &t.side);
  EXPECT_EQ(host.lookups, 1);
  SDKTestLongTagC lost(host, "Lost", 6002, {}, {{0, "NoSuchIndex"}});
  EXPECT_EQ(Thrown([&] { lost.Initialize(); }), VYX_ERR_BADTAG);
  // A tag with neither host nor driver has no index tags to find.
  SDKTestLongTagC alone(static_cast<SDKDriverBaseC*>(nullptr), "Alone", 6003, {}, {{0, "Window"}});
  EXPECT_EQ(alone.GetHost(), nullptr);
  EXPECT_EQ(Thrown([&] { alone.Initialize(); }), VYX_ERR_BADTAG);
}

TEST_F(HostedTags, SubWindowLinkFromTheHost) {
  static constexpr int32_t kSubWindows[2] = {0, 1};
  SDKTestLongTagC sub(host, "SubWindow", 6010, [](SDKTestTagC<SDKTagLongC>* tag) {
    return new SDKChoiceListLongC(2, kSubWindows, 0, tag->Restrictions());
  });
  sub.Initialize();
  struct Case {
    std::vector<SDKIndexTagC> index;
    SDKTagBaseC* link;
  } cases[] = {
      {{{kTestWindow, "Window"}}, &sub},                       // "Window" alone: linked
      {{{kTestWindow, "Window"}, {kTestSide, "SideIndex"}}, &sub},  // not followed by "SubWindow"
      {{{kTestWindow, "Window"}, {6010, "SubWindow"}}, nullptr},
      {{{kTestSide, "SideIndex"}}, nullptr},
  };
  for (const Case& c : cases) {
    SDKTestLongTagC tag(host, "Linked", 6011, {}, c.index);
    tag.Initialize();
    EXPECT_EQ(tag.GetSubWindowLink(), c.link) << c.index.size() << " index tags";
  }
}

TEST_F(HostedTags, TheHostsWindowTagDecidesBothWindowsAndDisabled) {
  t.window.SetLong(0, 0);
  EXPECT_TRUE(t.xres.IsBothWindows());
  EXPECT_FALSE(t.brightness.IsDisabled());
  t.xres.SetLong(0, 300);
  t.window.SetLong(0, 1);
  EXPECT_EQ(t.xres.GetLong(0), 300);
  t.window.SetLong(0, -1);
  EXPECT_EQ(t.xres.GetLong(0), 300);
  EXPECT_FALSE(t.xres.IsBothWindows());
  EXPECT_TRUE(t.brightness.IsDisabled());
  // A host without a "Window" tag: no tag is per both windows or disabled.
  host.window = nullptr;
  EXPECT_FALSE(t.xres.IsBothWindows());
  EXPECT_FALSE(t.brightness.IsDisabled());
}

// A test tag that counts how often its rule is asked.
template <class Tag>
struct RuleCountedC : Tag {
  using Tag::Tag;
  bool IsApplicable() override {
    ++asked;
    return Tag::IsApplicable();
  }
  int asked = 0;
};

// A checked read asks the tag's rule once: a driver's rules read other tags
// through checked reads of their own, so that a read that asked twice did
// twice the work at every step of such a chain. The answers stay those of
// the tag's choices while it applies, its disabled value while it does not.
TEST_F(HostedTags, ACheckedReadAsksTheTagsRuleOnce) {
  RuleCountedC<SDKTestLongTagC> level(host, "Level", 6030, [](SDKTestTagC<SDKTagLongC>* tag) {
    static constexpr int32_t kLevels[] = {1, 2, 4};
    return new SDKChoiceListLongC(3, kLevels, 2, tag->Restrictions());
  });
  RuleCountedC<SDKTestRatTagC> scale(host, "Zoom", 6031, [](SDKTestTagC<SDKTagRatC>* tag) {
    return new SDKChoiceRangeC(1, 1, 2, 1, 1, 4, 1, 1, 1, tag->Restrictions());
  });
  RuleCountedC<SDKTestAsciiTagC> paper(host, "Tray", 6032, [](SDKTestTagC<SDKTagAsciiC>* tag) {
    return new SDKChoiceListAsciiC(3, SDKTestTagSetC::kPapers, SDKAsciiChoiceItemC("Front"), tag->Restrictions());
  });
  level.Initialize();
  scale.Initialize();
  paper.Initialize();

  level.UserSetLong(0, 4);
  EXPECT_EQ(level.GetLong(0), 4);
  EXPECT_EQ(level.asked, 1);
  level.UserSetLong(0, 3);
  EXPECT_EQ(level.GetLong(0), 2);  // not listed: the default
  EXPECT_EQ(level.asked, 2);
  level.m_bApplicable = false;
  level.m_lDisabled = -3;
  EXPECT_EQ(level.GetLong(0), -3);
  EXPECT_EQ(level.asked, 3);

  scale.UserSetRational(0, 3, 1);
  const SDKRatC read = scale.GetRational(0);  // beyond the range: its end
  EXPECT_EQ(read.num, 2);
  EXPECT_EQ(read.den, 1);
  EXPECT_EQ(scale.asked, 1);

  paper.UserSetAscii("Back");
  EXPECT_STREQ(paper.GetAscii(), "Back");
  paper.UserSetAscii("Side");
  EXPECT_STREQ(paper.GetAscii(), "Front");  // not listed: the default
  EXPECT_EQ(paper.asked, 2);
}

TEST_F(HostedTags, TheHostsBypassFlag) {
  t.brightness.SetLong(0, 40);
  t.brightness.m_bApplicable = false;
  EXPECT_EQ(t.brightness.GetLong(0), -3);  // the disabled value
  host.bypass = true;
  EXPECT_EQ(t.brightness.GetLong(0), 40);
  host.bypass = false;
  // SetDefault writes every combination with the flag raised, and puts the
  // flag back as it was.
  t.brightness.SetDefault();
  EXPECT_EQ(host.bypassSets, (std::vector<bool>{true, false}));
  host.bypass = true;
  EXPECT_EQ(t.brightness.GetLong(0), 50);
  t.brightness.SetLong(0, 70);
  t.brightness.SetDefault();
  EXPECT_TRUE(host.bypass);
  EXPECT_EQ(host.bypassSets, (std::vector<bool>{true, false, true, true}));
}

TEST_F(HostedTags, TheScanSideWhileTheHostScansOnItsDriverThread) {
  t.brightness.SetLong(0, 40);
  for (SDKTagBaseC* tag : host.tags) tag->SnapshotValues();
  host.driverThread = std::this_thread::get_id();
  host.scanning = true;
  std::thread application([&] { t.brightness.SetLong(0, 80); });
  application.join();
  EXPECT_EQ(t.brightness.GetLong(0), 40);  // the scan side
  host.scanning = false;
  EXPECT_EQ(t.brightness.GetLong(0), 80);  // the normal set
  host.scanning = true;
  host.driverThread = std::thread::id();
  EXPECT_EQ(t.brightness.GetLong(0), 80);  // another thread than the driver's
  for (SDKTagBaseC* tag : host.tags) tag->ReleaseSnapshot();
}

TEST_F(HostedTags, CellsSuspendTheHostsValueCache) {
  t.xres.m_bCacheable = true;
  host.driverThread = std::this_thread::get_id();
  t.window.SetLong(0, 1);
  t.xres.SetLong(0, 300);
  host.BeginValueCache();
  EXPECT_EQ(t.xres.GetLong(0), 300);
  t.xres.UserSetLong(0, 600);
  EXPECT_EQ(t.xres.GetLong(0), 600);  // a write is seen at once
  // A cell of the tag reads past the cache: it ends the cache for its read
  // and begins it again.
  EXPECT_EQ(t.xres.Cell(1).GetLong(), 600);
  EXPECT_EQ(host.cacheEnds, 1);
  EXPECT_EQ(host.cacheBegins, 2);
  EXPECT_TRUE(host.cacheOn);
  EXPECT_EQ(t.xres.GetLong(0), 600);
  // Without the cache on, a cell leaves it off.
  host.EndValueCache();
  EXPECT_EQ(t.xres.Cell(-1).GetLong(), 200);  // window -1 kept its default
  EXPECT_EQ(host.cacheBegins, 2);
  EXPECT_EQ(host.cacheEnds, 2);
  EXPECT_FALSE(host.cacheOn);
  host.driverThread = std::thread::id();
}

// The cache keeps a value with the element it is of: a tag of several
// elements answers each element its own value, however they are read in
// turn.
TEST_F(HostedTags, TheValueCacheKeepsEachElementApart) {
  t.levels.m_bCacheable = true;
  host.driverThread = std::this_thread::get_id();
  for (int32_t e = 0; e < 3; ++e) t.levels.UserSetLong(e, 10 * (e + 1));
  host.BeginValueCache();
  for (int round = 0; round < 2; ++round)
    for (int32_t e : {0, 1, 2, 1, 0, 2}) EXPECT_EQ(t.levels.GetLong(e), 10 * (e + 1)) << "element " << e;
  host.EndValueCache();
  host.driverThread = std::thread::id();
}

// Under a read scope a guarded read answers again what it answered before
// in the same scope while no value changed: a choice that reads another tag
// reads it once for the whole run. A write, a new scope, a read under a tag
// context and the driver flag each keep what the memo serves apart.
TEST_F(HostedTags, AReadScopeServesEachReadOnceUntilAValueChanges) {
  int baseBuilds = 0, derivedBuilds = 0, zoomBuilds = 0;
  static constexpr int32_t kBases[] = {1, 2, 4};
  SDKTestLongTagC base(host, "Base", 6040, [&baseBuilds](SDKTestTagC<SDKTagLongC>* tag) {
    ++baseBuilds;
    return new SDKChoiceListLongC(3, kBases, 0, tag->Restrictions());
  });
  // Its choices: the base's value (the default) and ten times it.
  SDKTestLongTagC derived(host, "Derived", 6041, [&](SDKTestTagC<SDKTagLongC>* tag) {
    ++derivedBuilds;
    const int32_t b = base.GetLong(0);
    const int32_t values[] = {b, 10 * b};
    return new SDKChoiceListLongC(2, values, b, tag->Restrictions());
  });
  SDKTestRatTagC zoom(host, "Zoom", 6042, [&zoomBuilds](SDKTestTagC<SDKTagRatC>* tag) {
    ++zoomBuilds;
    return new SDKChoiceRangeC(1, 1, 2, 1, 1, 4, 1, 1, 2, tag->Restrictions());
  });
  // Its choices read the base twice.
  SDKTestLongTagC twice(host, "Twice", 6044, [&](SDKTestTagC<SDKTagLongC>* tag) {
    const int32_t values[] = {base.GetLong(0), base.GetLong(0) + 1};
    return new SDKChoiceListLongC(2, values, values[0], tag->Restrictions());
  });
  // A tag whose driver read answers otherwise than its checked read.
  struct ShiftedC : SDKTestLongTagC {
    using SDKTestLongTagC::SDKTestLongTagC;
    int32_t DriverGetLong(int32_t element) override { return GetLongCheck(element, true) + 100; }
  };
  ShiftedC shifted(host, "Shifted", 6043, [](SDKTestTagC<SDKTagLongC>* tag) {
    return new SDKChoiceRangeC(0, 1, 50, 1, 1, 1, 0, 1, 2, tag->Restrictions());
  });
  for (SDKTagBaseC* tag : std::initializer_list<SDKTagBaseC*>{&base, &derived, &zoom, &shifted, &twice}) {
    tag->Initialize();
    host.SetBypassRules(true);
    tag->SetDefault();
    host.SetBypassRules(false);
  }
  base.UserSetLong(0, 2);
  derived.UserSetLong(0, 20);
  zoom.UserSetRational(0, 3, 2);
  zoom.UserSetRational(1, 5, 1);
  shifted.UserSetLong(0, 7);
  shifted.UserSetLong(1, 9);

  struct Counts {
    int base, derived, zoom;
  };
  auto built = [&] { return Counts{baseBuilds, derivedBuilds, zoomBuilds}; };
  auto expectBuilt = [&](Counts before, Counts want, const char* step) {
    EXPECT_EQ(baseBuilds - before.base, want.base) << step;
    EXPECT_EQ(derivedBuilds - before.derived, want.derived) << step;
    EXPECT_EQ(zoomBuilds - before.zoom, want.zoom) << step;
  };

  // Without a scope each read is a run of its own: the reads nested in it
  // are made once for it, and the next read builds its choices again.
  Counts before = built();
  EXPECT_EQ(derived.GetLong(0), 20);
  EXPECT_EQ(derived.GetLong(0), 20);
  expectBuilt(before, {2, 2, 0}, "no scope");
  before = built();
  EXPECT_EQ(twice.GetLong(0), 2);
  expectBuilt(before, {1, 0, 0}, "a read's own run");
  EXPECT_FALSE(SDKReadScopeC::Held());

  {
    SDKReadScopeC reads;
    ASSERT_TRUE(SDKReadScopeC::Held());
    before = built();
    EXPECT_EQ(derived.GetLong(0), 20);
    EXPECT_EQ(base.GetLong(0), 2);  // read inside the derived's choices: served
    EXPECT_EQ(derived.GetLong(0), 20);
    {
      SDKReadScopeC nested;  // a nested hold is the same run
      EXPECT_EQ(derived.GetLong(0), 20);
    }
    expectBuilt(before, {1, 1, 0}, "one scope");

    // Each element of a rational kept apart.
    before = built();
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(zoom.GetRational(0).Same(SDKRatC(3, 2))) << round;
      EXPECT_TRUE(zoom.GetRational(1).Same(SDKRatC(2, 1))) << round;  // beyond the range: its end
    }
    expectBuilt(before, {0, 0, 2}, "rational elements");

    // A value written: the reads after it are made anew and see it.
    before = built();
    base.SetLong(0, 4);
    EXPECT_EQ(derived.GetLong(0), 4);  // 20 is no longer listed: the default, the base's value
    derived.SetLong(0, 40);
    EXPECT_EQ(derived.GetLong(0), 40);
    EXPECT_EQ(derived.GetLong(0), 40);
    expectBuilt(before, {2, 2, 0}, "after writes");

    // A read under a tag context is neither served nor kept.
    before = built();
    {
      SDKTagContextC context;
      EXPECT_EQ(derived.GetLong(0), 40);
    }
    EXPECT_EQ(derived.GetLong(0), 40);
    expectBuilt(before, {1, 1, 0}, "tag context");

    // On the driver thread a plain read answers the driver read, a read with
    // the driver flag the checked one: both are kept, each apart.
    host.driverThread = std::this_thread::get_id();
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(shifted.GetLong(0), 107) << round;
      EXPECT_EQ(shifted.GetLongCheck(0, true), 7) << round;
      EXPECT_EQ(shifted.GetLong(1), 109) << round;
      EXPECT_EQ(shifted.GetLongCheck(1, true), 9) << round;
    }
    host.driverThread = std::thread::id();
  }
  EXPECT_FALSE(SDKReadScopeC::Held());

  // A new scope serves nothing kept under the one before.
  SDKReadScopeC again;
  before = built();
  EXPECT_EQ(derived.GetLong(0), 40);
  expectBuilt(before, {1, 1, 0}, "new scope");
}

// The read of a tag of both windows on the driver thread selects window 1
// for the read and puts the selection back. The values kept before still
// hold afterwards and are served; reads while window 1 is selected answer
// window 1's values, not those kept of the selection before; and a value
// the put-back leaves changed (a side that follows the window, set apart
// from it before) is read anew.
TEST_F(HostedTags, ABothWindowsReadKeepsTheCacheYetReadsWindowOne) {
  // A window whose setter moves the side with it, as a driver's window may.
  struct PaneC : SDKTagLongC {
    using SDKTagLongC::SDKTagLongC;
    void SetLong(int32_t element, int32_t value) override {
      SDKTagLongC::SetLong(element, value);
      if (side) side->SetLong(0, value < 0 ? 1 : 0);
    }
    SDKTagBaseC* side = nullptr;
  };
  // A tag of both windows whose stored value is the window selected as it
  // is read (read through the guarded read, that is through the cache).
  struct EchoC : SDKTagLongC {
    using SDKTagLongC::SDKTagLongC;
    int32_t GetLong(int32_t) override { return pane ? pane->GetLong(0) : -9; }
    SDKTagBaseC* pane = nullptr;
  };
  int builds = 0;
  auto counted = [&builds](SDKTestTagC<SDKTagLongC>* tag) {
    ++builds;
    return new SDKChoiceAnyLongC(tag, 0, 1);
  };
  static constexpr int32_t kPanes[3] = {-1, 0, 1};
  SDKTestTagC<PaneC> pane(host, "Pane", kTestWindow, [](SDKTestTagC<PaneC>* tag) {
    return new SDKChoiceListLongC(3, kPanes, 0, tag->Restrictions());
  });
  SDKTestLongTagC follows(host, "Follows", 6020, counted);
  SDKTestLongTagC kept(host, "Kept", 6021, counted);
  SDKTestTagC<EchoC> echo(host, "Echo", 6022, {}, {{kTestWindow, "Pane"}});
  SDKTestLongTagC pair(host, "Pair", 6023, {}, {{kTestWindow, "Pane"}});
  host.window = &pane;
  for (SDKTagBaseC* tag : std::initializer_list<SDKTagBaseC*>{&pane, &follows, &kept, &echo, &pair}) {
    tag->Initialize();
    host.SetBypassRules(true);
    tag->SetDefault();
    host.SetBypassRules(false);
  }
  pane.side = &follows;
  echo.pane = &pane;
  pane.m_bCacheable = follows.m_bCacheable = kept.m_bCacheable = true;
  pane.SetLong(0, 1);
  pair.SetLong(0, 300);
  pane.SetLong(0, 0);  // both windows; the side follows: 0
  ASSERT_TRUE(pair.IsBothWindows());
  kept.SetLong(0, 7);
  host.driverThread = std::this_thread::get_id();
  host.BeginValueCache();
  auto read = [&](SDKTagBaseC& tag, int32_t want, int wantBuilds) {
    const int before = builds;
    EXPECT_EQ(tag.GetLong(0), want) << tag.GetName();
    EXPECT_EQ(builds - before, wantBuilds) << tag.GetName();
  };
  read(kept, 7, 1);
  read(kept, 7, 0);
  EXPECT_EQ(pane.GetLong(0), 0);  // kept of both windows
  // Window 1's value, and the selection back as it was...
  EXPECT_EQ(pair.GetLong(0), 300);
  EXPECT_EQ(pane.UserGetLong(0), 0);
  EXPECT_EQ(follows.UserGetLong(0), 0);
  // ...so that what was kept is still served.
  read(kept, 7, 0);
  // A read while window 1 is selected sees window 1, not the window kept.
  EXPECT_EQ(pane.GetLong(0), 0);
  EXPECT_EQ(echo.GetLong(0), 1);
  EXPECT_EQ(pane.GetLong(0), 0);
  read(kept, 7, 0);
  // A side set apart from the window: selecting window 1 and back sets it
  // to the window's side, a change the next read sees.
  follows.UserSetLong(0, 1);
  read(follows, 1, 1);
  read(follows, 1, 0);
  EXPECT_EQ(pair.GetLong(0), 300);
  read(follows, 0, 1);
  host.EndValueCache();
  host.driverThread = std::thread::id();
}

}  // namespace
