// The transport and feeder settings of a batch ("setconfig" and its
// relatives: paper source and elevator, feeder start and time-out, jam and
// patch-code actions, sorting, carrier sleeve, multi-document locate, split
// documents, multifeed detection) and the two single settings, power-off
// and energy-saver time-outs. Each sender fills its command structure from
// the tags and the capability record and sends it through the XML device.
#include <atomic>
#include <cstdint>

#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "drvcore/testsupport.h"
#include "keydict/keywordnames.h"
#include "keywordtable.h"
#include "sdkxml/cch.h"

namespace {


// Calls the setter only when the table has a keyword for the value. KeywordOf answers 0 for a
// value without a row, and the command field is then left as the command was constructed.
template <size_t N, class Setter>
void SetBy(const KeywordC (&table)[N], int32_t value, Setter set) {
  if (const uint32_t k = KeywordOf(table, value)) set(k);
}

// Responses 3 and 4 have no row on purpose of the lookup: SendSetConfig reads them when it selects
// the paper source.
constexpr KeywordC kTimeoutResponse[] = {{0, KW_ENDOFJOB}, {1, KW_STOPFEEDER}, {2, KW_WAITFORPAPER}};
// There is no row for 0; SendSetConfig sends KW_NONE for a value that is not found.
constexpr KeywordC kProtection[] = {{1, KW_NORMAL}, {2, KW_MINIMUM}, {3, KW_MAXIMUM}};
constexpr KeywordC kJamAction[] = {{0, KW_ENDOFJOB}, {1, KW_STOPFEEDER}};
constexpr KeywordC kHandling[] = {{0, KW_NORMAL}, {1, KW_STACKINGIMPROVED}, {2, KW_STACKINGBEST}, {3, KW_SPECIAL}, {4, KW_FRAGILE}, {5, KW_THICK}, {6, KW_THIN}};
constexpr KeywordC kPatchType[] = {{1, KW_MULTIFEEDOFFONESHEET}, {2, KW_MULTIFEEDOFFBETWEEN}, {3, KW_ENDJOB}};
constexpr KeywordC kDestination[] = {{0, KW_LOWERTRAY}, {1, KW_UPPERTRAY}, {2, KW_REAREXIT}};
// The values are not consecutive. 2 has no keyword, so with it the toggle mode is not set.
constexpr KeywordC kToggle[] = {{0, KW_NONE}, {1, KW_SAMESIDE}, {3, KW_BOTHSIDES}};
constexpr KeywordC kSleeve[] = {{0, KW_NONE}, {1, KW_ONESIDEDFRONT}, {2, KW_ONESIDEDREAR}, {3, KW_TWOSIDED}, {4, KW_FOLDED}};
constexpr KeywordC kOnOff[] = {{0, KW_OFF}, {1, KW_ON}};
constexpr KeywordC kSplitCount[] = {{0, KW_NONE}, {2, KW_INTOTWOIMAGES}, {3, KW_INTOTHREEIMAGES}};
// A value outside 1 to 3 leaves the sensitivity at KW_NONE in SendMultifeedConfig, which counts
// there as no ultrasonic check.
constexpr KeywordC kSensitivity[] = {{1, KW_LOW}, {2, KW_MEDIUM}, {3, KW_HIGH}};
constexpr KeywordC kMultifeedResponse[] = {{0, KW_CONTINUE}, {1, KW_ENDOFJOB}, {2, KW_ENDOFJOBGENERATEIMAGE}, {3, KW_STOPFEEDER}, {4, KW_ENDOFJOBLEAVEPAPER},
                                           {5, KW_STOPFEEDERLEAVEPAPER}, {6, KW_ENDOFJOBHOLDPAPERATEXIT}, {7, KW_STOPFEEDERHOLDPAPERATEXIT}, {8, KW_INTERACTIVEHOLDPAPERATEXIT}};


uint32_t SensorKeyword(int32_t setting) { return setting == 1 ? KW_TRUE : setting == 2 ? KW_IGNOREZONE : KW_FALSE; }

// Rational inches in 1/1200 inch, the integer part.
int32_t Twelfths(const SDKRatC& inches) { return (inches * SDKRatC(1200, 1)).AsLong(); }

// The last energy-saver value of the process: a second driver object
// starts from the first one's.
std::atomic<int32_t> lastEnergySaver{0};

}  // namespace

