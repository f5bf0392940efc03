// drvcore's start-up and shut-down: NewDriver prepares the defaults,
// StartDriver brings the driver up once the device-selection driver has
// handed its device over, EndDriver takes it down; the end of a stack, the
// default preset, the page-size width and the COM helpers of the module.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "drvcore/driver.h"
#include "drvcore/utilkitlib.h"
#include "sdklib/capabilities.h"
#include "sdklib/debug.h"
#include "sdklib/propertylist.h"
#include "sdklib/sax.h"
#include "sdklib/settings.h"
#include "sdklib/tooltips.h"
#include "sdkxml/drivermutex.h"
#include "win32/com.h"
#include "win32/file.h"
#include "win32/folders.h"
#include "win32/handle.h"
#include "win32/module.h"
#include "win32/path.h"
#include "win32/sync.h"
#include "win32/system.h"
#include "win32/text.h"
#include "win32/ui/gdi.h"

void (*SDK_DRIVERC::s_pSleep)(uint32_t milliseconds) = [](uint32_t milliseconds) { Sleep(milliseconds); };
DWORD (*SDK_DRIVERC::s_pWaitBatchIdle)(HANDLE event, DWORD milliseconds) = [](HANDLE event, DWORD milliseconds) {
  return WaitForSingleObject(event, milliseconds);
};

namespace {
// The result of the module's last CoInitialize: a failure until one
// succeeds, 1 once uninitialised.
HRESULT g_hrComInit = static_cast<HRESULT>(0x80070006);

const char* TrueFalse(bool value) { return value ? "true" : "false"; }

std::string ModuleBaseName(int32_t size) {
  std::string name(static_cast<size_t>(size), '\0');
  try {
    SDKGetModuleBaseName(name.data(), size);
  } catch (int32_t) {
    return "";
  }
  name.resize(std::strlen(name.c_str()));
  return name;
}
}  // namespace

HRESULT CoInitializeOnce() {
  if (g_hrComInit == S_OK) return 0;
  g_hrComInit = CoInitialize(nullptr);
  return g_hrComInit;
}

void CoUninitializeOnce() {
  if (g_hrComInit == S_OK) CoUninitialize();
  g_hrComInit = 1;
}

void PageSizeList::Init(SDK_DRIVERC* driver, int32_t count, const SDKAsciiChoiceItemC* master) {
  m_pOwner = driver;
  m_lMasterCount = master && count > 0 ? count : 0;
  std::shared_ptr<SDKAsciiChoiceItemC[]> items(new SDKAsciiChoiceItemC[static_cast<size_t>(m_lMasterCount)]);
  for (int32_t i = 0; i < m_lMasterCount; ++i) items[static_cast<size_t>(i)] = master[i];
  m_pItems = std::move(items);
  m_lCount = m_lMasterCount;
}

void PageSizeList::SetMaxWidth(uint32_t width) { m_ratMaxWidth = SDKRatC::Raw(static_cast<int32_t>(width), 1200); }

namespace {
// a <= b for rationals with positive denominators, by 64-bit cross products.
bool NotAbove(const SDKRatC& a, const SDKRatC& b) {
  return static_cast<int64_t>(a.num) * b.den <= static_cast<int64_t>(b.num) * a.den;
}
}  // namespace

