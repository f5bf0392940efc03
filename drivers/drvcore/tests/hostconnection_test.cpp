// The host connection stream as drvcore reads it: the device description
// that drvbase writes (its golden file), and the rules of the reader — the
// property overrides of the known devices, numbers, resolutions, traits and
// a stream broken half way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "ownroot.h"
#include "sdklib/propertylist.h"
#include "sdklib/settings.h"
#include "trace.h"

namespace {

// The settings table is one array of the process: every test puts back what
// it changed.
class HostStreamTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    SDKXmlDeviceC::ForgetKnownModels();
    driver_ = std::make_unique<SDK_DRIVERC>();
    driver_->NewDriver();
    SDKPropertyPairC* table = const_cast<SDKPropertyPairC*>(driver_->GetSettingsTable());
    for (const SDKPropertyPairC* p = table; p->id != 0 || p->value != 0; ++p) saved_.push_back(*p);
  }
  void TearDown() override {
    RestoreTable();
    driver_.reset();
    SDKXmlDeviceC::ForgetKnownModels();
    SDKResetSettingsCache();
    OwnRootTest::TearDown();
  }
  void RestoreTable() {
    SDKPropertyPairC* table = const_cast<SDKPropertyPairC*>(driver_->GetSettingsTable());
    for (size_t i = 0; i < saved_.size(); ++i) table[i] = saved_[i];
  }
  SDKPropertyListC Section(int32_t section) { return SDKPropertyListC(driver_->GetSettingsTable(), section); }
  // A stream of one device with the given sdkdef elements.
  void ParseDevice(int32_t id, const std::string& sdkdefs) {
    const std::string xml = "<host><devices><device id=\"" + std::to_string(id) + "\" name=\"Test\">" + sdkdefs +
                            "</device></devices></host>";
    driver_->ParseConnectionStream(xml.c_str());
  }
  std::unique_ptr<SDK_DRIVERC> driver_;
  std::vector<SDKPropertyPairC> saved_;
};

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// drvbase's device description, with the address of its driver object put
// in where the golden file has the placeholder.
std::string GoldenDeviceXml(uintptr_t address) {
  std::string text = ReadFile(DRVBASE_GOLDEN_XML);
  char hex[32];
  std::snprintf(hex, sizeof hex, "0x%08llx", static_cast<unsigned long long>(address));
  const std::string mark = "@ADDRESS@";
  const size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), hex);
  return text;
}

TEST_F(HostStreamTest, DrvbasesDeviceDescriptionIsReadWhole) {
  const std::string xml = GoldenDeviceXml(0x7f00deadbeefull);
  ASSERT_NE(xml.find("<host "), std::string::npos) << DRVBASE_GOLDEN_XML;
  driver_->ParseConnectionStream(xml.c_str());

  EXPECT_STREQ(driver_->m_szSenderSection, "drvbase");
  EXPECT_EQ(driver_->GetStartDriverKey(), static_cast<uintptr_t>(0x7f00deadbeefull));
  EXPECT_STREQ(driver_->m_szConnection, "VARNU T6100 Scanner on None");
  EXPECT_EQ(driver_->m_lScannerIdNumber, 150);
  EXPECT_TRUE(driver_->GetSimulate());
  EXPECT_EQ(driver_->m_BaseModule, "drvbase.yqn=1.5.12512.17001");
  EXPECT_EQ(driver_->m_CoreModule, "drvcore.yqn=1.5.12512.17001");

  // The one device and its seven overrides, applied to section 150.
  ASSERT_EQ(driver_->m_KnownDevices.size(), 1u);
  const auto& device = driver_->m_KnownDevices.at(150);
  EXPECT_EQ(device->name, "VARNU T6100 Scanner");
  ASSERT_EQ(device->sdkdefs.size(), 7u);
  SDKPropertyListC section = Section(150);
  EXPECT_STREQ(section.GetString(12002, ""), "100000001111111111111111000000000000");
  const std::string inquiry = section.GetString(12001, "");
  EXPECT_EQ(inquiry.size(), 140u);
  EXPECT_EQ(inquiry.rfind("060002025B000030", 0), 0u) << inquiry;
  EXPECT_STREQ(section.GetString(3102, ""), "12.00");
  for (int32_t id : {3203, 3200, 3202, 3201}) EXPECT_EQ(section.GetLong(id, -1), 1) << id;

  // The resources: the model list of 197 became the known models.
  EXPECT_EQ(driver_->m_Resources.at(198), "t6100");
  const std::vector<std::string> models = driver_->GetKnownModels();
  ASSERT_FALSE(models.empty());
  EXPECT_EQ(models.front(), "VARNU T6100 Scanner");
  EXPECT_EQ(models.size(), 7u);

  EXPECT_EQ(driver_->m_bSimplifiedUI, 0);
  EXPECT_EQ(driver_->m_bSortingTrait, 1);
  EXPECT_EQ(driver_->m_Resolutions,
            (std::vector<int32_t>{50, 75, 100, 150, 200, 240, 250, 260, 300, 400, 500, 600}));
  EXPECT_EQ(driver_->m_dwTraits, 0u);
}

