// The driver settings file: reading, the pages attribute, writing anew and
// writing into a file that holds more than this driver's switches.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "ownroot.h"
#include "sdkxml/configsettings.h"

namespace {

// Writes settings files as raw text, reads them into a ConfigSettings record, and checks both the
// record and the bytes the writer leaves. Put and Get work on one file below root_, so a test can
// set up any content and see the exact result. Read starts from the read defaults and lets the
// file change them; Record starts from zeros with only the driver name set, as input for the
// writer. Because the two starting points differ, a switch missing from the file reads differently
// from one written as false.
class ConfigSettingsTest : public OwnRootTest {
 protected:
  std::string Path() const { return root_ + "/configsettings.xml"; }
  // Binary mode keeps "\n" and "\r\n" as given. The temporary stream closes at the end of the
  // statement, so the text is on disk before a reader opens the file.
  void Put(const std::string& text) const { std::ofstream(Path(), std::ios::binary) << text; }
  std::string Get() const {
    std::ifstream in(Path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  ConfigSettings Read() const {
    ConfigSettings settings;
    // The defaults have to be set before reading, because a missing file or element leaves its
    // field as it was.
    ResetConfigSettingsForRead(settings);
    ConfigSettingsReader().Read(settings, Path().c_str());
    return settings;
  }
  static ConfigSettings Record() {
    ConfigSettings settings;
    // Sets every switch to 0, also presets, driverevents and usedem, which read as 1 by default; a
    // test turns on what it needs.
    std::memset(&settings, 0, sizeof settings);
    std::strcpy(settings.driver, "drvcore");
    return settings;
  }
};

std::string Settings(const std::string& inner, const char* driver = "drvcore") {
  return std::string("<config><settings driver=\"") + driver + "\">" + inner + "</settings></config>";
}

TEST_F(ConfigSettingsTest, TheReadDefaultsWithoutAFile) {
  const ConfigSettings s = Read();
  EXPECT_EQ(s.driver[0], 0);
  EXPECT_EQ(s.presets, 1);
  EXPECT_EQ(s.driverevents, 1);
  EXPECT_EQ(s.usedem, 1);
  EXPECT_EQ(s.setmanyblock, 0);
  EXPECT_EQ(s.logging, 0);
  // 0 means that no pages attribute was read, which differs from 7, the value for all pages.
  EXPECT_EQ(s.pages, 0u);
}

TEST_F(ConfigSettingsTest, SwitchesReadOnlyTheExactTextTrue) {
  struct Case {
    const char* text;
    // A member pointer lets one table check a different field in each row.
    uint8_t ConfigSettings::*field;
    uint8_t expected;
  };
  // Switches that default to 1 are tested with "false", since "true" would pass even if the
  // element were ignored. The showlog rows make sure that an empty element does not take over the
  // "true" read just before it. Case matters for "true" but not for "Basic".
  const Case cases[] = {
      {"<logging>true</logging>", &ConfigSettings::logging, 1},
      {"<logging>True</logging>", &ConfigSettings::logging, 0},
      {"<logging>true </logging>", &ConfigSettings::logging, 0},
      {"<logging>   true</logging>", &ConfigSettings::logging, 1},  // leading blanks removed
      {"<showlog>true</showlog><logging/>", &ConfigSettings::logging, 0},  // empty: false, not the text before
      {"<showlog>true</showlog><logging>  </logging>", &ConfigSettings::logging, 0},
      {"<driverevents>false</driverevents>", &ConfigSettings::driverevents, 0},
      {"<usedem>false</usedem>", &ConfigSettings::usedem, 0},
      {"<logmagetoapp>true</logmagetoapp>", &ConfigSettings::logimagetoapp, 1},
      {"<logimagetoapp>true</logimagetoapp>", &ConfigSettings::logimagetoapp, 0},  // not the file's name
      {"<logimagefromscanner>true</logimagefromscanner>", &ConfigSettings::logimagefromscanner, 1},
      {"<poweroff>true</poweroff>", &ConfigSettings::poweroff, 1},
      {"<fullreport>true</fullreport>", &ConfigSettings::fullreport, 1},
      {"<setmanyblock>true</setmanyblock>", &ConfigSettings::setmanyblock, 1},
      {"<rollup>true</rollup>", &ConfigSettings::rollup, 1},
      {"<properties>BASIC</properties>", &ConfigSettings::basic, 1},
      {"<properties>Basic</properties>", &ConfigSettings::basic, 1},
      {"<properties>Advanced</properties>", &ConfigSettings::basic, 0},
      {"<Logging>true</Logging>", &ConfigSettings::logging, 0},  // names are exact
      {"<other><logging>true</logging></other>", &ConfigSettings::logging, 1},  // nested: read all the same
  };
  for (const Case& c : cases) {
    Put(Settings(c.text));
    // Each Read builds a new record, so no value carries over from the row before.
    EXPECT_EQ(Read().*c.field, c.expected) << c.text;
  }
  // The reader goes by the element's name alone and does not ask for a parent.
  Put("<config><logging>true</logging></config>");
  EXPECT_EQ(Read().logging, 1) << "outside settings";
  Put("<logging>true</logging>");
  EXPECT_EQ(Read().logging, 1) << "as the document element";
}

// The driver attribute does not filter: both elements fill the same record in file order. The
// second turns logging off again but says nothing about rollup, which keeps its 1.
TEST_F(ConfigSettingsTest, EverySettingsElementIsReadTheLaterWins) {
  Put("<config><settings driver=\"drvcore\"><logging>true</logging><rollup>true</rollup></settings>"
      "<settings driver=\"drvbase\"><logging>false</logging></settings></config>");
  const ConfigSettings s = Read();
  EXPECT_EQ(s.logging, 0);
  EXPECT_EQ(s.rollup, 1);
}

// The words add up as bits: image 1, device 2, stamp 4, so "image , stamp" gives 5. An empty value
// or an unknown word, "Image" included, gives all 7, while "config" alone gives 0. Blanks and tabs
// around a word and empty items after a comma do not count.
TEST_F(ConfigSettingsTest, ThePagesAttribute) {
  const std::pair<const char*, uint32_t> cases[] = {
      {"", 7},        {"image , stamp", 5}, {" image\t,\tstamp ", 5}, {"image,,", 1}, {"image,nonsense", 7},
      {"config", 0},  {"all", 7},           {"device", 2},            {"stamp,all", 7}, {"image,device,stamp", 7},
      {"Image", 7},
  };
  for (const auto& [value, pages] : cases) {
    Put(Settings(std::string("<presets pages=\"") + value + "\">true</presets>"));
    EXPECT_EQ(Read().pages, pages) << '"' << value << '"';
  }
  Put(Settings("<rollup pages=\"image\">true</rollup>"));
  EXPECT_EQ(Read().pages, 0u) << "only on presets";
  Put(Settings("<presets>true</presets>"));
  EXPECT_EQ(Read().pages, 0u) << "no attribute, no pages";
}

TEST_F(ConfigSettingsTest, ANewFileByteForByte) {
  ConfigSettings s = Record();
  s.logging = 1;
  s.presets = 1;
  // 5 is image (1) plus stamp (4), hence "image,stamp" in the file.
  s.pages = 5;
  s.basic = 1;
  s.driverevents = 1;
  s.usedem = 1;
  ConfigSettingsWriter().Write(s, Path().c_str());
  // The line ends are part of the format: "\n" after the declaration, "\r\n" after the other lines
  // and none after the closing tag.
  EXPECT_EQ(Get(),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
            "<config>\r\n"
            "\t<settings driver=\"drvcore\">\r\n"
            "\t\t<showlog>false</showlog>\r\n"
            "\t\t<logging>true</logging>\r\n"
            "\t\t<presets pages=\"image,stamp\">true</presets>\r\n"
            "\t\t<rollup>false</rollup>\r\n"
            "\t\t<poweroff>false</poweroff>\r\n"
            "\t\t<fullreport>false</fullreport>\r\n"
            "\t\t<setmanyblock>false</setmanyblock>\r\n"
            "\t\t<properties>Basic</properties>\r\n"
            "\t\t<driverevents>true</driverevents>\r\n"
            "\t\t<logimagefromscanner>false</logimagefromscanner>\r\n"
            "\t\t<logmagetoapp>false</logmagetoapp>\r\n"
            "\t\t<usedem>true</usedem>\r\n"
            "\t</settings>\r\n"
            "</config>");
}

// 3 is 1 + 2 and becomes "image,device"; 6 is 2 + 4 and becomes "device,stamp". With no page bit
// or all three set the text is "all", and bits above them are ignored, as 0xFF shows.
TEST_F(ConfigSettingsTest, PagesAreWrittenAsWords) {
  const std::pair<uint32_t, const char*> cases[] = {{0, "all"}, {7, "all"},        {1, "image"},
                                                    {3, "image,device"}, {5, "image,stamp"}, {6, "device,stamp"},
                                                    {0xFF, "all"}};
  for (const auto& [pages, text] : cases) EXPECT_EQ(ConfigSettingsWriter::PagesText(pages), text) << pages;
  ConfigSettings s = Record();
  s.pages = 0;
  ConfigSettingsWriter().Write(s, Path().c_str());
  // The one value here that does not survive a round trip: 0 is written as "all", and "all" reads
  // as 7.
  EXPECT_EQ(Read().pages, 7u) << "pages 0 reads back as all";
}

TEST_F(ConfigSettingsTest, AWriteThenAReadGivesTheRecordBack) {
  ConfigSettings s = Record();
  s.showlog = s.rollup = s.fullreport = s.logimagefromscanner = 1;
  // Both read as 1 when their element is missing, so getting 0 back proves that the writer puts an
  // explicit "false" in the file.
  s.driverevents = 0;
  s.usedem = 0;
  // Presets stays off in this record, yet its pages must come back: the attribute is written
  // whatever the switch says.
  s.pages = 2;
  ConfigSettingsWriter().Write(s, Path().c_str());
  const ConfigSettings r = Read();
  EXPECT_EQ(r.showlog, 1);
  EXPECT_EQ(r.rollup, 1);
  EXPECT_EQ(r.fullreport, 1);
  EXPECT_EQ(r.logimagefromscanner, 1);
  EXPECT_EQ(r.driverevents, 0) << "the user's switch survives the write";
  EXPECT_EQ(r.usedem, 0);
  EXPECT_EQ(r.presets, 0);
  EXPECT_EQ(r.pages, 2u);
  EXPECT_EQ(r.basic, 0);
}

TEST_F(ConfigSettingsTest, AWriteKeepsWhatElseTheFileHolds) {
  // The switches are spread over two elements: fullreport comes from drvbase, the rest from
  // drvcore. The note and comment elements stand for content that the driver does not know.
  Put("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<config>\n"
      "  <settings driver=\"drvbase\">\n    <fullreport>true</fullreport>\n  </settings>\n"
      "  <settings driver=\"drvcore\">\n    <logging>true</logging>\n    <usedem>false</usedem>\n"
      "    <logmagetoapp>true</logmagetoapp>\n    <note>kept</note>\n  </settings>\n"
      "  <comment>a user's note</comment>\n"
      "</config>\n");
  // Merges both elements into one record, so fullreport is 1 although the drvcore element lacks
  // it.
  ConfigSettings before = Read();
  EXPECT_EQ(before.usedem, 0);
  EXPECT_EQ(before.logimagetoapp, 1);
  EXPECT_EQ(before.fullreport, 1);

  // The driver changes its power-off switch and writes its record.
  before.poweroff = 1;
  // The name in the record picks the settings element to update; the other one has to stay.
  std::strcpy(before.driver, "drvcore");
  ConfigSettingsWriter().Write(before, Path().c_str());
  const std::string text = Get();
  EXPECT_NE(text.find("<settings driver=\"drvbase\">"), std::string::npos) << text;
  EXPECT_LT(text.find("drvbase"), text.find("drvcore")) << "each element where it stood";
  EXPECT_NE(text.find("<note>kept</note>"), std::string::npos) << text;
  EXPECT_NE(text.find("<comment>a user's note</comment>"), std::string::npos) << text;
  size_t logging = 0;
  // Starts again one character after each hit and so counts every opening tag. Two would mean that
  // the old switch stayed next to the new one.
  for (size_t at = text.find("<logging>"); at != std::string::npos; at = text.find("<logging>", at + 1)) ++logging;
  EXPECT_EQ(logging, 1u) << "the driver's switches once";

  const ConfigSettings after = Read();
  EXPECT_EQ(after.poweroff, 1) << "the change";
  EXPECT_EQ(after.usedem, 0);
  EXPECT_EQ(after.logimagetoapp, 1);
  EXPECT_EQ(after.logging, 1);
  // Still 1: the merged record carried the value into the drvcore element, which is read last.
  EXPECT_EQ(after.fullreport, before.fullreport);
  EXPECT_EQ(after.driverevents, before.driverevents);

  // A file without this driver's element gets one at the end of "config".
  Put("<config>\n  <settings driver=\"drvbase\">\n    <rollup>true</rollup>\n  </settings>\n</config>\n");
  ConfigSettings mine = Record();
  mine.logging = 1;
  ConfigSettingsWriter().Write(mine, Path().c_str());
  const std::string added = Get();
  EXPECT_LT(added.find("drvbase"), added.find("drvcore")) << added;
  EXPECT_EQ(Read().logging, 1);
}

TEST_F(ConfigSettingsTest, AFileOfAnotherShapeIsWrittenAnew) {
  // Text that does not parse, elements left open, and a document element other than "config": none
  // can be updated in place, so nothing of the old content is kept.
  for (const char* old : {"not xml at all", "<config><settings>", "<other><logging>true</logging></other>"}) {
    Put(old);
    ConfigSettingsWriter().Write(Record(), Path().c_str());
    EXPECT_EQ(Get(), ConfigSettingsWriter::Text(Record())) << old;
  }
}

}  // namespace
