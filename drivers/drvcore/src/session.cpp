// The scanner session's begin: the session-begin reply and the get replies
// read into the capability record, from the scanner or, for a simulated
// device, from a recorded session file; the fixed corrections, the
// "Simulate" switches and the scan-area limits.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <string>

#include "drvcore/capabilities.h"
#include "drvcore/commands.h"
#include "drvcore/driver.h"
#include "drvcore/replies.h"
#include "drvcore/utilkitlib.h"
#include "keywordkeys.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdkxml/devicecommands.h"
#include "win32/file.h"
#include "win32/handle.h"

namespace {

// Keyword keys of the session begin.
using drvkeys::kFalse, drvkeys::kImageCroppingRegion, drvkeys::kLanguage, drvkeys::kNone, drvkeys::kReportEnum;
constexpr int32_t kPrinter = 9, kSheetHeight = 16, kAdfTimeout = 455, kEdgeFill = 497, kEdgeFillBottom = 499,
                  kEdgeFillLeft = 500, kEdgeFillRight = 501, kEdgeFillTop = 502, kImageMerge = 524,
                  kLowPowerTimeout = 538, kPrinterFont = 582, kProfileList = 599, kStapleDetection = 604,
                  kBlack = 630, kColorBalanceMode = 780, kColorBrightnessMode = 781, kHoleFillEnabled = 784,
                  kPowerOffTimeout = 807, kOrvexDocumentProtection = 828, kReportEnumDefault = 98, kSuccess = 446;
// QueryByKey returns this when a group is absent or its status is not success; an error thrown by
// the device is returned with its own code instead.
constexpr int32_t kNotAnswered = -4602;

// The recorded groups of the session file, by key (built once per process).
const std::map<int32_t, const char*>& Groups() {
  static const std::map<int32_t, const char*> groups = {
      {kPrinterFont, "get.printerfont"},
      {kPrinter, "get.printer"},
      {kLanguage, "get.language"},
      {kSheetHeight, "get.sheetheight"},
      {kProfileList, "get.profilelist"},
      {kEdgeFill, "get.edgefill"},
      {kHoleFillEnabled, "get.holefillenabled"},
      {kOrvexDocumentProtection, "get.orvexdocumentprotection"},
      {kColorBrightnessMode, "get.colorbrightnessmode"},
      {kColorBalanceMode, "get.colorbalancemode"},
      {kLowPowerTimeout, "get.lowpowermodetimeout"},
      {kPowerOffTimeout, "get.powerofftimeout"},
  };
  return groups;
}

// The words of an edge's range: minimum, maximum, step (low half).
struct EdgeWords {
  // The minimum, maximum and step members are indexes into _capabilitydata, not values. Only
  // fixedMaximum is a value, used when the edge's query fails.
  int32_t key;
  int minimum, maximum, step;
  uint32_t fixedMaximum;
};
// The order matters: QueryEdgeFillRange switches the edge fill to black and saves the old value at
// the left edge, and puts it back at the bottom edge. Left must stay first and bottom last.
constexpr EdgeWords kEdges[] = {
    {kEdgeFillLeft, 21, 22, 23, 14652},
    {kEdgeFillTop, 24, 25, 26, 480000},
    {kEdgeFillRight, 27, 28, 29, 14652},
    {kEdgeFillBottom, 30, 31, 32, 480000},
};
const EdgeWords* EdgeOf(int32_t key) {
  for (const EdgeWords& e : kEdges)
    if (e.key == key) return &e;
  return nullptr;
}

// Keeps the high half, which may hold another value: 0x00050001 with a low of 12 becomes
// 0x0005000C.
void SetLow(uint32_t& word, uint32_t low) { word = (word & 0xFFFF0000u) | (low & 0xFFFFu); }
// The casts to 16 bits unsigned stop a negative low half from spreading its sign into the high
// half: Pack(-1, 2) gives 0x0002FFFF.
uint32_t Pack(int16_t low, int16_t high) {
  return static_cast<uint16_t>(low) | (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
}

}  // namespace

// Bits count from 0 at the low end, so word 65, bit 17 is the mask 0x20000. Neither index is
// checked.
void SDK_DRIVERC::SetCapBit(int word, int bit, bool on) {
  if (on)
    _capabilitydata[word] |= 1u << bit;
  else
    _capabilitydata[word] &= ~(1u << bit);
}

bool SDK_DRIVERC::TestCapBit(int word, int bit) const { return (_capabilitydata[word] >> bit) & 1; }

// Null means that the request threw or that there was no reply text; callers that use it as a yes
// or no treat both alike.
const char* SDK_DRIVERC::GetKeyReply(int32_t key, bool log) {
  try {
    SendGetKey(key);
    const char* reply = GetReply();
    if (log) LogRequest(reply ? reply : "");
    return reply;
  } catch (int32_t) {
    return nullptr;
  }
}

// Returns 0 only when the parsed reply reports success. A simulated device with an open session
// file is answered from the recorded group; every other case sends the request to the device.
int32_t SDK_DRIVERC::QueryByKey(int32_t key, CWmqStatusHandler& handler, QorbXmlXPathInterface* xpath) {
  if (GetSimulate() && xpath) {
    const auto group = Groups().find(key);
    if (group == Groups().end()) return kNotAnswered;
    // The key kLanguage, for example, becomes the path //xid[@name='get.language'].
    const std::string text = xpath->SelectSingleNode((std::string("//xid[@name='") + group->second + "']").c_str());
    if (text.empty()) return kNotAnswered;
    LogRequest(text.c_str());
    const HRESULT parsed = handler.ParseString(text.c_str());
    return parsed >= 0 && handler.GetStatus() == kSuccess ? 0 : kNotAnswered;
  }
  try {
    SendGetKey(key);
    const char* reply = GetReply();
    LogRequest(reply ? reply : "");
    handler.ParseString(reply ? reply : "");
    return handler.GetStatus() == kSuccess ? 0 : kNotAnswered;
  } catch (int32_t error) {
    return error;
  }
}

// Reads one edge's range into its three words. The caller passes the same saved variable for all
// four edges, because the value stored at the left edge is needed again at the bottom one. The
// result is -1 when a request throws or a range for another id comes back; a reply without any
// range gives 0 and changes nothing.
int32_t SDK_DRIVERC::QueryEdgeFillRange(CWmqReportRangeHandler& handler, int32_t edge, int32_t& saved) {
  int32_t result = 0;
  try {
    if (edge == kEdgeFillLeft) {
      // The fill is set to black before the ranges are asked for, and the reply to this set is
      // searched for the value to restore later.
      SetValue(kEdgeFill, kBlack, 0);
      const char* reply = GetReply();
      LogRequest(reply ? reply : "");
      CWmqReportEnumHandler restore(this);
      restore.ParseWithCallback(reply ? reply : "", [&](int32_t report, int32_t id, int32_t, int32_t,
                                                        int32_t valueCurrent) {
        if (report == kReportEnumDefault && id == kEdgeFill) {
          saved = valueCurrent;
          return 0;
        }
        return 1;
      });
    }
    SendGetKey(edge);
    const char* reply = GetReply();
    LogRequest(reply ? reply : "");
    const EdgeWords* words = EdgeOf(edge);
    handler.ParseWithCallback(reply ? reply : "", [&](int32_t id, int32_t minimum, int32_t maximum, int32_t step) {
      if (id != edge || !words) {
        result = -1;
      } else {
        _capabilitydata[words->minimum] = static_cast<uint32_t>(minimum);
        _capabilitydata[words->maximum] = static_cast<uint32_t>(maximum);
        SetLow(_capabilitydata[words->step], static_cast<uint32_t>(step));
      }
      return 1;
    });
    // A saved value still at kFalse, its starting value in QueryEdgeRanges, means there is nothing
    // to put back.
    if (edge == kEdgeFillBottom && saved != kFalse) SetValue(kEdgeFill, saved, 0);
  } catch (int32_t) {
    result = -1;
  }
  return result;
}

// Sets bit 17 of word 65 from the reported printer value, on for anything but kNone. If no report
// matches, the bit keeps its state and the result is still 0; only a thrown error gives -1.
int32_t SDK_DRIVERC::QueryPrinterEnum(CWmqReportEnumHandler& handler) {
  try {
    SendGetKey(kPrinter);
    const char* reply = GetReply();
    LogRequest(reply ? reply : "");
    handler.ParseWithCallback(reply ? reply : "", [&](int32_t report, int32_t id, int32_t, int32_t value, int32_t) {
      if (report == kReportEnum && id == kPrinter) {
        SetCapBit(65, 17, value != kNone);
        return 0;
      }
      return 1;
    });
  } catch (int32_t) {
    return -1;
  }
  return 0;
}

void SDK_DRIVERC::QueryEdgeRanges(CWmqReportRangeHandler& handler) {
  int32_t saved = kFalse;
  for (const EdgeWords& edge : kEdges) {
    // A failed edge gets its fixed maximum and a step of 12, while its minimum word is not
    // replaced. For the left edge that is word 22 = 14652 and the low half of word 23 = 12.
    if (QueryEdgeFillRange(handler, edge.key, saved) < 0) {
      _capabilitydata[edge.maximum] = edge.fixedMaximum;
      SetLow(_capabilitydata[edge.step], 12);
    }
  }
}

// A range with its default into two words: minimum and maximum, then step
// and default (low and high halves).
// A reply that names no range of the id (the simulated device answers none)
// leaves the two words as they are: the start-up's values or the recorded
// session's.
static void StoreRange(uint32_t* words, int first, const CWmqReportRangeDefaultHandler& range) {
  if (!range.IsMatched()) return;
  // Each range takes two neighbouring words: with first = 48, minimum and maximum go to word 48,
  // step and default to word 49. That is why the time-outs start at 48, 50 and 52.
  words[first] = Pack(range.GetMinimum(), range.GetMaximum());
  words[first + 1] = Pack(range.GetStep(), range.GetDefault());
}

// Builds the file name from the scanner's id: "Model X Scanner" becomes model_x_scanner, loses its
// _scanner part and gives model_x.session.xml in the work folder. A null id is taken as empty
// text.
std::string SDK_DRIVERC::SessionFileName() {
  std::string key = m_ScannerID.GetValue() ? m_ScannerID.GetValue() : "";
  for (char& c : key) {
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // a plain char above 127 can be.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c == ' ') c = '_';
  }
  const size_t scanner = key.find("_scanner");
  if (scanner != std::string::npos) key.erase(scanner, 8);
  const std::string folder = GetWorkFolder();
  const auto name = [&](const std::string& model) {
    std::string path = folder + "\\" + model + ".session.xml";
    // 259 characters plus the closing null fill the classic Windows path limit of 260.
    if (path.size() > 259) path.resize(259);
    return path;
  };
  std::string path = name(key);
  // The file is opened only to learn whether it can be read, and closed again at once. The
  // fallback path is returned without such a probe; the later Load tells whether it is there.
  HANDLE probe = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe == INVALID_HANDLE_VALUE)
    path = name("varnu_t4100");
  else
    CloseHandle(probe);
  return path;
}