// The maximum entry's length is packed with the kit's packing, which keeps
// a length whose parts do not fit 16 bits as close as it can (cutting the
// parts to 16 bits would offer a wrong length).
int32_t PageSizeList::Filter(SDKAsciiChoiceItemC* master, SDKRatC maxLength, Predicate predicate) {
  m_lCount = 0;
  if (!m_pItems || !m_pOwner || !master) return 0;
  // A new table: choice sets may still hold the one before.
  std::shared_ptr<SDKAsciiChoiceItemC[]> items(new SDKAsciiChoiceItemC[static_cast<size_t>(m_lMasterCount)]);
  m_pItems = items;
  for (int32_t i = 0; i < m_lMasterCount; ++i) {
    SDKAsciiChoiceItemC& entry = master[i];
    const char* name = entry.GetText() ? entry.GetText() : "";
    const bool maximum = std::strcmp(name, "Scanner's Maximum") == 0;
    if (maximum) entry = SDKAsciiChoiceItemC(std::string(name).c_str(), entry.GetValue(), SDKPackSize(maxLength));
    const SDKRatC width = SDKUnpackSize(entry.GetValue());
    const SDKRatC length = SDKUnpackSize(entry.GetValue2());
    const bool fits = maximum || (NotAbove(length, maxLength) && NotAbove(width, m_ratMaxWidth));
    if (!fits || (predicate && !predicate(m_pOwner, entry.GetText() ? entry.GetText() : ""))) continue;
    m_pItems[static_cast<size_t>(m_lCount++)] = entry;
  }
  return m_lCount;
}

bool FindSoundFile(char* name) {
  if (!name) return false;
  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  const std::string path = std::string(windows) + "\\media\\" + name;
  if (path.size() >= 256 || !SDK_DRIVERC::IsExistingFile(path.c_str())) return false;
  std::strcpy(name, path.c_str());
  return true;
}

bool IsPassportSizeAllowed(SDK_DRIVERC* driver, const char* name) {
  if (!name || std::strncmp(name, "Passport", 8) != 0) return true;
  return (driver->_capabilitydata[39] & (1u << 5)) != 0;
}

// --- NewDriver -------------------------------------------------------------------------

void SDK_DRIVERC::NewDriver() {
  // The kit's XML texts convert in the system's ANSI code page from now on.
  sdk::SDKSetSAXCodePage(CP_ACP);
  ClearStateBlock();
  CoInitializeOnce();
  ConfigSettings& settings = GetConfigSettings();
  const std::string base = ModuleBaseName(33);
  std::strncpy(settings.driver, base.c_str(), sizeof settings.driver - 1);
  settings.presets = 1;
  settings.driverevents = 1;
  m_bTraceLogging = SDKGetSettingInt("scanner", "SDKDebug", 0) != 0 ? 1 : 0;
  settings.logging = m_bTraceLogging;
  settings.pages = 7;
  settings.usedem = 1;
  m_ModuleName = base;
  SetUseSetMany(false);
  SetLogFullReplies(settings.fullreport != 0);
  m_lScannerLanguage = 275;
  SDKBaseC::NewDriver();
}

// --- StartDriver -------------------------------------------------------------------------

