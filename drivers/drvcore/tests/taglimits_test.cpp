// The start-up tag limits: "qorb.xml" and "vyxtags.xml" in the "QORB
// Drivers" folder of a test's own root, applied to a driver opened and
// started through VyxMain; the restriction lists of the tags and the choices
// read back through VyxMain show what was applied.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "closeclock.h"
#include "drvcore/driver.h"
#include "drvcore/taglimits.h"
#include "ownroot.h"
#include "qorb/vyx.h"
#include "sdklib/debug.h"
#include "sdklib/handleblock.h"
#include "sdklib/restrict.h"
#include "sdklib/settings.h"
#include "trace.h"
#include "win32/folders.h"

namespace {

constexpr uint16_t kCompression = 259;
constexpr uint16_t kXResolution = 282;
constexpr uint16_t kDither = 1280;

// The values of a restriction list, head first, as "n/d" or as text.
template <class T>
std::vector<std::string> Values(const CNodeList<T>* list) {
  std::vector<std::string> out;
  for (const CNode<T>* node = list ? list->GetHead() : nullptr; node; node = node->next.get()) {
    if constexpr (std::is_same_v<T, SDKRatC>)
      out.push_back(std::to_string(node->value.num) + "/" + std::to_string(node->value.den));
    else
      out.push_back(node->value.GetText());
  }
  return out;
}
using List = std::vector<std::string>;

class TagLimitsTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    SDKWriteSettingString("SDKDebugFilters", "LIMITS", "1");
    SDKDebugFilterC::Load();
    VyxModuleStruct record{nullptr, 0};
    ASSERT_EQ(VyxMain(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record)), 0);
    block_ = reinterpret_cast<VyxHandleBlock*>(record.value);
    ASSERT_NE(block_, nullptr);
    // The hand-over first: the simulated device, where no scanner is wanted.
    Send(VYX_DRV_CORE_MSG, CORE_MSG_DEVICEXML,
         reinterpret_cast<intptr_t>("<host module=\"drvbase\" address=\"0x1000\" "
                                    "connection=\"VARNU T6100 Scanner on None\"/>"));
    ASSERT_EQ(Send(VYX_DRV_SDRIVER), 0);
    driver_ = dynamic_cast<SDK_DRIVERC*>(block_->driver);
    ASSERT_NE(driver_, nullptr);
    driver_->m_ScannerID.SetAscii("VARNU T4100");
    char module[256] = {};
    SDKGetModuleBaseName(module, sizeof module);
    module_ = module;
    char common[1024] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, common, CSIDL_COMMON_APPDATA, TRUE));
    folder_ = std::string(common) + "/QORB Drivers";
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override {
    if (block_) {
      CloseClock clock;  // the close's waits pass at once
      Send(VYX_DRV_EDRIVER);
    }
    SDKWriteSettingString("SDKDebugFilters", "LIMITS", "0");
    SDKDebugFilterC::Load();
    OwnRootTest::TearDown();
  }
  int32_t Send(uint32_t message, intptr_t lParam1 = 0, intptr_t lParam2 = 0) {
    return VyxMain(block_, message, lParam1, lParam2);
  }
  void Put(const char* name, const std::string& text) { std::ofstream(folder_ + "/" + name) << text; }
  // A tag store naming Compression (with the values "none" and "jpeg"),
  // XResolution and Dither.
  void PutTagStore() {
    Put("vyxtags.xml",
        "<?xml version=\"1.0\"?>\n<oxlqorbtagstore><tags>\n"
        " <tag name=\"Compression\"><id>259</id><tagvalues>\n"
        "  <tagvalue name=\"none\"><value>1</value></tagvalue>\n"
        "  <tagvalue name=\"jpeg\"><value>7</value></tagvalue>\n"
        " </tagvalues></tag>\n"
        " <tag name=\"XResolution\"><id>282</id></tag>\n"
        " <tag name=\"Dither\"><id>1280</id></tag>\n"
        "</tags></oxlqorbtagstore>\n");
  }
  // "qorb.xml" from driver elements.
  void PutLimits(const std::string& drivers) { Put("qorb.xml", "<?xml version=\"1.0\"?>\n<qorb>\n" + drivers + "</qorb>\n"); }
  static std::string Driver(const std::string& name, const std::string& models) {
    return " <driver name=\"" + name + "\">\n" + models + " </driver>\n";
  }
  static std::string Model(const std::string& name, const std::string& limits) {
    return "  <model name=\"" + name + "\"><choicelimit>\n" + limits + "  </choicelimit></model>\n";
  }
  static std::string Limit(const std::string& function, const std::string& tag, const char* value = nullptr) {
    std::string s = "   <limit function=\"" + function + "\" tag=\"" + tag + "\"";
    if (value) s += std::string(" value=\"") + value + "\"";
    return s + "/>\n";
  }
  SDKTagBaseC* Tag(uint16_t number) { return driver_->FindTag(number); }
  List Disabled(uint16_t number) { return ValuesOf(number, true); }
  List Limited(uint16_t number) { return ValuesOf(number, false); }
  List ValuesOf(uint16_t number, bool disabled) {
    SDKTagBaseC* tag = Tag(number);
    if (auto* t = dynamic_cast<SDKTagAsciiC*>(tag)) {
      auto* r = dynamic_cast<SDKAsciiRestrictionsC*>(t->Restrictions());
      return r ? Values(disabled ? r->GetExcluded() : r->GetIncluded()) : List{};
    }
    CBaseChoiceManager* holder = nullptr;
    if (auto* t = dynamic_cast<SDKTagLongC*>(tag)) holder = t->Restrictions();
    if (auto* t = dynamic_cast<SDKTagRatC*>(tag)) holder = t->Restrictions();
    auto* r = dynamic_cast<SDKRatRestrictionsC*>(holder);
    return r ? Values(disabled ? r->GetExcluded() : r->GetIncluded()) : List{};
  }
  uint16_t ChoiceCount(uint16_t tag) {
    uint16_t count = 0;
    EXPECT_EQ(Send(VYX_CHOICE_GET_COUNT, VyxTagParam(tag, 0), reinterpret_cast<intptr_t>(&count)), 0);
    return count;
  }
  int32_t ChoiceLong(uint16_t tag, uint16_t position) {
    int32_t value = 0;
    EXPECT_EQ(Send(VYX_CHOICE_GET_LONG, VyxTagParam(tag, position), reinterpret_cast<intptr_t>(&value)), 0);
    return value;
  }

  VyxHandleBlock* block_ = nullptr;
  SDK_DRIVERC* driver_ = nullptr;
  std::string module_;
  std::string folder_;
};

