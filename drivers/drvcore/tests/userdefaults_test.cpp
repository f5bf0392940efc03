// The user defaults: "userdefaults.xml" in the work folder of a driver of
// this process, translated into "defaults.ini" of a temporary folder of the
// test's own (compared byte for byte) and restored from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "handover.h"
#include "drvcore/driver.h"
#include "drvcore/userdefaults.h"
#include "ownroot.h"
#include "sdklib/driverbase.h"
#include "sdklib/settings.h"
#include "trace.h"
#include "win32/file.h"

namespace {

class UserDefaultsTest : public OwnRootTest {
 protected:
  void SetUp() override {
    OwnRootTest::SetUp();
    SDKResetSettingsCache();
    driver_.reset(dynamic_cast<SDK_DRIVERC*>(CreateDriverObject()));
    driver_->NewDriver();
    // Front and back windows (the tags keep a value per side).
    driver_->m_dwFeederFlags |= 0x80;
    HandOver(*driver_);
    driver_->StartDriver();
    driver_->SetFolderName("drvcore");
    driver_->m_ScannerID.SetAscii("VARNU T4100");
    char module[256] = {};
    SDKGetModuleBaseName(module, sizeof module);
    section_ = std::string(module) + "-VARNU T4100";
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof temp, temp);
    ini_ = (std::filesystem::path(temp) / "defaults.ini").string();
    // The front bitonal, the back RGB colour. (The driver's Window choices
    // offer one window per side: windows 2 and -2 share the values of 1
    // and -1.)
    SetFormats({{1, 1, 1}, {-1, 3, 8}});
  }
  struct Format {
    int32_t window, samples, bits;
  };
  void SetFormats(std::initializer_list<Format> formats) {
    const int32_t saved = driver_->m_Window.GetLong(0);
    for (const Format& f : formats) {
      driver_->m_Window.SetLong(0, f.window);
      driver_->m_SamplesPerPixel.SetLong(0, f.samples);
      driver_->m_BitsPerSample.SetLong(0, f.bits);
      ASSERT_EQ(driver_->m_SamplesPerPixel.GetLong(0) * driver_->m_BitsPerSample.GetLong(0), f.samples * f.bits);
    }
    driver_->m_Window.SetLong(0, saved);
  }
  void Put(const std::string& xml) {
    std::ofstream(std::filesystem::path(driver_->GetWorkFolder()) / "userdefaults.xml") << xml;
  }
  // "userdefaults.xml" with one matching driver block.
  void PutBlock(const std::string& inner) {
    Put("<?xml version=\"1.0\"?>\n<qorb>\n<driver name=\"" + section_ + "\">\n" + inner + "</driver>\n</qorb>\n");
  }
  std::string Ini() const {
    std::ifstream in(ini_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string Head() const { return "[" + section_ + "]\r\n"; }
  // A tag's value at a window.
  int32_t Window(SDKTagBaseC& tag, int32_t window) {
    const int32_t saved = driver_->m_Window.GetLong(0);
    driver_->m_Window.SetLong(0, window);
    const int32_t value = tag.GetLong(0);
    driver_->m_Window.SetLong(0, saved);
    return value;
  }

  std::unique_ptr<SDK_DRIVERC> driver_;
  std::string section_;
  std::string ini_;
};

// The three line forms, the sides and streams of the element that carries
// the value, non-matching blocks and what stands in "qorb" before them.
TEST_F(UserDefaultsTest, LinesByTheShapeOfTheTag) {
  const int32_t sub = driver_->m_XPosition.GetIndexFirst(1);
  Put("<?xml version=\"1.0\"?>\n<qorb>\n"
      " <JamAction value=\"2\"/>\n"
      " <driver name=\"other-VARNU T4100\"><userdefaults><JamAction value=\"9\"/></userdefaults></driver>\n"
      " <driver name=\"" + section_ + "\"><userdefaults>\n"
      "  <JamAction value=\"1\"/>\n"
      "  <Brightness><value>5</value></Brightness>\n"
      "  <Brightness side=\"front\" stream=\"color\"><value>6</value></Brightness>\n"
      "  <Brightness><value side=\"back\">7</value></Brightness>\n"
      "  <Brightness><value side=\"front\" stream=\"color\">8</value></Brightness>\n"
      "  <Brightness><value side=\"back\" stream=\"color\">18</value></Brightness>\n"
      "  <Brightness><value stream=\"bitonal\">9</value></Brightness>\n"
      "  <Brightness side=\"back\" value=\"3\"/>\n"
      "  <XPosition><value side=\"front\">10</value></XPosition>\n"
      "  <BarcodeEnabled><value side=\"back\">1</value></BarcodeEnabled>\n"
      "  <BarcodeEnabled value=\"0\"/>\n"
      "  <NoSuchTag value=\"3\"/>\n"
      " </userdefaults></driver>\n"
      "</qorb>\n");
  TraceFile trace;
  ASSERT_TRUE(driver_->LoadUserDefaults(0));
  const std::string s = "(" + std::to_string(sub) + ")";
  EXPECT_EQ(Ini(), Head() +
                       "JamAction=2\r\n"
                       "JamAction=1\r\n"
                       "Brightness(2)=5\r\nBrightness(1)=5\r\nBrightness(0)=5\r\nBrightness(-1)=5\r\nBrightness(-2)=5\r\n"
                       "Brightness(2)=6\r\nBrightness(1)=6\r\nBrightness(0)=6\r\nBrightness(-1)=6\r\nBrightness(-2)=6\r\n"
                       "Brightness(-1)=7\r\nBrightness(-2)=7\r\n"
                       // The second images of each side are of the other kind.
                       "Brightness(2)=8\r\n"
                       "Brightness(-1)=18\r\n"
                       "Brightness(1)=9\r\nBrightness(-2)=9\r\n"
                       "Brightness(-1)=3\r\nBrightness(-2)=3\r\n"
                       "XPosition(1)" + s + "=10\r\nXPosition(2)" + s + "=10\r\n"
                       "BarcodeEnabled(1)=1\r\n"
                       "BarcodeEnabled(0)=0\r\nBarcodeEnabled(1)=0\r\n");
  EXPECT_EQ(trace.count("unknown element <NoSuchTag>"), 1u);
}

TEST_F(UserDefaultsTest, ABlockOfAnotherNameChangesNothing) {
  std::string lower = section_;
  lower.replace(lower.find("VARNU"), 5, "varnu");
  Put("<qorb><driver name=\"" + section_ + "x\"><userdefaults><JamAction value=\"1\"/></userdefaults>"
      "<bootonly>true</bootonly></driver>"
      "<driver name=\"" + lower + "\"><userdefaults><JamAction value=\"2\"/></userdefaults></driver></qorb>");
  ASSERT_TRUE(driver_->LoadUserDefaults(0));
  EXPECT_EQ(Ini(), Head());
  EXPECT_EQ(driver_->m_bBootOnly, 0);
}

// A "streams" element reassigns the windows of a side in the order of its
// "stream" elements (a third is ignored) and writes the formats of the
// stream table; values by stream kind then go to the new windows.
TEST_F(UserDefaultsTest, StreamsReassignTheWindows) {
  PutBlock(
      "<streams>\n"
      " <front><stream name=\"color\">rgb</stream><stream name=\"bitonal\">bw</stream>"
      "<stream name=\"color\">gray</stream></front>\n"
      " <back><stream name=\"color\">gray</stream><stream>bw</stream></back>\n"
      "</streams>\n"
      "<userdefaults><Brightness><value side=\"front\" stream=\"color\">4</value></Brightness>"
      "<Brightness><value stream=\"bitonal\">5</value></Brightness></userdefaults>\n");
  ASSERT_TRUE(driver_->LoadUserDefaults(0));
  EXPECT_EQ(Ini(), Head() +
                       "SamplesPerPixel(2)=1\r\nSamplesPerPixel(1)=3\r\nSamplesPerPixel(-2)=1\r\nSamplesPerPixel(-1)=1\r\n"
                       "BitsPerSample(2)=1\r\nBitsPerSample(1)=8\r\nBitsPerSample(-2)=1\r\nBitsPerSample(-1)=8\r\n"
                       "Brightness(1)=4\r\n"
                       "Brightness(2)=5\r\nBrightness(-2)=5\r\n");
}

// Formats multiplying to 1, 8 and 24 classify as bitonal, grey and RGB; the
// first window of a kind and side keeps the key, so a value for that kind
// goes to it, and a kind no window of that side has goes to window 0.
TEST_F(UserDefaultsTest, TheStreamTableOfTheFormats) {
  CDefaultTagsHandler handler(driver_.get(), 0);
  // Windows 2 and -2 hold images of the other kind than 1 and -1.
  EXPECT_EQ(handler.StreamTable(), (std::map<uint16_t, int32_t>{{19 << 8 | 12, 1 * 65536 | 20},
                                                                {18 << 8 | 14, -1 * 65536 | 21},
                                                                {18 << 8 | 12, 2 * 65536 | 22},
                                                                {19 << 8 | 14, -2 * 65536 | 20}}));
  SetFormats({{1, 1, 8}, {-1, 1, 1}});
  CDefaultTagsHandler other(driver_.get(), 0);
  EXPECT_EQ(other.StreamTable(), (std::map<uint16_t, int32_t>{{18 << 8 | 12, 1 * 65536 | 22},
                                                              {19 << 8 | 14, -1 * 65536 | 20},
                                                              {19 << 8 | 12, 2 * 65536 | 20},
                                                              {18 << 8 | 14, -2 * 65536 | 22}}));
  EXPECT_EQ(other.StreamWindow(18 << 8 | 12), 1);
  EXPECT_EQ(other.StreamWindow(19 << 8 | 14), -1);
  EXPECT_EQ(other.StreamWindow(19 << 8 | 12), 2);

  PutBlock("<userdefaults><Brightness><value side=\"front\" stream=\"color\">6</value></Brightness>"
           "<Brightness><value side=\"front\" stream=\"bitonal\">7</value></Brightness></userdefaults>");
  ASSERT_TRUE(driver_->LoadUserDefaults(0));
  EXPECT_EQ(Ini(), Head() + "Brightness(1)=6\r\nBrightness(2)=7\r\n");
}

TEST_F(UserDefaultsTest, BootOnlyFlag) {
  struct Case {
    const char* text;
    uint8_t flag;
  } cases[] = {{"true", 1}, {"false", 0}, {"TRUE", 0}, {"true", 1}, {"yes", 0}};
  for (const Case& c : cases) {
    PutBlock(std::string("<bootonly>") + c.text + "</bootonly>\n");
    ASSERT_TRUE(driver_->LoadUserDefaults(0)) << c.text;
    EXPECT_EQ(driver_->m_bBootOnly, c.flag) << c.text;
  }
}

// The saved tags take the values of "defaults.ini" through the kit's
// restore.
TEST_F(UserDefaultsTest, TagsRestoredFromTheFile) {
  // A scanner with both jam responses: JamAction offers 0 and 1.
  driver_->SetCapability(SDKCap::kPaperJamEndOfJob, true);
  driver_->SetCapability(SDKCap::kPaperJamStopFeeder, true);
  const int32_t jam = driver_->m_JamAction.GetValue();
  ASSERT_EQ(Window(driver_->m_AutoRotation, 1), 0);
  ASSERT_EQ(Window(driver_->m_AutoRotation, -1), 0);
  PutBlock("<userdefaults><JamAction value=\"" + std::to_string(jam == 1 ? 0 : 1) +
           "\"/><AutoRotation><value side=\"front\">1</value></AutoRotation></userdefaults>");
  ASSERT_TRUE(driver_->LoadUserDefaults(0));
  driver_->RestoreDefaultsIni();
  EXPECT_EQ(driver_->m_JamAction.GetValue(), jam == 1 ? 0 : 1) << Ini();
  EXPECT_EQ(Window(driver_->m_AutoRotation, 1), 1) << Ini();
  EXPECT_EQ(Window(driver_->m_AutoRotation, -1), 0) << "the back is not named";
}

TEST_F(UserDefaultsTest, NoFileOrABrokenFile) {
  EXPECT_FALSE(driver_->LoadUserDefaults(0));
  EXPECT_FALSE(std::filesystem::exists(ini_));
  PutBlock("<userdefaults><JamAction value=\"1\"/>");
  TraceFile trace;
  EXPECT_FALSE(driver_->LoadUserDefaults(0));
  EXPECT_EQ(trace.count("XML parser Failed: 0x"), 1u) << trace.text();
}

// A "defaults.ini" that cannot be made (here an old read-only one with other
// defaults) answers false, so the callers restore nothing from the old one.
TEST_F(UserDefaultsTest, AFileThatCannotBeMadeIsNotRestored) {
  const int32_t jam = driver_->m_JamAction.GetValue();
  const int32_t other = jam == 1 ? 2 : 1;
  std::ofstream(ini_, std::ios::binary) << Head() << "JamAction=" << other << "\r\n";
  ASSERT_TRUE(SetFileAttributesA(ini_.c_str(), FILE_ATTRIBUTE_READONLY));
  PutBlock("<userdefaults><Brightness><value>12</value></Brightness></userdefaults>");
  TraceFile trace;
  EXPECT_FALSE(driver_->LoadUserDefaults(0));
  EXPECT_EQ(trace.count("Creating UserDefaults failed with 5:"), 1u) << trace.text();
  EXPECT_EQ(trace.count("UserDefaults File does not exist."), 1u);
  // What the start-up and the resets do with the answer.
  if (driver_->LoadUserDefaults(0)) driver_->RestoreDefaultsIni();
  EXPECT_EQ(driver_->m_JamAction.GetValue(), jam) << "the old file's value was not restored";
  SetFileAttributesA(ini_.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The name table compares exactly.
TEST(DefaultTagsHandler, NameTable) {
  EXPECT_EQ(CDefaultTagsHandler::NameToId("qorb"), 0);
  EXPECT_EQ(CDefaultTagsHandler::NameToId("back"), 14);
  EXPECT_EQ(CDefaultTagsHandler::NameToId("gray"), 22);
  EXPECT_EQ(CDefaultTagsHandler::NameToId("Qorb"), -1);
  EXPECT_EQ(CDefaultTagsHandler::NameToId("color"), 18);
}

}  // namespace