void SDK_DRIVERC::StartDriver() {
  CoInitializeOnce();
  if (m_StartDriverKey == 0) return;

  const std::string mutexName = SDKDriverMutexName("StartDriver", m_StartDriverKey);
  m_hStartMutex = CreateMutexA(nullptr, TRUE, mutexName.c_str());
  SDKDebugTrace("CreateMutex(%s) == 0x%llx", mutexName.c_str(),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(m_hStartMutex)));

  const std::string section = ModuleBaseName(81);
  char pageSize[129] = {};
  SDKGetSettingString(section.c_str(), "DefaultPageSize", "", pageSize, sizeof pageSize);
  if (!pageSize[0])
    SDKWriteSettingString(section.c_str(), "DefaultPageSize",
                          GetUserDefaultLangID() == 1033 ? "Letter - 8.5 x 11 in" : "A4 - 210 x 297 mm");

  m_bLegacySaveCompression = SDKGetSettingInt("LegacyMode", ModuleKey("SaveCompression"), 0) != 0 ? 1 : 0;
  m_lLegacyXStep = SDKGetSettingInt("LegacyMode", ModuleKey("XStep"), 0);
  m_lUILanguage = GetUserDefaultUILanguage();
  if (SDKInitCommonControls()) SDKTooltips::SetAddToolCallback(&SDK_DRIVERC::AddToolCallback);

  // Before the kit's start the model tag has no value yet: the folder is
  // then logged empty.
  char presets[260] = {};
  try {
    GetPresetFolder(presets, sizeof presets);
  } catch (int32_t) {
    presets[0] = 0;
  }
  SDKDebugTrace("GetProfileDirectory() returned: %s", presets);

  m_pStampGraphics = std::make_shared<StampGraphicManager>(255);

  SDKDebugTrace("Checking connection...");
  char connection[129] = {};
  SDKGetSettingString(section.c_str(), "Connection", "", connection, sizeof connection);
  if (std::strncmp(connection, "Network", 7) == 0)
    s_pSleep(static_cast<uint32_t>(SDKGetSettingInt(section.c_str(), "Network.StartDelayMS", 1000)));
  SDKDebugTrace("... connection: %s", connection);

  // Range words (low half / high half) until the scanner's own replace them.
  auto range = [this](int word, uint32_t low, uint32_t high) { _capabilitydata[word] = low | high << 16; };
  range(48, 1, 240);
  range(49, 1, 15);
  range(50, 0, 240);
  range(51, 1, 60);
  range(52, 0, 120);
  range(53, 1, 5);
  if (SDKGetSettingInt("Simulate", ModuleKey("HasIA"), 0) != 0) _capabilitydata[65] |= 0x200 | 0x400 | 0x800 | 0x1000;
  if (SDKGetSettingInt("Simulate", ModuleKey("HasBarcode"), 0) != 0)
    _capabilitydata[61] |= 0x40 | 0x80 | 0x100 | 0x200 | 0x400 | 0x800 | 0x2000 | 0x4000 | 0x8000 | 0x10000;

  SDKBaseC::StartDriver();

  m_Help.LocateHelpFile(m_szSenderSection, nullptr);
  const char* helpFile = m_Help.GetHelpFile();
  if (helpFile) {
    std::string lower = helpFile;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    m_Help.Enable(IsExistingFile(lower.c_str()));
  }
  SDKDebugTrace("Help: enabled(%s); file:(%s)", TrueFalse(m_Help.IsEnabled()), helpFile ? helpFile : "<nullptr>");

  SDKDebugPrint(SDKDBG_XML_STRM, "<?xml version=\"1.0\" encoding=\"utf-8\" ?>");
  SDKDebugPrint(SDKDBG_XML_STRM, "<qorblog>");

  if (GetSimulate()) ReadConfigSettings();
  {
    ConfigSettings& settings = GetConfigSettings();
    const std::string base = ModuleBaseName(33);
    std::memset(settings.driver, 0, sizeof settings.driver);
    std::strncpy(settings.driver, base.c_str(), sizeof settings.driver - 1);
  }

  char windows[MAX_PATH] = {};
  GetWindowsDirectoryA(windows, sizeof windows);
  m_hImageLibrary = LoadLibraryA((std::string(windows) + "\\vyxhome\\varnu\\imgpack.dll").c_str());

  if (!m_pPageSizes) BuildPageSizeList();
  m_PageSizes.Init(this, m_lPageSizeCount, m_pPageSizes.get());
  m_pUtilkit = std::make_shared<UtilkitLibrary>();
  LoadSimulationSession();

  SDKDebugTrace("CanPrint: %s", TrueFalse(CanPrint()));
  SDKDebugTrace("CanStamp: %s", TrueFalse(CanStamp()));
  SDKDebugTrace("CanPrintOnPaper: %s", TrueFalse(HasImprinter()));
  SDKDebugTrace("CanPrintOnImage: %s", TrueFalse(SupportsPrintOnImage()));

  ApplyScanWidths();
  FilterPageSizes(SDKRatC(static_cast<int32_t>(m_dwMaxScanLength), 1200));
  SendStartupQueries();
  InitWindowIds();
  ApplyStreamWindows();

  m_hFixedFont = GetStockObject(ANSI_FIXED_FONT);
  m_hBatchIdle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  m_bDriverStarted = 1;
  StartEventHandler(GetConfigSettings().driverevents != 0 && !IsNetworkClient() && !GetSimulate());
  if (LoadUserDefaults(0)) RestoreDefaultsIni();
  // The rebuild sets every tag to its default, Config_1 too, which may
  // select another section of the settings table for the page sizes: the
  // section of the scanner matched comes back afterwards.
  {
    const int32_t section = m_lModelSection;
    RebuildDefaultPreset(false);
    m_lModelSection = section;
  }
  if (m_pUtilkit && m_pUtilkit->IsLoaded()) {
    if (QorbTokenParserExInterface* parser = m_pUtilkit->CreateTokenParserEx())
      m_pTokenParser.reset(parser, [library = m_pUtilkit](QorbTokenParserExInterface* object) {
        library->DestroyTokenParserEx(object);
      });
  }
  ProcessStartupXML();
  SyncPresets();
  m_bNotUsingCitrix = m_NotUsingCitrix.GetValue() != 0 ? 1 : 0;
  if (s_pBeforeFixup) s_pBeforeFixup(this);
}