// The general limits apply first: the driver's own set removes one of them
// again and the model's set adds its own; the other drivers' and models'
// sets, a second "choicelimit" of a model, a second matching model and a
// named model under driver "any" are not read.
TEST_F(TagLimitsTest, GeneralFirstThenDriverThenModel) {
  PutTagStore();
  const std::string add = "MODIFY_CHOICE_ADD_DISABLE_VALUE";
  PutLimits(Driver("other", Model("any", Limit(add, "Compression", "99"))) +
            Driver("any", Model("VARNU T4100", Limit(add, "Compression", "98")) +
                              Model("any", Limit(add, "Compression", "1") + Limit(add, "Compression", "2"))) +
            Driver(module_, Model("any", Limit("MODIFY_CHOICE_REMOVE_DISABLE_VALUE", "Compression", "1")) +
                                Model("VARNU T4100", Limit(add, "Compression", "3")) +
                                Model("VARNU T4100", Limit(add, "Compression", "97")) +
                                Model("other", Limit(add, "Compression", "96"))));
  // A second choicelimit under the same model is not read.
  std::string text;
  {
    std::ifstream in(folder_ + "/qorb.xml");
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  const std::string first = "<limit function=\"" + add + "\" tag=\"Compression\" value=\"3\"/>\n  </choicelimit>";
  const size_t at = text.find(first);
  ASSERT_NE(at, std::string::npos);
  text.insert(at + first.size(), "<choicelimit>" + Limit(add, "Compression", "95") + "</choicelimit>");
  Put("qorb.xml", text);

  TraceFile trace;
  driver_->ProcessStartupXML();
  EXPECT_EQ(Disabled(kCompression), (List{"3/1", "2/1"})) << trace.text();
  EXPECT_EQ(trace.count("xpath: //qorb/driver[@name='any']/model[@name='any']/choicelimit"), 1u);
  EXPECT_EQ(trace.count("xpath: //qorb/driver[@name='" + module_ + "']/model[@name='VARNU T4100']/choicelimit"), 1u);
  EXPECT_GE(trace.count("node: "), 3u) << trace.text();
}

// A limit nested deeper, attributes in any order, a limit without a usable
// tag, a tag name the store does not know and a function that is no
// operation.
TEST_F(TagLimitsTest, HowLimitsAreWritten) {
  PutTagStore();
  PutLimits(Driver("any", Model("any",
                                "<group><limit value=\"4\" tag=\"Compression\" "
                                "function=\"MODIFY_CHOICE_ADD_DISABLE_VALUE\"/></group>\n" +
                                    Limit("MODIFY_CHOICE_ADD_LIMIT_VALUE", "Compression", "5") +
                                    "<limit function=\"MODIFY_CHOICE_ADD_DISABLE_VALUE\" value=\"6\"/>\n" +
                                    Limit("MODIFY_CHOICE_ADD_DISABLE_VALUE", "NoSuchTag", "7") +
                                    Limit("MODIFY_CHOICE_ADD_SOMETHING", "Compression", "8") +
                                    Limit("modify_choice_add_disable_value", "Compression", "9"))));
  driver_->ProcessStartupXML();
  EXPECT_EQ(Disabled(kCompression), (List{"4/1"}));
  EXPECT_EQ(Limited(kCompression), (List{"5/1"}));
}

// The values by tag type: longs by the store's value names or as numbers in
// base 0, rationals as numerator and denominator, texts as they are; the
// operations that empty a list need no value.
TEST_F(TagLimitsTest, ValuesByTagType) {
  PutTagStore();
  const std::string add = "MODIFY_CHOICE_ADD_DISABLE_VALUE", limit = "MODIFY_CHOICE_ADD_LIMIT_VALUE";
  PutLimits(Driver(
      "any", Model("any", Limit(add, "Compression", "0x10") + Limit(add, "Compression", "010") +
                              Limit(add, "Compression", "jpeg") + Limit(add, "Compression", "fast") +
                              Limit(limit, "Compression", "none") + Limit(add, "XResolution", "300/0") +
                              Limit(add, "XResolution", "3.5") + Limit(add, "XResolution", "2000000/3000000") +
                              Limit(limit, "XResolution", "200") + Limit(add, "Dither", "Bayer 8x8") +
                              Limit(limit, "Dither", "None"))));
  driver_->ProcessStartupXML();
  EXPECT_EQ(Disabled(kCompression), (List{"0/1", "7/1", "8/1", "16/1"}));
  EXPECT_EQ(Limited(kCompression), (List{"1/1"}));
  EXPECT_EQ(Disabled(kXResolution), (List{"2/3", "3/1", "300/1"}));
  EXPECT_EQ(Limited(kXResolution), (List{"200/1"}));
  EXPECT_EQ(Disabled(kDither), (List{"Bayer 8x8"}));
  EXPECT_EQ(Limited(kDither), (List{"None"}));

  // Operations 3 and 6 empty the lists without a value; removals take
  // single values.
  PutLimits(Driver(module_, Model("any", Limit("MODIFY_CHOICE_REMOVE_ALL_DISABLE_VALUES", "Compression") +
                                             Limit("MODIFY_CHOICE_REMOVE_ALL_LIMIT_VALUES", "XResolution") +
                                             Limit("MODIFY_CHOICE_REMOVE_LIMIT_VALUE", "Compression", "none") +
                                             Limit("MODIFY_CHOICE_REMOVE_DISABLE_VALUE", "Dither", "Bayer 8x8"))));
  driver_->ProcessStartupXML();
  EXPECT_EQ(Disabled(kCompression), List{});
  EXPECT_EQ(Limited(kCompression), List{});
  EXPECT_EQ(Limited(kXResolution), List{});
  EXPECT_EQ(Disabled(kXResolution), (List{"2/3", "3/1", "300/1"})) << "not touched";
  EXPECT_EQ(Disabled(kDither), List{});
}

// Without a tag store, tags and long values are numbers.
TEST_F(TagLimitsTest, NumbersWithoutATagStore) {
  Put("vyxtags.xml", "<not a tag store");
  PutLimits(Driver("any", Model("any", Limit("MODIFY_CHOICE_ADD_DISABLE_VALUE", "259", "jpeg") +
                                           Limit("MODIFY_CHOICE_ADD_DISABLE_VALUE", "0x103", "0x11") +
                                           Limit("MODIFY_CHOICE_ADD_DISABLE_VALUE", "Compression", "12"))));
  TraceFile trace;
  driver_->ProcessStartupXML();
  EXPECT_EQ(Disabled(kCompression), (List{"17/1", "0/1"})) << trace.text();
  char line[128];
  std::snprintf(line, sizeof line, "pTagManager(0x%p), pParser(0x0x", static_cast<void*>(nullptr));
  EXPECT_EQ(trace.count(line), 1u) << "no tag store, but a parser" << trace.text();
  EXPECT_EQ(trace.count("HxTools.DLL is not loaded."), 0u);
}

TEST_F(TagLimitsTest, NoLimitsFile) {
  PutTagStore();
  TraceFile trace;
  driver_->ProcessStartupXML();
  char none[32];
  std::snprintf(none, sizeof none, "0x%p", static_cast<void*>(nullptr));
  const std::string text = trace.text();
  EXPECT_EQ(trace.count(std::string("pXPath(") + none + ")"), 1u) << text;
  EXPECT_EQ(trace.count(std::string("pTagManager(") + none + ")"), 0u) << "the tag store was made";
  EXPECT_EQ(trace.count(std::string("pParser(") + none + ")"), 0u) << "and the parser";
  EXPECT_EQ(trace.count("HxTools.DLL is not loaded."), 1u);
  EXPECT_EQ(trace.count("xpath: "), 0u);
}

TEST_F(TagLimitsTest, WithoutTheToolsLibraryNothingHappens) {
  PutTagStore();
  PutLimits(Driver("any", Model("any", Limit("MODIFY_CHOICE_ADD_DISABLE_VALUE", "Compression", "1"))));
  driver_->m_pUtilkit.reset();
  TraceFile trace;
  driver_->ProcessStartupXML();
  EXPECT_EQ(trace.count("pTagManager"), 0u);
  EXPECT_EQ(Disabled(kCompression), List{});
}

// What the application sees: a disabled choice leaves the choice list, and a
// limit list keeps only its values.
TEST_F(TagLimitsTest, RestrictedChoicesThroughVyxMain) {
  PutTagStore();
  const uint16_t count = ChoiceCount(kCompression);
  ASSERT_GE(count, 2) << "Compression offers several choices";
  const int32_t first = ChoiceLong(kCompression, 0), second = ChoiceLong(kCompression, 1);
  PutLimits(Driver("any", Model("any", Limit("MODIFY_CHOICE_ADD_DISABLE_VALUE", "Compression",
                                             std::to_string(first).c_str()))));
  driver_->ProcessStartupXML();
  EXPECT_EQ(ChoiceCount(kCompression), count - 1);
  EXPECT_EQ(ChoiceLong(kCompression, 0), second);

  // A limit list keeps its values only; the disabled first stays out.
  PutLimits(Driver(module_, Model("VARNU T4100",
                                  Limit("MODIFY_CHOICE_ADD_LIMIT_VALUE", "Compression", std::to_string(first).c_str()) +
                                      Limit("MODIFY_CHOICE_ADD_LIMIT_VALUE", "Compression",
                                            std::to_string(second).c_str()))));
  driver_->ProcessStartupXML();
  EXPECT_EQ(ChoiceCount(kCompression), 1);
  EXPECT_EQ(ChoiceLong(kCompression, 0), second);
}

// The handler alone: names compare exactly; without a tag store a tag is a
// number in base 0 and a text without digits or out of range drops the
// limit; elements other than "limit" take no attributes.
TEST(ChoiceLimitHandler, TagsWithoutAStore) {
  EXPECT_EQ(CChoiceLimitHandler::NameToId("choicelimit"), 0);
  EXPECT_EQ(CChoiceLimitHandler::NameToId("MODIFY_CHOICE_REMOVE_ALL_LIMIT_VALUES"), 8);
  EXPECT_EQ(CChoiceLimitHandler::NameToId("value"), 10);
  EXPECT_EQ(CChoiceLimitHandler::NameToId("Limit"), -1);
  CChoiceLimitHandler handler(nullptr);
  EXPECT_STREQ(handler.GetName(), "CChoiceLimitHandler");
  struct Case {
    const char* tag;
    int32_t number;  // 0: dropped
  } cases[] = {{"0x10", 16}, {"  12", 12}, {"010", 8}, {"-5", -5}, {"7abc", 7},
               {"abc", 0},   {"", 0},      {"0", 0},   {"99999999999", 0}};
  for (const Case& c : cases) {
    handler.StartElement("limit");
    handler.Attribute("function", "MODIFY_CHOICE_REMOVE_LIMIT_VALUE");
    handler.Attribute("tag", c.tag);
    handler.Attribute("value", "v");
    handler.EndElement("limit");
  }
  // A "tag" on another element is not read.
  handler.StartElement("choicelimit");
  handler.Attribute("tag", "33");
  handler.EndElement("choicelimit");
  std::vector<int32_t> numbers;
  for (const auto& limit : handler.Limits()) {
    numbers.push_back(limit->tag);
    EXPECT_EQ(limit->operation, 5);
    EXPECT_EQ(limit->value, "v");
  }
  EXPECT_EQ(numbers, (std::vector<int32_t>{16, 12, 8, -5, 7}));
}

}  // namespace
