// The tag model held by a small host of tags instead of a driver: what the
// tags ask their host (the bypass flag, the "Window" tag, the scan side, the
// index tags by name, the value cache) decides their answers. This file uses
// no driver: the tag model does not need one.
#include <gtest/gtest.h>

#include <strings.h>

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

}  // namespace