// Widths in 1/1200 inch; 11040 is 9.2 inches. A scanner (or its flatbed)
// wider than that offers the 12-inch page sizes (setting 3102).
void SDK_DRIVERC::ApplyScanWidths() {
  m_PageSizes.SetMaxWidth(m_dwMaxScanWidth);
  SDKPropertyListC table(GetSettingsTable(), m_lModelSection);
  if (m_dwMaxScanWidth > 11040) {
    table.SetString(3102, "12");
    m_PageSizes.SetMaxWidth(m_dwMaxScanWidth);
  } else if ((_capabilitydata[20] & (1u << 12)) != 0 && m_dwFlatbedWidth > 11040) {
    table.SetString(3102, "12");
    m_PageSizes.SetMaxWidth(m_dwFlatbedWidth);
  }
}

void SDK_DRIVERC::InitWindowIds() {
  m_lWindowIds[0] = 1;
  m_lWindowIds[1] = 2;
  m_lWindowIds[2] = -1;
  m_lWindowIds[3] = -2;
}

// The stream configuration bytes have no writer yet and stay 0, so the loop
// ends at once; it keeps the rule for when they are set.
void SDK_DRIVERC::ApplyStreamWindows() {
  const int32_t saved = m_Window.GetValue();
  auto modeOf = [this](int32_t window) {
    m_Window = window;
    return m_Mode.GetValue();
  };
  for (int i = 0; i < 4 && m_StreamConfig[i] != 0; ++i) {
    int32_t window = 0;
    switch (m_StreamConfig[i]) {
      case 1: window = modeOf(1) == 257 ? 1 : 2; break;
      case 2: window = modeOf(-1) == 257 ? -1 : -2; break;
      case 3: window = modeOf(1) == 776 ? 1 : 2; break;
      case 4: window = modeOf(-1) == 776 ? -1 : -2; break;
      default: break;
    }
    if (window) m_Window = window;
    if (i > 0 && m_Window.GetValue() >= 0) {
      const int32_t resolution = m_XResolution.GetValue().AsLong();
      m_XResolution = SDKRatC(resolution, 1);
      if (IsImageClass(0))
        m_CurrentBinaryRes = SDKRatC(resolution, 1);
      else
        m_CurrentColorRes = SDKRatC(resolution, 1);
    }
  }
  m_Window = saved;
}

void SDK_DRIVERC::RebuildDefaultPreset(bool keep) {
  SDKDebugScopeC scope("SDK_DRIVERC::RebuildDefaultPreset");
  char section[81] = {};
  SDKGetSettingString("Scanner", "Driver", "", section, sizeof section);
  if (SDKGetSettingInt(section, "RebuildDefaultPreset", 1) == 0) return;
  char file[MAX_PATH] = {};
  GetPresetFolder(file, sizeof file);
  PathAppendA(file, "[Default].QRP");
  DWORD error = 0;
  const DWORD attributes = GetFileAttributesA(file);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error = GetLastError();
  } else if (SetFileAttributesA(file, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    SaveDefaultProfile(keep);
  } else {
    error = GetLastError();
  }
  if (error) ReportPresetError("RebuildDefaultPreset", error);
}

