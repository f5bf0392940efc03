// The driver's switches for diagnostics and for the shape of its property
// sheet, and their file "configsettings.xml" in the XML device's work
// folder:
//
//   <config>
//     <settings driver="drvcore">
//       <showlog>false</showlog>
//       <logging>true</logging>
//       <presets pages="image,stamp">true</presets>
//       ...
//       <properties>Basic</properties>
//     </settings>
//   </config>
//
// One "settings" element per driver module; the reader applies every
// switch element it meets by its name, wherever it stands and whatever
// driver its "settings" names (so a later element wins). A switch reads as
// 1 only for the text "true"; "properties" is basic for "basic" in any case.
// The element of the image-to-application switch is spelt "logmagetoapp".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sdklib/sax.h"

struct ConfigSettings {
  char driver[32];  // the driver module's base name
  uint8_t showlog;
  uint8_t logging;
  uint8_t presets;
  uint8_t rollup;
  uint8_t setmanyblock;
  uint8_t driverevents;
  uint8_t fullreport;
  uint8_t logimagefromscanner;
  uint8_t logimagetoapp;
  uint8_t poweroff;
  uint8_t basic;
  uint32_t pages;   // 1 image, 2 device, 4 stamp; 7 all
  uint8_t usedem;
};

// The values a read starts from: all zero, then presets, driverevents and
// usedem 1 (setmanyblock 0).
void ResetConfigSettingsForRead(ConfigSettings& settings);

// The element ids of the file's names; the ids of the logging switches
// (3, 9, 10) also select the switch of SDK_DRIVERC::ConfigSettingsXml.
enum ConfigSettingsId : int32_t {
  kCfgConfig = 0,
  kCfgSettings = 1,
  kCfgShowlog = 2,
  kCfgLogging = 3,
  kCfgPresets = 4,
  kCfgRollup = 5,
  kCfgSetmanyblock = 6,
  kCfgDriverevents = 7,
  kCfgFullreport = 8,
  kCfgLogimagefromscanner = 9,
  kCfgLogimagetoapp = 10,
  kCfgPoweroff = 11,
  kCfgProperties = 12,
  kCfgBasic = 13,
  kCfgAdvanced = 14,
  kCfgPages = 15,
  kCfgImage = 16,
  kCfgDevice = 17,
  kCfgStamp = 18,
  kCfgUsedem = 19,
  kCfgAll = 20,
};

// Reads the file into the bound record. The kept text is cleared at every
// element start, so an element without text reads as false rather than as
// the text of the element before it.
class CSettingsHandler : public sdk::SAXContentHandlerC {
 public:
  explicit CSettingsHandler(ConfigSettings& settings);
  ~CSettingsHandler() override;

  const char* GetName() override { return "CSettingsHandler"; }
  int OnStartDocument() override;
  int OnEndDocument() override { return sdk::kSAXContinue; }
  int OnUnused(int32_t) override { return sdk::kSAXContinue; }
  int OnElementStart(const char* name) override;
  int OnCharacters(const char* text) override;
  int OnElementEnd(const char* name) override;
  int OnAttribute(const char* name, const char* value) override;

  // The id of a name (exact case), -1 for a name not in the table.
  int32_t IdOf(const std::string& name) const;
  // Reads a "pages" attribute value into the record's pages.
  void ReadPages(const char* value);

 private:
  ConfigSettings& m_Settings;
  std::vector<int32_t> m_Ids;
  std::string m_Text;
  std::vector<std::pair<std::string, int32_t>> m_Names;
  std::unique_ptr<sdk::SAXParserC> m_pParser;
};

class ConfigSettingsReader {
 public:
  virtual ~ConfigSettingsReader() = default;
  // Parses the file into the record; a missing or broken file leaves what
  // was read before the parser stopped.
  void Read(ConfigSettings& settings, const char* path);
};

class ConfigSettingsWriter {
 public:
  virtual ~ConfigSettingsWriter() = default;
  // Writes the record's twelve switches as this driver's "settings"
  // element. A file of another shape (missing, not well-formed, another
  // document element) is written anew; otherwise the file keeps every other
  // element where it is, and this driver's element (the first "settings"
  // of the record's driver, or a new one at the end of "config") gets the
  // switches, so that nothing the user or another driver stored is lost.
  // Nothing is reported.
  void Write(const ConfigSettings& settings, const char* path);

  // The new file's text: the declaration line, then the writer's document.
  static std::string Text(const ConfigSettings& settings);
  // The "pages" attribute of a mask: "all" for none or all of the three
  // bits, else the words of the bits set joined by commas.
  static std::string PagesText(uint32_t pages);
};