// Puts back the value the process starts with. After it a SendEnergySaver with 0 is still answered
// without a send, while another value is sent.
void DrvcoreTestForgetEnergySaver() { lastEnergySaver = 0; }

// Only an exact capacity matches: 300 with the flatbed gives KW_ELEVATOR300FLATBED, while 0 or 200
// gives 0, which tells the caller to keep the source it has.
uint32_t ElevatorSource(int32_t pages, bool flatbed) {
  struct ElevatorC {
    int32_t pages;
    uint32_t plain;
    uint32_t flatbed;
  };
  static constexpr ElevatorC kElevators[] = {
      {100, KW_ELEVATOR100, KW_ELEVATOR100FLATBED}, {250, KW_ELEVATOR250, KW_ELEVATOR250FLATBED}, {300, KW_ELEVATOR300, KW_ELEVATOR300FLATBED}, {500, KW_ELEVATOR500, KW_ELEVATOR500FLATBED}, {750, KW_ELEVATOR750, KW_ELEVATOR750FLATBED},
  };
  for (const ElevatorC& e : kElevators)
    if (e.pages == pages) return flatbed ? e.flatbed : e.plain;
  return 0;
}

void SDK_DRIVERC::SendSetConfig(bool learning) {
  (void)learning;
  CmdSetConfig c;
  // A local copy, because image merging replaces it further down without touching the tag.
  int32_t st = m_ScanType.GetValue();
  m_Window = 0;
  c.Set_b_adfautostart(m_TransportStartStop.GetValue() == 1 ? 1 : 0);
  // The time-out is read through the tag's range, whose maximum is the
  // scanner's own 16-bit limit: a stored word above it (a settings file or
  // an application may store 65546) is sent as that maximum, not as its low
  // half (10 seconds), which would stop the feeder far too early. The mask
  // only keeps the value within the 16-bit field.
  const int32_t timeout = m_QorbADFTimeout.GetValue();
  c.Set_adftimeout(static_cast<uint32_t>(timeout) & 0xFFFF);
  // A time-out of 0 means none, so the same value also switches the time-out off.
  c.Set_b_adftimeoutenabled(timeout != 0);
  const int32_t timeoutResponse = m_TransportTimeoutResponse.GetValue();
  SetBy(kTimeoutResponse, timeoutResponse, [&](uint32_t k) { c.Set_e_adftimeoutresponse(k); });
  if (TestCapBit(66, 21)) c.Set_b_stapledetection(m_StapleDetection.GetValue() != 0);
  // Tests the scan type as set, before merging turns it into 4. Moving the merge line above this
  // one would send the protection for a flatbed scan (2) as well.
  if (TestCapBit(61, 0) && st != 2) {
    // Unlike the SetBy fields, this one gets a value in either case, so a setting without a row
    // explicitly sends no protection.
    const uint32_t k = KeywordOf(kProtection, m_DocumentProtection.GetValue());
    c.Set_e_orvexdocumentprotection(k ? k : KW_NONE);
  }
  if (TestCapBit(17, 23)) SetBy(kJamAction, m_JamAction.GetValue(), [&](uint32_t k) { c.Set_e_paperjamresponse(k); });
  SetBy(kHandling, m_DocumentHandling.GetValue(), [&](uint32_t k) { c.Set_e_adfhandling(k); });
  // Any one of the low four bits of this word is enough for the bell and all six patch types to be
  // sent.
  if (_capabilitydata[65] & 0xF) {
    c.Set_e_patchalarm(m_PatchCodeBell.GetValue() != 0 ? KW_TRUE : KW_FALSE);
    SetBy(kPatchType, m_Patch10.GetValue(), [&](uint32_t k) { c.Set_e_patchtype10(k); });
    SetBy(kPatchType, m_Patch11.GetValue(), [&](uint32_t k) { c.Set_e_patchtype11(k); });
    SetBy(kPatchType, m_Patch12.GetValue(), [&](uint32_t k) { c.Set_e_patchtype12(k); });
    SetBy(kPatchType, m_Patch13.GetValue(), [&](uint32_t k) { c.Set_e_patchtype13(k); });
    SetBy(kPatchType, m_Patch14.GetValue(), [&](uint32_t k) { c.Set_e_patchtype14(k); });
    SetBy(kPatchType, m_Patch15.GetValue(), [&](uint32_t k) { c.Set_e_patchtype15(k); });
  }
  if (SupportsSorting())
    SetBy(kDestination, m_SortingDestination.GetValue(), [&](uint32_t k) { c.Set_e_paperdestination(k); });
  c.Set_i_sheetcount(static_cast<uint32_t>(m_PageOnDemand.GetValue()));
  c.Set_b_paperondemand(0);
  // Merged images count as duplex, whatever scan type is set.
  if (m_ImageMerge.GetValue() != 0) st = 4;
  // 4 is duplex and 6 the back only. The other types, automatic and flatbed included, are sent as
  // the front side.
  c.Set_e_inputdocument(st == 4 ? KW_TWOSIDED : st == 6 ? KW_ONESIDEDREAR : KW_ONESIDEDFRONT);
  if (SupportsPatchToggle())
    SetBy(kToggle, m_TogglePatch.GetValue(), [&](uint32_t k) { c.Set_e_patchtogglemode(k); });

  const bool adfFlatbed = TestCapBit(20, 1);
  uint32_t source = KW_ADF;
  // The source follows m_lScanTypeOfScan, not the scan type tag used for the input document above.
  // Types without a case keep the plain feeder.
  switch (m_lScanTypeOfScan) {
    case 0:
      source = adfFlatbed ? KW_ADFFLATBED : KW_ADF;
      break;
    case 2:
      source = KW_FLATBED;
      break;
    case 4:
      source = m_DuplexAutomatic.GetValue() != 0 ? KW_ADFFLATBED : KW_ADF;
      break;
    default:
      break;
  }
  // Has to follow the switch, since it overrides the source chosen there, even the flatbed alone.
  // It applies only to scanners that report the combined source.
  if (adfFlatbed && (timeoutResponse == 3 || timeoutResponse == 4)) source = KW_ADFFLATBED;
  const int32_t pages = m_MaxPages.GetValue();
  // An elevator replaces the feeder or the combined source, never the flatbed alone. With 500
  // pages KW_ADF becomes KW_ELEVATOR500; a capacity without an entry leaves the source unchanged.
  if (source == KW_ADF || (source == KW_ADFFLATBED && pages > 0)) {
    if (const uint32_t elevator = ElevatorSource(pages, source == KW_ADFFLATBED)) source = elevator;
  }
  c.Set_e_papersource(source);
  SendSetMany(c);
}