// --- EndDriver -------------------------------------------------------------------------

void SDK_DRIVERC::EndDriver() {
  StartEventHandler(false);
  if (m_hBatchIdle) {
    if (s_pWaitBatchIdle(m_hBatchIdle, 3000) != WAIT_OBJECT_0) ScanAheadClear();
    CloseHandle(m_hBatchIdle);
    m_hBatchIdle = nullptr;
  }
  SendSessionEnd();
  s_pSleep(500);
  if (m_bDriverStarted) TrimLogFolder();
  SDKBaseC::EndDriver();
  if (m_hFixedFont) DeleteObject(m_hFixedFont);
  m_hFixedFont = nullptr;
  if (m_pUtilkit && m_pUtilkit->IsLoaded()) m_pTokenParser.reset();
  FreeColorDropoutList();
  if (m_hStartMutex) CloseHandle(m_hStartMutex);
  m_hStartMutex = nullptr;
  CoUninitializeOnce();
  SDKDebugPrint(SDKDBG_XML_STRM, "</qorblog>");
}

void SDK_DRIVERC::OnStackEnd() {
  // Only after a set-up that told the scanner image address or indexing.
  if (m_bImageAddressMode || m_bIndexingMode) ReadImageAddressState(0, 0);
  SDKBaseC::OnStackEnd();
  if (m_hScanBatchMutex) {
    CloseHandle(m_hScanBatchMutex);
    m_hScanBatchMutex = nullptr;
  }
}

bool SDK_DRIVERC::IsExistingFile(const char* path) {
  const DWORD attributes = path ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

namespace {
bool InRange(int32_t id, std::initializer_list<int32_t> ids) {
  for (int32_t one : ids)
    if (one == id) return true;
  return false;
}
}  // namespace

// The controls with tips: the multifeed page's 1085, 1183, 1184 and 1230,
// the log page's 1172, 1173 and 1276 and the layout page's 1174 to 1177
// while their page is active, and the preset buttons 1267 to 1269 while the
// property sheet offers presets (the "presets" switch of the configuration
// settings, 1 by default).
int32_t SDK_DRIVERC::ToolTipFilter(HWND control, SDK_DRIVERC* driver) {
  if (!control || !driver) return 1;
  int32_t id = GetDlgCtrlID(control);
  if (id == 0) id = GetDlgCtrlID(GetParent(control));
  const bool tip = (driver->m_bMultifeedPageActive && InRange(id, {1085, 1183, 1184, 1230})) ||
                   (driver->m_bLogPageActive && InRange(id, {1172, 1173, 1276})) ||
                   (driver->m_bLayoutPageActive && id >= 1174 && id <= 1177) ||
                   (driver->GetConfigSettings().presets == 1 && id >= 1267 && id <= 1269);
  SDKTooltipLevelC* level = SDKTooltips::TopLevel();
  if (!tip || !level || !level->tooltip) return 1;
  char cls[64] = {};
  GetClassNameA(control, cls, sizeof cls);
  RECT client{};
  const bool combo = strcasecmp(cls, "SDKComboBox") == 0 || strcasecmp(cls, "ComboBox") == 0;
  if (combo) GetClientRect(control, &client);
  SDKTooltips::AddTool(level, control, combo ? &client : nullptr);
  SDKDebugTrace("Adding tooltip to hWnd [0x%x], ID[%d]",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(control)), static_cast<int>(id));
  return 1;
}

int32_t SDK_DRIVERC::AddToolCallback(HWND child, SDKTooltipLevelC* level) {
  return ToolTipFilter(child, level ? dynamic_cast<SDK_DRIVERC*>(level->driver) : nullptr);
}