// The number forms of an sdkdef on section 150's 12000 (36 in the table)
// and 12004 (25000).
TEST_F(HostStreamTest, NumberOverridesCombineWithTheTableValue) {
  struct Case {
    const char* type;
    const char* text;
    int32_t id;
    int32_t expected;
  } cases[] = {
      {"0x40000200", "0x0F", 12000, 36 & 15},     // AND
      {"0x200", "0x0F", 12000, 15},               // set
      {"0x10000200", "5", 12000, 36 ^ 5},         // XOR
      {"0x20000200", "4", 12000, 36 & ~4},        // AND NOT
      {"0x80000200", "0x100", 12000, 36 | 0x100}, // OR
      {"0x202", "0010", 12000, 10},               // decimal with leading zeros
      {"514", "7", 12004, 7},                     // the type in decimal (0x202)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + c.text);
    RestoreTable();
    ParseDevice(150, std::string("<sdkdef id=\"") + std::to_string(c.id) + "\" type=\"" + c.type + "\">" + c.text +
                         "</sdkdef>");
    EXPECT_EQ(Section(150).GetLong(c.id, -1), c.expected);
  }
}

TEST_F(HostStreamTest, OverridesOnlyChangeWhatTheSectionHolds) {
  ParseDevice(150,
              "<sdkdef id=\"4242\" type=\"0x200\">7</sdkdef>"          // absent: no free pair is taken
              "<sdkdef id=\"3102\" type=\"0x402\">11.69</sdkdef>"      // a text
              "<sdkdef id=\"4343\" type=\"0x402\">new</sdkdef>"        // an absent text
              "<sdkdef id=\"12003\" type=\"0x800\"></sdkdef>"          // a number removed
              "<sdkdef id=\"3000\" type=\"0xC00\"></sdkdef>"           // a text removed
              "<sdkdef id=\"12004\" type=\"0x002\">9</sdkdef>");       // neither number nor text
  SDKPropertyListC section = Section(150);
  EXPECT_EQ(section.GetLong(4242, -1), -1);
  EXPECT_STREQ(section.GetString(3102, ""), "11.69");
  EXPECT_STREQ(section.GetString(4343, "absent"), "absent");
  EXPECT_EQ(section.GetLong(12003, -1), -1);
  EXPECT_STREQ(section.GetString(3000, "absent"), "absent");
  EXPECT_EQ(section.GetLong(12004, -1), 25000);
}

// A text the table keeps outlives the driver that read it; every hand-over
// that gives the same text finds the copy kept before.
TEST_F(HostStreamTest, AnOverriddenTextOutlivesTheDriver) {
  ParseDevice(150, "<sdkdef id=\"3102\" type=\"0x402\">8.50</sdkdef>");
  const char* kept = Section(150).GetString(3102, "");
  driver_ = std::make_unique<SDK_DRIVERC>();
  EXPECT_STREQ(Section(150).GetString(3102, ""), "8.50");
  for (int i = 0; i < 3; ++i) {
    driver_ = std::make_unique<SDK_DRIVERC>();
    ParseDevice(150, "<sdkdef id=\"3102\" type=\"0x402\">8.50</sdkdef>");
    EXPECT_EQ(Section(150).GetString(3102, ""), kept) << "one copy of the text, not one per hand-over";
  }
}

TEST_F(HostStreamTest, DevicesBelow150AreReadButNotApplied) {
  ParseDevice(149, "<sdkdef id=\"12000\" type=\"0x200\">15</sdkdef>");
  ASSERT_EQ(driver_->m_KnownDevices.count(149), 1u);
  EXPECT_EQ(driver_->m_KnownDevices.at(149)->sdkdefs.size(), 1u);
  EXPECT_EQ(Section(150).GetLong(12000, -1), 36);
  EXPECT_EQ(Section(149).GetLong(12000, -1), -1);
}

// A device element without an id is not kept; one of a section the table
// lacks (151) is kept and changes nothing.
TEST_F(HostStreamTest, ADeviceWithoutIdIsDropped) {
  driver_->ParseConnectionStream(
      "<host><devices><device name=\"none\"><sdkdef id=\"12000\" type=\"0x200\">1</sdkdef></device>"
      "<device id=\"151\"><sdkdef id=\"12000\" type=\"0x200\">2</sdkdef></device></devices></host>");
  EXPECT_EQ(driver_->m_KnownDevices.size(), 1u);
  EXPECT_EQ(driver_->m_KnownDevices.count(151), 1u);
  EXPECT_EQ(Section(150).GetLong(12000, -1), 36);
}