void SDK_DRIVERC::SendSleeveConfig() {
  // A tag id of 0 ends the call before any command is built. Otherwise value 0 is sent too, as
  // KW_NONE, so a sleeve set earlier is switched off.
  if (m_CarrierSheet.GetTagId() == 0) return;
  CmdSetConfigSleeve c;
  SetBy(kSleeve, m_CarrierSheet.GetValue(), [&](uint32_t k) { c.Set_e_sleevedocument(k); });
  SendSetMany(c);
}

void SDK_DRIVERC::SendMultiDocLocateConfig(int32_t scanType) {
  // For the sleeve and for the flatbed either one of two capability bits is enough.
  const bool sleeve = TestCapBit(36, 3) || TestCapBit(36, 2);
  const bool flat = TestCapBit(36, 4) || TestCapBit(36, 5);
  if (!sleeve && !flat) return;
  if (m_ImageMerge.GetValue() != 0) return;
  CmdSetConfigMultiDocLocate c;
  // Set by the setters below, so no command goes out when neither setting applies or has a
  // keyword.
  bool any = false;
  // The sleeve setting matters only while a carrier sheet is selected, the flatbed one only for
  // scan types that can use the flatbed: automatic (0) and flatbed (2).
  if (sleeve && m_CarrierSheet.GetTagId() != 0 && m_CarrierSheet.GetValue() != 0)
    SetBy(kOnOff, m_SleeveMUDL.GetValue(), [&](uint32_t k) { c.Set_e_sleevemultidoclocate(k), any = true; });
  if (flat && m_FlatbedMUDL.GetTagId() != 0 && (scanType == 0 || scanType == 2))
    SetBy(kOnOff, m_FlatbedMUDL.GetValue(), [&](uint32_t k) { c.Set_e_flatbedmultidoclocate(k), any = true; });
  if (any) SendSetMany(c);
}

