// The power-saving settings and the driver version.
//
// The low-power time-out, the power-off switch and the power-off time-out
// reach the scanner the moment they are set, once the driver has started
// and while no scan runs; before that (and during a scan) a set only stores
// the tag's value. The power-off switch is no value of its own: it reads the
// "poweroff" switch of configsettings.xml, and setting it rewrites the file.
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <mutex>

#include "drvcore/driver.h"
#include "keydict/keywordnames.h"
#include "sdklib/choice.h"

namespace {

// The settings go to the scanner only after the start-up and outside a scan.
bool MaySend(const SDK_DRIVERC& d) { return d.m_bDriverStarted != 0 && !d.m_bScanBusy; }

// The driver's version number, read once per process from the last word of
// string 128 ("drvcore Version 1.5.12512.17001"); empty until it is found.
// It is written once, under the lock, and never changes after: a choice
// refers to it only once it holds the number, so no reader sees it filled.
char versionText[64];
std::mutex versionLock;

}  // namespace

size_t DriverVersionWord(const char* text, int32_t length, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!text || length <= 0) return 0;
  int32_t start = length;
  while (start > 0 && text[start - 1] != ' ') --start;
  const size_t n = std::min(static_cast<size_t>(length - start), size - 1);
  std::memcpy(out, text + start, n);
  out[n] = 0;
  return n;
}

// --- EnergySaver --------------------------------------------------------------------------

// Presets and settings files keep the low-power time-out only for a scanner
// that has the low-power mode.
bool SDK_DRIVERC::EnergySaverC::IsSaved() { return m_pOwner->HasCapability(SDKCap::kLowPowerRange); }

void SDK_DRIVERC::EnergySaverC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  // SendEnergySaver itself skips a value equal to the last one it sent.
  if (d.HasCapability(SDKCap::kLowPowerRange) && MaySend(d)) d.SendEnergySaver(KW_LOWPOWERMODETIMEOUT, value);
}

// --- PowerOffTimeoutEnabled ---------------------------------------------------------------

SDKChoiceBaseC* SDK_DRIVERC::PowerOffTimeoutEnabledC::GetChoice() {
  static constexpr int32_t kValues[] = {0, 1};
  return SDKNewLongList(2, kValues, 0, nullptr);
}

// Every element answers the configuration file's switch.
int32_t SDK_DRIVERC::PowerOffTimeoutEnabledC::GetLong(int32_t element) {
  (void)element;
  return m_pOwner->GetConfigSettings().poweroff != 0 ? 1 : 0;
}

void SDK_DRIVERC::PowerOffTimeoutEnabledC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (!MaySend(d)) return;
  ConfigSettings& settings = d.GetConfigSettings();
  if (value != static_cast<int32_t>(settings.poweroff)) {
    settings.poweroff = value != 0 ? 1 : 0;
    d.WriteConfigSettings();
  }
  // Sent whether or not the switch changed; a refusal leaves the stored value.
  d.SendPowerOffTimeout();
}

// The default is the configuration file's switch, set through the write
// above, so a reset sends the power-off set-up once the driver has started.
void SDK_DRIVERC::PowerOffTimeoutEnabledC::SetDefaultOne() {
  ChoiceSetOwner choices(GetChoice());
  const int32_t n = choices->GetLengthDefault();
  SetLength(n);
  const int32_t flag = m_pOwner->GetConfigSettings().poweroff != 0 ? 1 : 0;
  for (int32_t i = 0; i < n; ++i) SetLong(i, flag);
}

// --- PowerOffTimeout ----------------------------------------------------------------------

void SDK_DRIVERC::PowerOffTimeoutC::SetLong(int32_t element, int32_t value) {
  SDKTagLongC::SetLong(element, value);
  SDK_DRIVERC& d = *m_pOwner;
  if (MaySend(d) && d.m_PowerOffTimeoutEnabled.GetValue() != 0) d.SendPowerOffTimeout();
}

// --- DriverVersion ------------------------------------------------------------------------

// One text: the version number. While string 128 cannot be loaded, or ends
// in a blank, the text is empty and the next call tries again.
SDKChoiceBaseC* SDK_DRIVERC::DriverVersionC::GetChoice() {
  std::lock_guard<std::mutex> lock(versionLock);
  if (versionText[0] == 0) {
    char text[64];
    const int32_t n = m_pOwner->LoadString(128, text, sizeof text);
    if (n > 0) DriverVersionWord(text, n, versionText, sizeof versionText);
  }
  return new SDKChoiceOneAsciiC(versionText[0] != 0 ? versionText : "");
}