// The reader may deliver a text in pieces (here around character
// references); an sdkdef's value is all of them, and no element inherits
// the text of another.
TEST_F(HostStreamTest, AnSdkdefTextDeliveredInPiecesIsReadWhole) {
  ParseDevice(150,
              "<sdkdef id=\"12001\" type=\"0x402\">0600&#48;2025B&#x30;00030&amp;5641</sdkdef>"
              "<sdkdef id=\"12002\" type=\"0x402\"></sdkdef>");
  const auto& sdkdefs = driver_->m_KnownDevices.at(150)->sdkdefs;
  ASSERT_EQ(sdkdefs.size(), 2u);
  EXPECT_EQ(sdkdefs[0].text, "060002025B000030&5641");
  EXPECT_EQ(sdkdefs[1].text, "");
  EXPECT_STREQ(Section(150).GetString(12001, ""), "060002025B000030&5641");
  EXPECT_STREQ(Section(150).GetString(12002, "x"), "");
}

TEST_F(HostStreamTest, ResolutionsAreTheNumbersBetweenCommas) {
  struct Case {
    const char* text;
    std::vector<int32_t> list;
  } cases[] = {{"75,150,300", {75, 150, 300}}, {"75,150,", {75, 150}}, {"", {}}, {"200", {200}}};
  for (const Case& c : cases) {
    const std::string xml = std::string("<host><features><feature name=\"resolutions\" supported=\"") + c.text +
                            "\"/></features></host>";
    driver_->m_Resolutions = {1};
    driver_->ParseConnectionStream(xml.c_str());
    EXPECT_EQ(driver_->m_Resolutions, c.list) << c.text;
  }
}

TEST_F(HostStreamTest, NumberAttributesDropLeadingZeros) {
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"0010", 10}, {"0x10", 16}, {"0X1a", 26}, {"", 0}, {"150", 150}};
  for (const Case& c : cases) {
    const std::string xml = std::string("<host scannerid=\"") + c.text + "\"/>";
    driver_->m_lScannerIdNumber = -1;
    driver_->ParseConnectionStream(xml.c_str());
    EXPECT_EQ(driver_->m_lScannerIdNumber, c.value) << c.text;
  }
}

TEST_F(HostStreamTest, FeaturesTraitsAndModules) {
  driver_->m_dwTraits = 0x1;
  driver_->ParseConnectionStream(
      "<host><devices certified=\"true\"/>"
      "<modules><base name=\"drvbase.yqn\" version=\"1.2\"/><core name=\"drvcore.yqn\" version=\"3.4\"/></modules>"
      "<features><feature name=\"simplifiedui\" supported=\"true\"/><feature name=\"sorting\" supported=\"no\"/>"
      "</features>"
      "<traits><trait name=\"digitalstamp_stampcount\">3</trait><trait name=\"supported_qorbnetworking\">2</trait>"
      "<trait name=\"unknown\">1</trait></traits></host>");
  EXPECT_EQ(driver_->m_bCertified, 1);
  EXPECT_EQ(driver_->m_BaseModule, "drvbase.yqn=1.2");
  EXPECT_EQ(driver_->m_CoreModule, "drvcore.yqn=3.4");
  EXPECT_EQ(driver_->m_bSimplifiedUI, 1);
  EXPECT_EQ(driver_->m_bSortingTrait, 0);
  // Bit 0 of each trait's number: 3 sets 0x10000, 2 leaves 0x20000 clear.
  EXPECT_EQ(driver_->m_dwTraits, 0x10001u);

  // Without the features both flags are false.
  driver_->ParseConnectionStream("<host/>");
  EXPECT_EQ(driver_->m_bSimplifiedUI, 0);
  EXPECT_EQ(driver_->m_bSortingTrait, 0);
}

TEST_F(HostStreamTest, AStreamBrokenHalfWayKeepsTheDevicesRead) {
  TraceFile trace;
  driver_->ParseConnectionStream(
      "<host module=\"drvbase\" scannerid=\"150\"><devices>"
      "<device id=\"150\" name=\"VARNU T6100 Scanner\"><sdkdef id=\"12000\" type=\"0x200\">15</sdkdef></device>"
      "<resource id=\"197\" name=\"VARNU T6100 Scanner\"/>"
      "<device id=\"151\"><oops></devices>");
  EXPECT_EQ(trace.count("CHostConnectionHandler returned 0x"), 1u);
  EXPECT_STREQ(driver_->m_szSenderSection, "drvbase");
  EXPECT_EQ(driver_->m_lScannerIdNumber, 150);
  EXPECT_EQ(Section(150).GetLong(12000, -1), 15);
  EXPECT_EQ(driver_->GetKnownModels(), (std::vector<std::string>{"VARNU T6100 Scanner"}));
  EXPECT_EQ(driver_->m_KnownDevices.count(151), 0u);
}

}  // namespace