void SDK_DRIVERC::SendSplitDocumentConfig() {
  if (!TestCapBit(32, 28)) return;
  SDKRatC length;
  m_PageSize.GetDimensions(nullptr, &length, false);
  // In 1/1200 inch, the unit of the split lengths it is compared with: 11 inches are 13200.
  const int32_t pageLength = Twelfths(length);
  int32_t maximum = m_SplitDocumentLengthMax.GetValue();
  // A maximum equal to the page length is raised by a quarter inch, 13200 to 13500 for instance.
  // This comes before the limit below, so a raised value cannot pass it.
  if (pageLength == maximum) maximum += 300;
  // The limit is 14 inches. The unsigned comparison also catches a negative maximum, which becomes
  // 16800 too.
  if (static_cast<uint32_t>(maximum) >= 16800) maximum = 16800;
  const int32_t lengthMin = m_SplitDocumentLengthMin.GetValue();
  // The minimum is never below 3000, which is 2.5 inches.
  const int32_t minimum = lengthMin > 3000 ? lengthMin : 3000;
  CmdSetConfigSplit c;
  SetBy(kSplitCount, m_SplitDocumentMode.GetValue(), [&](uint32_t k) { c.Set_e_splitdocumentcount(k); });
  // Mode 1 needs only the maximum, mode 2 only the minimum, and mode 3 both, the minimum first.
  // Another mode sets no length, but the split count is still sent.
  switch (m_SplitDocumentLengthMode.GetValue()) {
    case 1:
      c.Set_e_splitdocumentlengthmode(KW_LESSTHAN);
      c.Set_splitdocumentlength1(static_cast<uint32_t>(maximum));
      break;
    case 2:
      c.Set_e_splitdocumentlengthmode(KW_GREATERTHAN);
      c.Set_splitdocumentlength1(static_cast<uint32_t>(minimum));
      break;
    case 3:
      c.Set_e_splitdocumentlengthmode(KW_BETWEEN);
      c.Set_splitdocumentlength1(static_cast<uint32_t>(minimum));
      c.Set_splitdocumentlength2(static_cast<uint32_t>(maximum));
      break;
    default:
      break;
  }
  SendSetMany(c);
}