// Runs for real scanners as well as simulated ones. Either branch fills the words of
// _capabilitydata, the common end then corrects them, and only after that are the scan limits
// copied out. An error from the session begin itself goes to the caller, before the session is
// counted.
void SDK_DRIVERC::LoadSimulationSession() {
  CmdSessionBegin begin;
  begin.Set_b_monitorbuttonevents(0);
  begin.Set_e_language(252);
  begin.Set_e_ui(kNone);
  begin.Set_b_compressionallowed(1);
  Send(begin, EXEC_CMD_SESSIONBEGIN);
  ++m_lSessionCount;
  // GetReply is tested first because a std::string must not be built from a null pointer.
  const std::string reply = GetReply() ? GetReply() : "";

  CWmqQuerySupportHandler caps(this);
  CWmqLanguageHandler language(this);
  CWmqReportEnumHandler enums(this);
  CWmqReportRangeHandler ranges(this);

  if (GetSimulate()) {
    const std::string file = SessionFileName();
    SDKDebugPrint(0xFFFFFFFFu, "Simulation mode. Loading session.xml: %s", file.c_str());
    QorbXmlXPathInterface* xpath =
        m_pUtilkit && m_pUtilkit->IsLoaded() ? m_pUtilkit->CreateXmlXPath() : nullptr;
    // Without the kit library there is no reader, and the recorded groups are skipped; the words
    // then keep what they held.
    if (xpath) {
      if (xpath->Load(file.c_str()) == 0) {
        const std::string group = xpath->SelectSingleNode("//xid[@name='sessionbegin']");
        if (!group.empty()) caps.ParseString(group.c_str());
        // Bit 10 is set exactly when bits 11 to 14 (0x7800) are all clear.
        SetCapBit(0, 10, (_capabilitydata[0] & 0x7800u) == 0);
        if (CanPrint()) {
          QueryByKey(kPrinter, caps, xpath);
          QueryByKey(kPrinterFont, caps, xpath);
        }
        QueryByKey(kLanguage, language, xpath);
        for (int32_t key : {kSheetHeight, kProfileList, kEdgeFill, kHoleFillEnabled, kOrvexDocumentProtection,
                            kColorBrightnessMode, kColorBalanceMode})
          QueryByKey(key, caps, xpath);
        CWmqReportRangeDefaultHandler energy(this, kLowPowerTimeout);
        if (QueryByKey(kLowPowerTimeout, energy, xpath) == 0) StoreRange(_capabilitydata, 48, energy);
        CWmqReportRangeDefaultHandler powerOff(this, kPowerOffTimeout);
        if (QueryByKey(kPowerOffTimeout, powerOff, xpath) == 0) StoreRange(_capabilitydata, 50, powerOff);
        // The edge ranges do not come from the session file: they are asked for by ordinary
        // requests even here, and the fixed maximums step in if those fail.
        QueryEdgeRanges(ranges);
      }
      m_pUtilkit->DestroyXmlXPath(xpath);
    }
    // The charsets: all of them when the session named none.
    if ((_capabilitydata[54] & 0x178u) == 0) {
      SetCapBit(17, 7, true);
      _capabilitydata[54] |= 0x178u;
    }
  } else {
    LogRequest(reply.c_str());
    caps.ParseString(reply.c_str());
    // A first answer from the session reply; QueryPrinterEnum below may overrule it once the
    // scanner reports its printer value.
    if (_capabilitydata[0] & 0x7800u) SetCapBit(65, 17, true);
    // The first direct request that throws skips all that follow in this block. GetKeyReply,
    // QueryPrinterEnum and QueryEdgeRanges catch their own errors, so a failure inside them does
    // not.
    try {
      if (GetKeyReply(kStapleDetection, true)) SetCapBit(66, 21, true);
      SendGetKey(kLanguage);
      language.ParseString(GetReply() ? GetReply() : "");
      SendGetKey(kSheetHeight);
      LogRequest(GetReply() ? GetReply() : "");
      caps.ParseString(GetReply() ? GetReply() : "");
      // Word 11 counts in 1200ths: 14400 would give a length of 12. It is read only after the
      // sheet-height reply has been parsed.
      m_ratMaxLength = SDKRatC(static_cast<int32_t>(_capabilitydata[11]), 1200);
      SendGetKey(kImageCroppingRegion);
      caps.ParseString(GetReply() ? GetReply() : "");
      QueryPrinterEnum(enums);
      QueryEdgeRanges(ranges);
      GetKeyReply(kImageMerge, true);
    } catch (int32_t) {
    }
  }

  // The common end.
  _capabilitydata[65] |= (1u << 24) | (1u << 25) | (1u << 27);
  if (GetSimulate()) SetCapBit(65, 28, true);
  // The mask 0x1FFC0 is bits 6 to 16 of word 61; any one of them turns the capability on.
  SetCapBit(65, 4, (_capabilitydata[61] & 0x1FFC0u) != 0);
  // Moves bits 11 to 14 of word 0 down to bits 0 to 3. With 0x1800 in word 0 the result is 3, and
  // bit 28 of word 65 makes it 0x13.
  const uint32_t positions = (_capabilitydata[0] >> 11) & 0xF;
  SetLow(_capabilitydata[67], positions | (TestCapBit(65, 28) ? 0x10u : 0u));
  m_bCapabilitiesKnown = 1;
  ApplySimulateSwitches();
  m_dwMaxScanWidth = _capabilitydata[14];
  m_dwMaxScanLength = _capabilitydata[11];

  try {
    CWmqReportRangeDefaultHandler transport(this, kAdfTimeout);
    SendGetKey(kAdfTimeout);
    transport.ParseString(GetReply() ? GetReply() : "");
    StoreRange(_capabilitydata, 52, transport);
  } catch (int32_t) {
  }
  QueryTimeoutRange(kLowPowerTimeout, 29, 48);
  QueryTimeoutRange(kPowerOffTimeout, 27, 50);
  // The sheet height is sent only to a real scanner, and a refusal is ignored.
  if (!GetSimulate()) {
    try {
      CmdSetSheetHeight height;
      height.Set_sheetheight(m_dwMaxScanLength);
      SendSetMany(height);
    } catch (int32_t) {
    }
  }
  // This test comes after ApplySimulateSwitches, which may have turned the flatbed bit on or off.
  // When it was turned off, the width of 0 set there stands.
  if (TestCapBit(20, 12)) {
    SendGetKey(kImageCroppingRegion);
    caps.ParseString(GetReply() ? GetReply() : "");
    m_dwFlatbedWidth = _capabilitydata[15];
  }
  // A session begun after the start (the scanner opened again) may report
  // other sizes: the page sizes follow them. The start filters them itself.
  if (m_bDriverStarted) {
    ApplyScanWidths();
    FilterPageSizes(SDKRatC(static_cast<int32_t>(m_dwMaxScanLength), 1200));
  }
}

