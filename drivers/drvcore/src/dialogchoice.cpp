// The choice of drvcore's settings dialog: the standard dialog, the preset
// dialog SETDIALOG or a property sheet whose pages follow the configuration
// file (configsettings.xml), the scanner's capabilities and the tags; the
// sheet's button order; the five configuration entries that SETDIALOG's
// buttons call, each reopening on the page it was left on; SETDIALOG's
// layout.
//
// The page lists, the button order and the configuration memories are
// module-wide and the results static: the dialogs are modal and run on the
// application's thread, so a result is valid until the next call.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "drvcore/driver.h"
#include "sdklib/debug.h"
#include "sdklib/dialogs.h"
#include "sdklib/settings.h"
#include "win32/ui/user.h"

namespace {

// The page templates by identifier (there is no page 24).
const char* const kPageNames[30] = {
    "PPG_MAIN",          "PPG_LAYOUT_TREMSY",     "PPG_SIZE",          "PPG_IMAGEPROCESSING",
    "PPG_IMAGEPROCESSING_BIN", "PPG_FEEDER",      "PPG_TRANSPORT",     "PPG_SLEEVE",
    "PPG_MULTIFEED",     "PPG_MULTIFEED_USMX",    "PPG_ACD",           "PPG_COLORDROPOUT",
    "PPG_COLORCONTROL",  "PPG_COLORBACKGROUND",   "PPG_EDGEFILL",      "PPG_BLANKIMAGEDETECT",
    "PPG_BARCODEREADING", "PPG_LOG",              "PPG_DEBUG",         "PPG_ABOUT",
    "PPG_IMPRINTER",     "PPG_STAMP_TEXT",        "PPG_STAMP_GRAPHIC", "PPG_STAMP_LAYOUT",
    nullptr,             "PPG_IMAGEADDRESS",      "PPG_IMGADDWITHINDEX", "PPG_PATCHBATCH",
    "PPG_PATCHONLY",     "PPG_STACKING"};

// The grouped sequence: the image group (13 pages), the device group (12)
// and the stamp group (3); PPG_ABOUT ends the first two.
const int32_t kGrouped[28] = {0, 1, 2, 3, 4, 10, 11, 12, 13, 14, 15, 16, 19,
                              5, 6, 7, 9, 25, 26, 20, 27, 28, 17, 18, 19,
                              21, 22, 23};
struct GroupC {
  int32_t first, count;
};
const GroupC kGroups[3] = {{0, 13}, {13, 12}, {25, 3}};

// The full sequence: no PPG_SIZE and no PPG_MULTIFEED_USMX, but
// PPG_MULTIFEED and PPG_STACKING.
const int32_t kFull[27] = {0, 1, 3, 4, 11, 12, 13, 14, 5, 6, 7, 8, 10, 15, 16, 17, 18, 20, 21, 22, 23, 25, 26, 27,
                           28, 29, 19};

const char* const kSortingPages[3] = {"PPG_SORTINGGENERAL", "PPG_SORTINGPATCH", "PPG_SORTINGBARCODE"};

constexpr char kBasicPages[] = "PPG_BASIC_MAIN|PPG_BASIC_IMAGEPROCESSING|PPG_BASIC_TRANSPORT|PPG_BASIC_LOG|PPG_ABOUT";

constexpr uint32_t kSheet = 0x80, kNoDefault = 0x100, kCopy = 0x200, kHelpButton = 0x2000, kStamp = 0x8000;
constexpr int32_t kPanelLeft = 1, kPanelRollUp = 0x400;

// The configuration memories: the group whose pages the list holds, and
// the page each configuration was left on (image; device and stamp;
// sorting).
enum LastPage { kImagePage, kDevicePage, kSortingPage };

// Appends "|" and a page name to the list; an append that does not fit
// leaves the list empty, as the bounded string functions do.
void AppendPage(char* list, size_t size, const char* name) {
  const size_t used = std::strlen(list), add = std::strlen(name) + 1;
  if (used + add >= size) {
    list[0] = 0;
    return;
  }
  list[used] = '|';
  std::memcpy(list + used + 1, name, add);
}

void CopyPage(char* list, size_t size, const char* name) {
  const size_t n = std::strlen(name);
  if (n >= size) {
    list[0] = 0;
    return;
  }
  std::memcpy(list, name, n + 1);
}

// A name for the caller's buffer: empty when it does not fit.
void CopyName(char* buffer, int32_t size, const char* name) {
  if (!buffer || size <= 0) return;
  const size_t n = std::strlen(name);
  if (n >= static_cast<size_t>(size)) {
    buffer[0] = 0;
    return;
  }
  std::memcpy(buffer, name, n + 1);
}

HWND Item(HWND dialog, int id) { return GetDlgItem(dialog, id); }

// A control's rectangle in its dialog's client coordinates.
RECT RectIn(HWND dialog, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void Place(HWND control, int x, int y, int cx, int cy) {
  SetWindowPos(control, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The dialog flags a configuration entry runs with, restored with the wait
// cursor however the dialog ends.
class ConfigurationScopeC {
 public:
  explicit ConfigurationScopeC(SDK_DRIVERC* driver)
      : m_pDriver(driver), m_lFlags(driver->m_lDialogFlags), m_hCursor(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
  ~ConfigurationScopeC() {
    m_pDriver->m_lDialogFlags = m_lFlags;
    SetCursor(m_hCursor);
  }
  ConfigurationScopeC(const ConfigurationScopeC&) = delete;
  ConfigurationScopeC& operator=(const ConfigurationScopeC&) = delete;

 private:
  SDK_DRIVERC* m_pDriver;
  int32_t m_lFlags;
  HCURSOR m_hCursor;
};

// The configuration's page memory in the framework's start page for the
// length of the dialog.
class StartPageScopeC {
 public:
  explicit StartPageScopeC(int32_t& memory) : m_rMemory(memory) { std::swap(m_rMemory, SDKSheetStartPage()); }
  ~StartPageScopeC() { std::swap(m_rMemory, SDKSheetStartPage()); }
  StartPageScopeC(const StartPageScopeC&) = delete;
  StartPageScopeC& operator=(const StartPageScopeC&) = delete;

 private:
  int32_t& m_rMemory;
};

// The common steps of the configuration entries: the group, the flags (the
// driver's own with add, then what the name needs, less remove), the page
// memory and the modal dialog. Answers the dialog's result.
int32_t RunConfiguration(SDK_DRIVERC* driver, HWND parent, int32_t group, LastPage last, uint32_t add,
                         uint32_t remove, bool sorting) {
  ConfigurationScopeC scope(driver);
  SDK_DRIVERC::s_lConfigGroup = group;
  uint32_t flags = static_cast<uint32_t>(driver->m_lDialogFlags) | add;
  driver->m_lDialogFlags = static_cast<int32_t>(flags);
  driver->ResetPanelStatus();
  char name[1024] = {};
  uint8_t sheet = 1;
  if (sorting)
    driver->GetSortingDialogName(0, name, sizeof name, &sheet, &flags);
  else
    driver->GetDialogName(0, name, sizeof name, &sheet, &flags);
  flags &= ~remove;
  StartPageScopeC page(SDK_DRIVERC::s_lLastPage[last]);
  return driver->DoModalDialog(parent, name, flags);
}

SDK_DRIVERC* DriverOf(SDKDriverBaseC* base) { return dynamic_cast<SDK_DRIVERC*>(base); }

}  // namespace

int32_t SDK_DRIVERC::s_lConfigGroup = 0;
int32_t SDK_DRIVERC::s_lLastPage[3] = {};

// --- Overrides of the kit's dialog operations -----------------------------------------------

int32_t SDK_DRIVERC::DoPropertySheet(HWND parent, const char* caption, const char* pages, uint32_t flags,
                                     bool modeless, SDKModelessRecordC* record) {
  // A sheet that is not left with OK keeps the preset it opened with.
  const char* selected = m_ProfileNameSelect.GetAscii();
  const std::string saved = selected ? selected : "";
  const int32_t result = SDKBaseC::DoPropertySheet(parent, caption, pages, flags, modeless, record);
  if (result != 0) m_ProfileNameSelect.SetAscii(saved.c_str());
  return result;
}

int32_t SDK_DRIVERC::AboutDialog(intptr_t parent) {
  return DoModalDialog(reinterpret_cast<HWND>(parent), "PPG_ABOUT,%s", 0x1A0);
}

int32_t SDK_DRIVERC::GetDialogName(int32_t kind, char* buffer, int32_t size, uint8_t* sheet, uint32_t* flags) {
  uint32_t none = 0;
  if (!flags) flags = &none;
  m_bStandardUI = SDKGetSettingInt("Scanner", "UseStandardQorbUI", 0);
  if (m_bStandardUI != 0) {
    CopyName(buffer, size, "STANDARD_DLG");
    if (sheet) *sheet = 0;
    return 0;
  }
  const ConfigSettings& settings = GetConfigSettings();
  const bool presets = kind == 0 && (m_bDriverStarted ? settings.presets != 0 : true);
  if (presets && !(*flags & kSheet)) {
    CopyName(buffer, size, "SETDIALOG");
    return 0;
  }
  if (m_UseProperties.GetValue() == 1) {
    CopyName(buffer, size, BuildPageList(kind == 0));
    if (settings.presets || (settings.pages & 1)) *flags |= kCopy;
  } else {
    AddPanelButton("IDD_BASIC_PANEL_LEFT", kPanelLeft, nullptr);
    CopyName(buffer, size, kBasicPages);
    if (IsDialogActive()) m_Window = 0;
  }
  if (m_Help.IsEnabled() && (m_Help.GetFlags() & SDK_HELP_HTML)) *flags |= kHelpButton;
  if (sheet) *sheet = 1;
  return 0;
}

int32_t SDK_DRIVERC::SetDialog(intptr_t parent, intptr_t flags) {
  if (IsDemActive() || SDKGetSettingInt("Simulate", ModuleKey("uidialogtest"), 0) != 0)
    return RunScannerDialog(reinterpret_cast<HWND>(parent), flags);
  const char* selected = m_ProfileNameSelect.GetAscii();
  const std::string saved = selected ? selected : "";
  const int32_t result = SDKBaseC::SetDialog(parent, flags);
  if (result == 0) {
    SetPaperSource(m_MaxPages.GetValue());
    const char* now = m_ProfileNameSelect.GetAscii();
    const std::string chosen = now ? now : "";
    if (chosen != saved) {
      // Selected again outside the dialog, the preset's power settings
      // reach the scanner.
      const int32_t running = m_bDialogActive;
      m_bDialogActive = 0;
      struct Back {
        int32_t& flag;
        int32_t value;
        ~Back() { flag = value; }
      } back{m_bDialogActive, running};
      m_ProfileNameSelect.SetAscii(chosen.c_str());
    }
  }
  return result;
}

int32_t SDK_DRIVERC::OnCopyButton(HWND page, const char*) {
  // A window without a partner is no failure of the button: the copy
  // reports it (-4433) and the sheet goes on.
  try {
    CopyWindows(page);
  } catch (int error) {
    if (error != VYX_ERR_SOFTWARE) throw;
  }
  return 0;
}

const int32_t* SDK_DRIVERC::GetPageList() {
  static int32_t buttons[8];
  int32_t n = 0;
  if (static_cast<uint32_t>(m_lDialogFlags) & kCopy) buttons[n++] = SDK_ID_COPY;
  buttons[n++] = SDK_PAGELIST_SEPARATOR;
  buttons[n++] = IDOK;
  buttons[n++] = IDCANCEL;
  if (m_Help.IsEnabled()) buttons[n++] = IDHELP;
  buttons[n++] = SDK_ID_DEFAULT;
  buttons[n] = 0;
  return buttons;
}

int32_t SDK_DRIVERC::BuildResourceModuleList(bool rebuild) {
  SDKBaseC::BuildResourceModuleList(rebuild);
  if (m_hImageLibrary) {
    auto* images = new SDKResourceModuleC;
    images->module = m_hImageLibrary;
    images->prefix = new char[5];
    std::memcpy(images->prefix, "UJO_", 5);
    AddResourceModule(images);
  }
  return 0;
}

// --- Page lists ---------------------------------------------------------------------------

bool SDK_DRIVERC::IsPageIncluded(int32_t id) {
  switch (id) {
    case 2:
      return m_SnapToSizeEnabled.IsVisible();
    case 3:
      return m_bMoreDialogPages == 0;
    case 4:
      return m_bMoreDialogPages != 0;
    case 7:
      return m_CarrierSheet.GetTagId() != 0;
    case 20:
      return CanPrint();
    case 25:
      return SupportsImageAddress() && !HasCapability(SDKCap::kIndexingBatesStamp) &&
             !HasCapability(SDKCap::kIndexingMultiplePage) && !HasCapability(SDKCap::kIndexingSinglePage);
    case 26:
      return m_IAEnable.IsApplicable();
    case 27:
      return SupportsImageAddress();
    case 28:
      return m_Patch10.IsVisible();
    default:
      return true;
  }
}

const char* SDK_DRIVERC::BuildPageList(bool full) {
  static char list[1024];
  int32_t start = 0;
  m_bMoreDialogPages = 0;
  const ConfigSettings& settings = GetConfigSettings();
  bool presets = settings.presets != 0;
  if (!full) {
    start = 1;
    m_bMoreDialogPages = 1;
    presets = false;
  }
  const int32_t panel = settings.rollup ? kPanelLeft | kPanelRollUp : kPanelLeft;
  int32_t pages[64];
  int32_t count = 0;
  auto take = [&](const int32_t* from, int32_t n) {
    for (int32_t i = 0; i < n; ++i) pages[count++] = from[i];
  };
  const uint32_t mask = settings.pages;
  if (presets) {
    AddPanelButton("IDD_PANEL_TOP", 0, nullptr);
    const int32_t group = s_lConfigGroup >= 0 && s_lConfigGroup <= 2 ? s_lConfigGroup : 0;
    take(kGrouped + kGroups[group].first, kGroups[group].count);
    if (group == 0) AddPanelButton("IDD_PANEL_LEFT", kPanelLeft, nullptr);
    if (group == 2 && !CanPrint()) ++start;
  } else if (mask != 0 && mask != 7) {
    if (mask & 1) {
      take(kGrouped + kGroups[0].first, kGroups[0].count);
      AddPanelButton("IDD_PANEL_LEFT", panel, nullptr);
    }
    if (mask & 2) take(kGrouped + kGroups[1].first, kGroups[1].count);
    if (mask & 4) take(kGrouped + kGroups[2].first, kGroups[2].count);
  } else {
    AddPanelButton("IDD_PANEL_LEFT", panel, nullptr);
    take(kFull, 27);
  }
  list[0] = 0;
  if (start >= count) return list;
  // The first page is taken whatever its condition says.
  CopyPage(list, sizeof list, kPageNames[pages[start]]);
  for (int32_t i = start + 1; i < count && list[0]; ++i)
    if (IsPageIncluded(pages[i])) AppendPage(list, sizeof list, kPageNames[pages[i]]);
  return list;
}

const char* SDK_DRIVERC::BuildSortingPageList() {
  static char list[512];
  const bool included[3] = {true, HasCapability(SDKCap::kSortPatch), HasCapability(SDKCap::kSortBarcode)};
  list[0] = 0;
  for (int32_t i = 0; i < 3; ++i) {
    if (!included[i]) continue;
    if (list[0])
      AppendPage(list, sizeof list, kSortingPages[i]);
    else
      CopyPage(list, sizeof list, kSortingPages[i]);
  }
  return list;
}

int32_t SDK_DRIVERC::GetSortingDialogName(int32_t kind, char* buffer, int32_t size, uint8_t* sheet,
                                          uint32_t* flags) {
  uint32_t none = 0;
  if (!flags) flags = &none;
  const bool presets = kind == 0 && (m_bDriverStarted ? GetConfigSettings().presets != 0 : true);
  if (kind != 0 || !presets || (*flags & kSheet)) {
    const std::string name = std::string(BuildSortingPageList()) + ",Properties for %1";
    CopyName(buffer, size, name.c_str());
    if (m_Help.IsEnabled() && (m_Help.GetFlags() & SDK_HELP_HTML)) *flags |= kHelpButton;
    SendSortManagerGet();
    if (sheet) *sheet = 1;
  } else {
    CopyName(buffer, size, "SETDIALOG");
  }
  return 0;
}

void SDK_DRIVERC::ResetPanelStatus() {
  char module[64] = {};
  SDKGetModuleBaseName(module, sizeof module);
  SDKWriteSettingString(module, "PanelStatus", "");
}

// --- The configuration entries ---------------------------------------------------------------

VYX_EXPORT int32_t ConfigureImage(SDKDriverBaseC* base, HWND callback) {
  SDK_DRIVERC* driver = DriverOf(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("ConfigureImage");
  driver->m_Help.SetFlags(driver->m_Help.GetFlags() & ~SDK_HELP_WINHELP);
  RunConfiguration(driver, callback, 0, kImagePage, kSheet, 0, false);
  return 0;
}

VYX_EXPORT int32_t ConfigureSettings(SDKDriverBaseC* base, HWND callback) {
  SDK_DRIVERC* driver = DriverOf(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("ConfigureSettings");
  const int32_t flags = driver->m_lDialogFlags;
  struct Back {
    SDK_DRIVERC* driver;
    int32_t flags;
    ~Back() { driver->m_lDialogFlags = flags; }
  } back{driver, flags};
  driver->m_lDialogFlags = flags | static_cast<int32_t>(kNoDefault);
  return ConfigureImage(base, callback);
}

VYX_EXPORT int32_t ConfigureDevice(SDKDriverBaseC* base, HWND callback) {
  SDK_DRIVERC* driver = DriverOf(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("ConfigureDevice");
  RunConfiguration(driver, callback, 1, kDevicePage, kSheet, kCopy, false);
  return 0;
}

VYX_EXPORT int32_t ConfigureDigitalStamp(SDKDriverBaseC* base, HWND callback) {
  SDK_DRIVERC* driver = DriverOf(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("ConfigureDigitalStamp");
  const int32_t result = RunConfiguration(driver, callback, 2, kDevicePage, kStamp | kSheet | 0x8, kCopy, false);
  if (result == 0 && driver->CanPrint()) driver->CarryStampToImprinter();
  return 0;
}

VYX_EXPORT int32_t ConfigureSorting(SDKDriverBaseC* base, HWND callback) {
  SDK_DRIVERC* driver = DriverOf(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("ConfigureSorting");
  RunConfiguration(driver, callback, 1, kSortingPage, kSheet, 0, true);
  return 0;
}

void SDK_DRIVERC::CarryStampToImprinter() {
  // The stamp's orientation and top offset (method 1) become the paper
  // imprinter's (method 0), in every element.
  const int32_t method = m_ImprinterMethod.GetValue();
  struct Back {
    SDK_DRIVERC* driver;
    int32_t method;
    ~Back() { driver->m_ImprinterMethod = method; }
  } back{this, method};
  m_ImprinterMethod = 1;
  const int32_t orientation = m_ImprinterOrientation.GetValue();
  const int32_t offset = m_ImprinterYOffset.GetValue();
  m_ImprinterMethod = 0;
  m_ImprinterOrientation = orientation;
  m_ImprinterYOffset = offset;
}

// --- SETDIALOG --------------------------------------------------------------------------------

void SDK_DRIVERC::ArrangeSetDialog(HWND dialog) {
  const LONG units = GetDialogBaseUnits();
  const int hUnit = LOWORD(units), vUnit = HIWORD(units);
  // "Settings..." stands in for "Image..." in basic mode.
  if (HWND settings = Item(dialog, 1285), image = Item(dialog, 1281); settings && image) {
    const RECT at = RectIn(dialog, image);
    SetWindowPos(settings, nullptr, at.left, at.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  HWND sorting = Item(dialog, 1287);
  if (!SupportsSorting() && sorting) {
    const RECT button = RectIn(dialog, sorting);
    const int width = button.right - button.left;
    for (int id : {1584, 1123, 1124, 1125, 1126, 1323, 1324}) {
      HWND control = Item(dialog, id);
      if (!control) continue;
      const RECT r = RectIn(dialog, control);
      // The list and the edit are custom controls around an inner window,
      // which narrows by the same width (whole, borders included) whether
      // or not the control resized it on being narrowed.
      HWND inner = id == 1124 || id == 1126 ? GetWindow(control, GW_CHILD) : nullptr;
      RECT in{};
      if (inner) GetWindowRect(inner, &in);
      Place(control, r.left, r.top, r.right - r.left - width, r.bottom - r.top);
      if (inner)
        SetWindowPos(inner, nullptr, 0, 0, in.right - in.left - width, in.bottom - in.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    HWND combo = Item(dialog, 1284), group = Item(dialog, 1323);
    if (m_UseProperties.IsVisible() && combo && group) {
      const RECT g = RectIn(dialog, group), c = RectIn(dialog, combo);
      Place(combo, c.left, c.top, g.right - 2 * hUnit - c.left, c.bottom - c.top);
    }
    for (int id : {1254, IDOK, IDCANCEL}) {
      HWND control = Item(dialog, id);
      if (!control) continue;
      const RECT r = RectIn(dialog, control);
      SetWindowPos(control, nullptr, r.left - width, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT frame{};
    GetWindowRect(dialog, &frame);
    SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left - (width - hUnit), frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (!m_bSimplifiedUI) {
    // Without the basic and advanced choice the buttons take its row.
    HWND combo = Item(dialog, 1284), group = Item(dialog, 1323);
    if (combo) {
      const int top = RectIn(dialog, combo).top;
      int bottom = -1;
      for (int id : {1281, 1282, 1283, 1287}) {
        HWND button = Item(dialog, id);
        if (!button) continue;
        const RECT r = RectIn(dialog, button);
        SetWindowPos(button, nullptr, r.left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        bottom = std::max<int>(bottom, top + (r.bottom - r.top));
      }
      if (group && bottom >= 0) {
        const RECT g = RectIn(dialog, group);
        Place(group, g.left, g.top, g.right - g.left, bottom + vUnit - g.top);
      }
    }
  }
}

VYX_EXPORT int32_t SETDIALOG_start(SDKDriverBaseC* base, HWND dialog) {
  SDK_DRIVERC* driver = DriverOf(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("SETDIALOG_start");
  // Without the simplified interface the choice does not apply and reads
  // as advanced.
  if (driver->m_UseProperties.IsApplicable()) driver->m_UseProperties = driver->GetConfigSettings().basic ? 0 : 1;
  driver->ArrangeSetDialog(dialog);
  if (driver->m_UseProperties.GetValue() == 0) driver->SyncBasicWindows();
  return 0;
}

VYX_EXPORT int32_t SETDIALOG_exit(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* driver = DriverOf(base);
  if (!driver) return 0;
  SDKDebugScopeC trace("SETDIALOG_exit");
  driver->SyncBasicWindows();
  return 0;
}