void SDK_DRIVERC::SendMultifeedConfig(int32_t largest, bool computed, int32_t cropping, bool learning) {
  // Thickness detection decides both about the sensor reset here and about the sensor fields
  // further down.
  const bool thick = m_DFThicknessEnable.GetValue() != 0;
  if (thick && !learning) {
    // The sensor reset: its error is not the batch's.
    try {
      SendSetMany(CmdSetSensors());
    } catch (int32_t) {
    }
  }
  // While learning nothing is sent, neither the reset nor the settings.
  if (learning) return;

  CmdSetConfigMultifeed c;
  SDKRatC length = m_DFMaxLenInch.GetValue();
  if (length > SDKRatC(0, 1)) {
    // The extra half inch is added while the length is still in inches: 11 becomes 11.5 and then
    // 13800. A length of 0 or less skips the conversion and leaves the length check off.
    if (m_DFLengthAutoSet.GetValue() != 0) length = length + SDKRatC(1, 2);
    length = length * SDKRatC(1200, 1);
  }
  bool lengthCheck = false;
  c.Set_b_multifeedlengthenabled(0);
  if (length.AsLong() > 0) {
    // Cropping 6, continuous cropping, switches the length check off, but the length itself is
    // still filled in.
    lengthCheck = cropping != 6;
    c.Set_b_multifeedlengthenabled(lengthCheck);
    int32_t t = length.AsLong();
    // A computed length must not be shorter than the largest one passed in, given in the same
    // 1/1200 inch.
    if (computed && t < largest) t = largest;
    // Rounds down to whole hundredths of an inch: 13805 becomes 13800. The scanner's maximum is
    // applied after this and is not rounded.
    t = (t / 12) * 12;
    c.Set_multifeedlength(static_cast<uint32_t>(t) > m_dwMaxScanLength ? m_dwMaxScanLength
                                                                        : static_cast<uint32_t>(t));
  }
  uint32_t sensitivity = KW_NONE;
  if (thick) {
    if (cropping != 6) {
      if (const uint32_t k = KeywordOf(kSensitivity, m_UltrasonicSensitivity.GetValue())) sensitivity = k;
    }
    const uint32_t sensors[5] = {
        SensorKeyword(m_USMXSensorLeft.GetValue()), SensorKeyword(m_USMXSensorCenterLeft.GetValue()),
        SensorKeyword(m_USMXSensorCenter.GetValue()), SensorKeyword(m_USMXSensorCenterRight.GetValue()),
        SensorKeyword(m_USMXSensorRight.GetValue())};
    c.Set_e_multifeedusmxsensorleft(sensors[0]);
    c.Set_e_multifeedusmxsensorleftcenter(sensors[1]);
    c.Set_e_multifeedusmxsensorcenter(sensors[2]);
    c.Set_e_multifeedusmxsensorrightcenter(sensors[3]);
    c.Set_e_multifeedusmxsensorright(sensors[4]);
    // One zone height serves all five sensors, so it is set once, at the first sensor that ignores
    // a zone, and left out when none does. Half an inch is sent as 600.
    for (uint32_t s : sensors) {
      if (s != KW_IGNOREZONE) continue;
      c.Set_multifeedusmxsensorzoneheight(static_cast<uint32_t>(Twelfths(m_USMXIgnoreZoneInch.GetValue())));
      break;
    }
  }
  c.Set_e_multifeedusmxsensitivity(sensitivity);
  // The response and the sound are set only if at least one check, ultrasonic or length, is
  // active.
  if (sensitivity != KW_NONE || lengthCheck) {
    SetBy(kMultifeedResponse, m_DFAction.GetValue(), [&](uint32_t k) { c.Set_e_multifeedresponse(k); });
    const bool sound = m_UIPlaySound.GetValue() != 0;
    c.Set_b_multifeedsoundenabled(sound);
    if (sound)
      cch::strcpy(reinterpret_cast<char*>(c.Place_multifeedsound()),
                  static_cast<int32_t>(CmdSetConfigMultifeed::Size_multifeedsound()), m_SoundFile.GetValue());
  }
  SendSetMany(c);
}

bool SDK_DRIVERC::SendPowerOffTimeout() {
  const bool cap = HasCapability(SDKCap::kPowerOffTimeoutEnabled);
  // Starts as the capability, so a simulated scanner that has it answers true without a send. Only
  // a failed send turns it to false.
  bool result = cap;
  if (!GetSimulate() && cap) {
    CmdSetConfigPowerOff c;
    const int32_t enabled = m_PowerOffTimeoutEnabled.GetValue();
    c.Set_b_powerofftimeoutenabled(static_cast<uint32_t>(enabled));
    // The minutes or other measure of the tag is passed on unchanged, and only when the time-out
    // is enabled.
    if (enabled != 0) c.Set_powerofftimeout(static_cast<uint32_t>(m_PowerOffTimeout.GetValue()));
    try {
      SendSetMany(c);
    } catch (int32_t) {
      result = false;
    }
  }
  return result;
}

bool SDK_DRIVERC::SendEnergySaver(int32_t key, int32_t value) {
  // The value is kept even when the send fails: the same value again is
  // answered true without a send.
  if (lastEnergySaver.exchange(value) == value) return true;
  CmdSetValue c;
  c.Set_e_id(static_cast<uint32_t>(key));
  c.Set_i_valuecurrent(static_cast<uint32_t>(value));
  try {
    // A send that fails throws an int32_t. It ends here as false, so the caller needs no handler
    // for it.
    Send(c, 0);
  } catch (int32_t) {
    return false;
  }
  return true;
}