// A time-out range with its default into two words from `first`; its
// capability bit of word 65 tells whether the scanner answered.
void SDK_DRIVERC::QueryTimeoutRange(int32_t key, int bit, int first) {
  try {
    CWmqReportRangeDefaultHandler range(this, key);
    SendGetKey(key);
    range.ParseString(GetReply() ? GetReply() : "");
    // The bit records that the request went through without an error, not that a range was stored:
    // StoreRange leaves the words alone when the reply names no matching range.
    SetCapBit(65, bit, true);
    StoreRange(_capabilitydata, first, range);
  } catch (int32_t) {
    SetCapBit(65, bit, false);
  }
}

// The settings apply whether or not the device is simulated. The fallbacks are chosen so that a
// missing setting changes nothing: HasFlatbed counts as 0 when the scanner has no flatbed and as 1
// when it has one.
void SDK_DRIVERC::ApplySimulateSwitches() {
  const auto setting = [](const char* name, int32_t fallback) {
    return SDKGetSettingInt("Simulate", ModuleKey(name), fallback);
  };
  struct Switch {
    const char* name;
    int word, bit;
  };
  static const Switch kFlatbed[] = {
      {"papersource_flatbed", 20, 12},          {"papersource_adfflatbed", 20, 1},
      {"papersource_elevator100flatbed", 20, 3}, {"papersource_elevator250flatbed", 20, 5},
      {"papersource_elevator300flatbed", 20, 7}, {"papersource_elevator500flatbed", 20, 9},
      {"papersource_elevator750flatbed", 20, 11}, {"flatbedmultidoclocate_off", 36, 4},
      {"flatbedmultidoclocate_on", 36, 5},      {"flatbedtype_a3", 39, 3},
      {"flatbedtype_a4", 39, 4},                {"flatbedtype_passport", 39, 5},
      {"flatbedtype_integrated", 39, 6},
  };
  if (!TestCapBit(20, 12) && setting("HasFlatbed", 0) != 0)
    for (const Switch& s : kFlatbed) SetCapBit(s.word, s.bit, (setting(s.name, 0) & 1) != 0);
  if (TestCapBit(20, 12) && setting("HasFlatbed", 1) == 0) {
    for (const Switch& s : kFlatbed) SetCapBit(s.word, s.bit, false);
    m_dwFlatbedWidth = 0;
  }
  if (!TestCapBit(65, 17) && setting("Imprinter", 0) != 0) {
    SetCapBit(65, 17, true);
    SetCapBit(0, 11, true);
    _capabilitydata[1] = 300;
    _capabilitydata[2] = 20400;
    _capabilitydata[9] |= 0xFFFu;
  }
  // 0x1E00 sets bits 9 to 12 together, although only bit 9 is tested.
  if (!TestCapBit(65, 9) && setting("ImageAddress", 0) != 0) _capabilitydata[65] |= 0x1E00u;
}
