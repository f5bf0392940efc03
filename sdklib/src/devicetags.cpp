// The device-selection tags: Config_1 with its list of the scanners the
// device layer finds, Rescan and NotUsingCitrix.
#include <cstdio>
#include <cstring>
#include <string>

#include "sdklib/choice.h"
#include "sdklib/citrix.h"
#include "sdklib/config1.h"
#include "sdklib/debug.h"
#include "sdklib/driverbase.h"
#include "sdklib/propertylist.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "win32/system.h"
#include "kitshared.h"

namespace {

using sdkkit::ModuleSection;

using SDKDebugCategory::DRIVER;

constexpr const char* kNoDevices = "No Devices Found";
constexpr const char* kOn = " on ";
using sdkkit::kTagSupportsCitrix;

// Device names taken without asking the device whether it is a scanner of
// the model (compared without regard to case).
bool TakenWithoutTest(const std::string& device) {
  for (const char* prefix : {"Network - ", "Citrix", "none"})
    if (strncasecmp(device.c_str(), prefix, std::strlen(prefix)) == 0) return true;
  return false;
}

// The last " on " of text with something before and after it; null when
// there is none. The search runs backwards from the fifth character before
// the end. A text of fewer than five characters holds no separator (the
// search would start before the text). A separator at the very start
// leaves no model name and is not one, as for the device connection.
const char* LastSeparator(const char* text) {
  const size_t length = std::strlen(text);
  if (length < 5) return nullptr;
  for (const char* p = text + length - 5; p > text; --p)
    if (std::strncmp(p, kOn, 4) == 0) return p;
  return nullptr;
}

}  // namespace

// --- Config_1 --------------------------------------------------------------------------

void SDKTagConfig_1C::AddEntry(const char* text, int32_t section) {
  if (m_lEntryCount >= kMaxEntries) {
    SDKDebugPrintCategory(DRIVER, "Config_1: the device list is full (%d entries), \"%s\" left out\n",
                          static_cast<int>(kMaxEntries), text);
    return;
  }
  m_Entries[m_lEntryCount++] = SDKAsciiChoiceItemC(text, section, 0);
}

void SDKTagConfig_1C::ListDevices(const char* model) {
  SDKDriverBaseC* d = m_pDriver;
  d->m_bListingDevices = 1;
  d->IterateBegin();
  std::string id, device;
  while (d->IterateNext(id, device)) {
    const int32_t section = d->m_lModelSection;
    for (const char* models = d->GetModelList(); models && *models; models += std::strlen(models) + 1) {
      char name[128];
      SDKCopyString(name, models, sizeof name);
      if (!m_bNoModelFilter && model[0] && !d->MatchModelName(model, name)) continue;
      bool taken = TakenWithoutTest(device);
      if (!taken) {
        d->m_lModelSection = kScannerSection;
        SDKPropertyListC list(d->GetSettingsTable(), kScannerSection);
        const int32_t length = list.GetLong(12000, 36);
        const char* inquiry = list.GetString(12001, "");
        const char* mask = list.GetString(12002, "");
        d->m_pListedModel = name;
        taken = d->Match(inquiry ? inquiry : "", mask ? mask : "", length);
        d->m_pListedModel = nullptr;
      }
      if (!taken) continue;
      char entry[128];
      if (std::snprintf(entry, sizeof entry, "%s%s%s", name, kOn, device.c_str()) >= static_cast<int>(sizeof entry))
        entry[0] = 0;
      AddEntry(entry, kScannerSection);
    }
    d->m_lModelSection = section;
  }
  d->m_bListingDevices = 0;
}

void SDKTagConfig_1C::BuildList() {
  SDKDriverBaseC* d = m_pDriver;
  SDKLocaleScopeC scope(d);
  // The enumeration may switch the device's simulation; it is put back
  // however the list ends.
  struct Restore {
    SDKDriverBaseC* driver;
    bool simulate;
    int32_t section;
    ~Restore() {
      driver->m_bListingDevices = 0;
      driver->m_lModelSection = section;
      driver->SetSimulate(simulate);
    }
  } restore{d, d->GetSimulate(), d->m_lModelSection};

  if (!d->m_bDeviceReady) {
    d->Initialize();
    d->SetTimeout(SDKPropertyListC(d->GetSettingsTable(), kScannerSection).GetLong(12003, 1000));
    d->m_bDeviceReady = 1;
  }
  for (int32_t i = 0; i < m_lEntryCount; ++i) m_Entries[i] = SDKAsciiChoiceItemC();
  m_lEntryCount = 0;
  // Each model name in turn (an empty first name once); a name without
  // entries lists every model.
  const char* model = d->GetModelName();
  if (!model) model = "";
  for (;;) {
    const int32_t before = m_lEntryCount;
    ListDevices(model);
    if (m_lEntryCount == before && model[0]) ListDevices("");
    if (!model[0]) break;
    model += std::strlen(model) + 1;
    if (!model[0]) break;
  }
  if (m_lEntryCount == 0) AddEntry(SDKLocalisedText(kNoDevices), 0);
  m_bListBuilt = 1;
}

SDKChoiceBaseC* SDKTagConfig_1C::GetChoice() {
  if (m_bAnyText || !m_pDriver) return new SDKChoiceAnyAsciiC(this, "", 1);
  if (!m_bListBuilt) BuildList();
  return new SDKChoiceListAsciiC(m_lEntryCount, m_Entries, m_Entries[0], Restrictions());
}

void SDKTagConfig_1C::SetAscii(const char* text) {
  // The text may be the one this write replaces.
  const std::string value = text ? text : "";
  SDKTagAsciiC::SetAscii(value.c_str());
  char section[81];
  ModuleSection(section, sizeof section);
  {
    SDKLocaleScopeC scope(m_pDriver);
    if (value == SDKLocalisedText(kNoDevices)) SDKWriteSettingString(section, "Connection", "");
  }
  const char* on = LastSeparator(value.c_str());
  if (!on) return;
  const std::string model(value.c_str(), on);
  SDKWriteSettingString(section, "Model", model.c_str());
  SDKWriteSettingString(section, "Connection", on + 4);
}

void SDKTagConfig_1C::SetDefault() {
  char section[81];
  ModuleSection(section, sizeof section);
  char model[128], connection[80];
  SDKGetSettingString(section, "Model", "", model, sizeof model);
  SDKGetSettingString(section, "Connection", "", connection, sizeof connection);
  std::string text = std::string(model) + kOn + connection;
  if (text.size() > 127) text.clear();
  SetAscii(text.c_str());
}

const char* SDKTagConfig_1C::GetChoiceText(int32_t position, uint32_t mask) {
  if (mask) return SDKTagAsciiC::GetChoiceText(position, mask);
  thread_local char buffer[256];
  std::unique_ptr<SDKChoiceBaseC> choice(GetChoice());
  const std::string text = choice->GetAscii(position);
  const char* on = LastSeparator(text.c_str());
  if (!on) return SDKCopyString(buffer, text.c_str(), sizeof buffer);
  std::snprintf(buffer, sizeof buffer, "%.*s%s%s", static_cast<int>(on - text.c_str()), text.c_str(), kOn, on + 4);
  return buffer;
}

void SDKDriverBaseC::PrepareConfigTag(SDKTagBaseC* tag) {
  if (auto* config = dynamic_cast<SDKTagConfig_1C*>(tag)) config->m_bAnyText = 0;
}

// --- Rescan ------------------------------------------------------------------------------

bool SDKTagRescanC::IsApplicable() {
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  // Windows XP hides the rescan while the device says so.
  if (m_pDriver && GetVersionExA(&version) && version.dwMajorVersion == 5 && version.dwMinorVersion == 1 &&
      m_pDriver->QueryValue() == 0x40007)
    return false;
  SDKTagBaseC* citrix = m_pDriver ? m_pDriver->FindTagByName("NotUsingCitrix") : nullptr;
  return !citrix || citrix->GetLong(0) != 0;
}

SDKChoiceBaseC* SDKTagRescanC::GetChoice() { return new SDKChoiceRangeC(0, 1, 1, 1, 1, 1, 0, 1, 1, Restrictions()); }

void SDKTagRescanC::SetLong(int32_t, int32_t value) {
  if (value != 1 || !m_pDriver) return;
  m_pDriver->RescanBus();
  if (auto* config = dynamic_cast<SDKTagConfig_1C*>(m_pDriver->FindTagByName("Config_1"))) config->MarkForRebuild();
}

// --- NotUsingCitrix -------------------------------------------------------------------------

bool SDKTagNotUsingCitrixC::IsApplicable() {
  SDKTagBaseC* supports = m_pDriver ? m_pDriver->FindTag(kTagSupportsCitrix) : nullptr;
  return !(supports && supports->GetLong(0) != 0 && CCitrixServer::IsRemoteSession());
}

SDKChoiceBaseC* SDKTagNotUsingCitrixC::GetChoice() { return new SDKChoiceOneLongC(GetDisabledValue()); }
