// The pages that show what the scanner reports of itself: the About page's
// device information (CLogGeneralHandler) and the log pages' list of the
// general, meter and operator logs (CLogHandler), read from the report
// files the scanner writes on a "get"; and the log pages' buttons (copy,
// save, open the trace file or its folder, choose the log package's
// folder).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "drvcore/driver.h"
#include "listview.h"
#include "drvcore/loghandlers.h"
#include "pagecallback.h"
#include "keydict/keywordnames.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"
#include "sdkxml/wmqhandlers.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/format.h"
#include "win32/memory.h"
#include "win32/msgbox.h"
#include "win32/ui/clipboard.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/gdi.h"
#include "win32/ui/shell.h"
#include "win32/ui/user.h"

// The report file a "get" reply names: the text between "<filename>" and
// "</filename>", inside "<![CDATA[" ... "]]" when it is there; "" when the
// reply names none.
std::string ReportFileName(const char* reply) {
  const std::string text = reply ? reply : "";
  const size_t open = text.find("<filename>");
  if (open == std::string::npos) return "";
  const size_t start = open + std::strlen("<filename>");
  const size_t close = text.find("</filename>", start);
  if (close == std::string::npos) return "";
  std::string name = text.substr(start, close - start);
  const size_t cdata = name.find("<![CDATA[");
  if (cdata != std::string::npos) {
    const size_t from = cdata + std::strlen("<![CDATA[");
    const size_t end = name.find("]]", from);
    name = name.substr(from, end == std::string::npos ? std::string::npos : end - from);
  }
  return name;
}


namespace {

// --- The list view ------------------------------------------------------------------------------

RECT ClientRectIn(HWND parent, HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// --- The scanner's reports ---------------------------------------------------------------------------

// The file the scanner writes for a report of one of its device types
// (KW_ADF, KW_FLATBED; 0 leaves the device type alone). Device errors pass
// on to the caller.
std::string ReportOf(SDK_DRIVERC& d, int32_t deviceType, int32_t report) {
  if (deviceType != 0) d.SetValue(KW_DEVICETYPE, deviceType, 0);
  d.SendGetKey(report);
  return ReportFileName(d.GetReply());
}

// Decision: the rows of the log list are formatted as the scanner's own
// tools print them, "%-19s%12s" of a label and a value.
std::string LabelRow(const char* label, const char* value) {
  char row[512];
  std::snprintf(row, sizeof row, "%-19s%12s", label, value ? value : "");
  return row;
}

}  // namespace

// --- CLogGeneralHandler: the About page's device information ---------------------------------------

namespace {
struct GeneralRowC {
  int32_t key;
  const char* label;
  const char* format;
};
constexpr GeneralRowC kGeneralRows[] = {
    {KW_MODEL, "Model", "%s"},
    {KW_SERIALNUMBER, "Serial Number", "%s"},
    {KW_VERSIONDRIVER, "Driver.dll", "%s"},
    {KW_VERSIONDEVICE, "Device.dll", "%s"},
    {KW_VERSIONDEVICEMANAGER, "DeviceManager.dll", "%s"},
    {KW_CONNECTION, "Connection", "%s"},
    {KW_BACKGROUND, "Background Front", "%s"},
    {KW_BACKGROUNDREAR, "Background Rear", "%s"},
    {KW_METERPOWER, "Power-On", "%.1f hours"},
    {KW_METERTRANSPORT, "Transport", "%.1f hours"},
    {KW_METERLAMPFRONT, "Lamp Front", "%.1f hours"},
    {KW_METERLAMPREAR, "Lamp Rear", "%.1f hours"},
    {KW_METERFIRSTSCAN, "First Scan", "%s"},
    {KW_METERPAGECOUNT, "Total Pages", "%s"},
    {KW_MULTIFEEDCOUNT, "Multifeed Count", "%s"},
};
// The flatbed accessory's name; its last letter is not compared.
constexpr const char kFlatbedAccessory[] = "VARNU A3 Size Flatbed Accessory";
}  // namespace

CLogGeneralHandler::CLogGeneralHandler(SDKXmlDeviceC* owner, HWND list) : CWmqTaskHandler(owner), m_hList(list) {}

int CLogGeneralHandler::OnStartDocument() {
  CWmqTaskHandler::OnStartDocument();
  if (m_bFlatbedSection) return sdk::kSAXContinue;
  // One row for each keyword the report may hold, its format in the second
  // column until the value comes. A keyword that already has its row (a
  // second report into the same list) keeps it: the list never shows a
  // row twice.
  for (const GeneralRowC& row : kGeneralRows) {
    if (FindRow(m_hList, row.key) >= 0) continue;
    const int index = AddRow(m_hList, row.label, row.key);
    SetCell(m_hList, index, 1, row.format);
    m_NotSeen.push_back(row.key);
  }
  return sdk::kSAXContinue;
}

int CLogGeneralHandler::OnElementEnd(const char* name) {
  CWmqTaskHandler::OnElementEnd(name);
  const int32_t key = GetElementKey();
  const char* text = GetText();
  if (key == KW_CDNAME) {
    if (std::strncmp(text, kFlatbedAccessory, sizeof kFlatbedAccessory - 2) == 0) {
      const int index = AddRow(m_hList, "Flatbed", -1);
      SetCell(m_hList, index, 1, text);
      m_bFlatbedAccessory = true;
    }
    return sdk::kSAXContinue;
  }
  if (key == KW_FLATBED) {
    m_bFlatbedSection = true;
    return sdk::kSAXContinue;
  }
  if (key == KW_SERIALNUMBER && m_bFlatbedAccessory) {
    // The accessory's own serial number, on a row of its own.
    const int index = AddRow(m_hList, "Serial Number", -1);
    SetCell(m_hList, index, 1, text);
    std::erase(m_NotSeen, key);
    return sdk::kSAXContinue;
  }
  const GeneralRowC* row = nullptr;
  for (const GeneralRowC& r : kGeneralRows)
    if (r.key == key) row = &r;
  if (!row) return sdk::kSAXContinue;
  const int index = FindRow(m_hList, key);
  if (index < 0) return sdk::kSAXContinue;
  char value[256];
  if (std::strstr(row->format, "%.1f"))
    std::snprintf(value, sizeof value, row->format, std::atoi(text) / 10.0);
  else
    std::snprintf(value, sizeof value, row->format, text);
  SetCell(m_hList, index, 1, value);
  std::erase(m_NotSeen, key);
  return sdk::kSAXContinue;
}

int CLogGeneralHandler::OnEndDocument() {
  for (int32_t key : m_NotSeen) {
    const int index = FindRow(m_hList, key);
    if (index >= 0) SendMessageA(m_hList, LVM_DELETEITEM, static_cast<WPARAM>(index), 0);
  }
  m_NotSeen.clear();
  return sdk::kSAXContinue;
}

// --- PPG_ABOUT ----------------------------------------------------------------------------------------

VYX_EXPORT int32_t PPG_ABOUT_start(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_ABOUT_start");
  // The base driver's "<name>=<version>" as "<name> Version <version>",
  // just above the driver's own version line.
  if (HWND version = GetDlgItem(page, 1619)) {
    std::string line = d->m_BaseModule;
    if (const size_t eq = line.find('='); eq != std::string::npos) line.replace(eq, 1, " Version ");
    SetWindowTextA(version, line.c_str());
    if (HWND below = GetDlgItem(page, 1620)) {
      const RECT r = ClientRectIn(page, version), b = ClientRectIn(page, below);
      SetWindowPos(version, nullptr, b.left, b.top - (r.bottom - r.top), 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
  }
  HWND list = GetDlgItem(page, 1133);
  if (!list) return 0;
  SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  InsertColumn(list, 0, "Item", 100);
  InsertColumn(list, 1, "Description", 100);
  if (!d->m_bDriverStarted) {
    AddRow(list, "<<Not available>>");
    return 0;
  }
  CLogGeneralHandler handler(d, list);
  try {
    std::string file = ReportOf(*d, KW_ADF, KW_LOGGENERALXML);
    if (!file.empty()) handler.ParseFile(file.c_str());
    if (d->HasCapability(SDKCap::kPaperSourceFlatbed)) {
      file = ReportOf(*d, KW_FLATBED, KW_LOGGENERALXML);
      if (!file.empty()) handler.ParseFile(file.c_str());
    }
  } catch (int32_t) {
    // The page opens with what the scanner reported before the error.
  }
  return 0;
}

VYX_EXPORT int32_t PPG_ABOUT_activate(SDKDriverBaseC*, HWND page) {
  SDKDebugScopeC trace("PPG_ABOUT_activate");
  RECT client{};
  GetClientRect(page, &client);
  for (int id : {1133, 1586}) {
    HWND control = GetDlgItem(page, id);
    if (!control) continue;
    const RECT r = ClientRectIn(page, control);
    SetWindowPos(control, nullptr, 0, 0, std::max(0L, static_cast<long>(client.right - 8 - r.left)), r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (HWND list = GetDlgItem(page, 1133)) {
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    RECT inside{};
    GetClientRect(list, &inside);
    const int first = static_cast<int>(SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0));
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 1, std::max(0, static_cast<int>(inside.right) - first));
  }
  return 0;
}

// --- CLogHandler: the log pages' general log --------------------------------------------------------------

namespace {
struct LogRowC {
  int32_t key;
  const char* label;  // null: the text alone
};
constexpr LogRowC kLogRows[] = {
    {KW_CDNAME, nullptr},
    {KW_PRINTER, "Printer:"},
    {KW_MODEL, "Model"},
    {KW_CONNECTION, "Connection:"},
    {KW_VERSIONFIRMWARE, "Firmware.dll:"},
    {KW_VERSIONDRIVER, "Driver.dll:"},
    {KW_VERSIONDEVICE, "Device.dll:"},
    {KW_VERSIONDEVICEMANAGER, "DeviceManager.dll:"},
    {KW_BACKGROUND, "Background Front:"},
    {KW_BACKGROUNDREAR, "Background Rear:"},
    {KW_SERIALNUMBER, "Serial Number:"},
};
}  // namespace

CLogHandler::CLogHandler(SDKXmlDeviceC* owner, HWND list) : CWmqTaskHandler(owner), m_hList(list) {}

int CLogHandler::OnStartDocument() {
  CWmqTaskHandler::OnStartDocument();
  m_nNextRow = RowCount(m_hList);
  return sdk::kSAXContinue;
}

int CLogHandler::OnElementEnd(const char* name) {
  CWmqTaskHandler::OnElementEnd(name);
  for (const LogRowC& row : kLogRows) {
    if (row.key != GetElementKey()) continue;
    AddRow(m_hList, row.label ? LabelRow(row.label, GetText()) : std::string(GetText()));
    ++m_nNextRow;
    break;
  }
  return sdk::kSAXContinue;
}

// --- The log pages ------------------------------------------------------------------------------------

namespace {

// Set after the first activation has laid the list out; cleared when the
// sheet closes.
bool g_bLogPageLaidOut = false;

// The separator of the list's sections: an empty row and a row of 104 '-'.
void AddSeparator(HWND list) {
  AddRow(list, "");
  AddRow(list, std::string(104, '-'));
}

// A titled section of a text report: every line a row (line ends removed,
// at most 255 characters).
void AddSection(SDK_DRIVERC& d, HWND list, const char* title, const std::string& file) {
  AddRow(list, "");
  AddRow(list, SDKLocalisedText(title, &d));
  AddRow(list, std::string(104, '-'));
  AddRow(list, "");
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (line.size() > 255) line.resize(255);
    AddRow(list, line);
  }
}

// Decision: the list is drawn in the system's fixed font at its own size,
// made once for the process when the GUI font's characters are ANSI ones
// (its character set as the text metrics report it: a font of the default
// set has the system's).
HFONT LogListFont() {
  static HFONT font = [] {
    HDC dc = GetDC(nullptr);
    HGDIOBJ was = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    TEXTMETRICA metrics{};
    const bool measured = GetTextMetricsA(dc, &metrics) != FALSE;
    SelectObject(dc, was);
    ReleaseDC(nullptr, dc);
    if (!measured || metrics.tmCharSet != ANSI_CHARSET) return static_cast<HFONT>(nullptr);
    LOGFONTA fixed{};
    GetObjectA(GetStockObject(SYSTEM_FIXED_FONT), sizeof fixed, &fixed);
    fixed.lfCharSet = ANSI_CHARSET;
    return CreateFontIndirectA(&fixed);
  }();
  return font;
}

int32_t LogActivate(SDKDriverBaseC* base, HWND page) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  HCURSOR was = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  d->m_bLogPageActive = 1;
  if (HWND list = GetDlgItem(page, 1115)) {
    if (HFONT font = LogListFont()) SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    InsertColumn(list, 0, "Log Message", 100);
    try {
      CLogHandler handler(d, list);
      std::string file = ReportOf(*d, KW_ADF, KW_LOGGENERALXML);
      if (!file.empty()) handler.ParseFile(file.c_str());
      if (d->HasCapability(SDKCap::kPaperSourceFlatbed)) {
        AddSeparator(list);
        file = ReportOf(*d, KW_FLATBED, KW_LOGGENERALXML);
        if (!file.empty()) handler.ParseFile(file.c_str());
      }
      if (!d->GetSimulate()) {
        file = ReportOf(*d, 0, KW_LOGMETER);
        if (!file.empty()) AddSection(*d, list, "Meter Log", file);
        file = ReportOf(*d, 0, KW_LOGOPERATOR);
        if (!file.empty()) AddSection(*d, list, "Operator Log", file);
      }
    } catch (int32_t) {
      // What was read stays in the list.
    }
    if (!g_bLogPageLaidOut) {
      // Decision: the list keeps its place and reaches to one horizontal
      // unit before the page's right edge and one vertical unit above its
      // bottom.
      RECT client{};
      GetClientRect(page, &client);
      const RECT r = ClientRectIn(page, list);
      const LONG units = GetDialogBaseUnits();
      SetWindowPos(list, nullptr, 0, 0, std::max(0L, static_cast<long>(client.right - LOWORD(units) - r.left)),
                   std::max(0L, static_cast<long>(client.bottom - HIWORD(units) - r.top)),
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      g_bLogPageLaidOut = true;
      // The basic page's list stands in its "Debug" group: the group ends
      // below it.
      FitGroupBox(page, 4711, 1115);
    }
    // The column as wide as its widest row, at least as wide as the list.
    SendMessageA(list, LVM_SETCOLUMNWIDTH, 0, LVSCW_AUTOSIZE);
    RECT inside{};
    GetClientRect(list, &inside);
    if (SendMessageA(list, LVM_GETCOLUMNWIDTH, 0, 0) < inside.right)
      SendMessageA(list, LVM_SETCOLUMNWIDTH, 0, inside.right);
  }
  // The trace file of the run; no page of this driver has the path control.
  if (HWND path = GetDlgItem(page, 1273)) SetWindowTextA(path, d->GetSessionLogFileName());
  SetCursor(was);
  return 0;
}

// Every row of the list, each ended by "\r\n".
std::string ListText(HWND list) {
  std::string text;
  const int rows = RowCount(list);
  for (int i = 0; i < rows; ++i) text += Cell(list, i, 0) + "\r\n";
  return text;
}

}  // namespace

DRVCORE_SHARED_CALLBACK(PPG_LOG_activate, LogActivate)
DRVCORE_SHARED_CALLBACK(PPG_BASIC_LOG_activate, LogActivate)

VYX_EXPORT int32_t PPG_LOG_killactive(SDKDriverBaseC* base, HWND page) {
  SDKDebugScopeC trace("PPG_LOG_killactive");
  if (HWND list = GetDlgItem(page, 1115)) SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
  if (SDK_DRIVERC* d = CallbackDriver(base)) d->m_bLogPageActive = 0;
  return 0;
}

DRVCORE_SHARED_CALLBACK(PPG_LOG_exit, ClearPageFlag<&g_bLogPageLaidOut>)
DRVCORE_SHARED_CALLBACK(PPG_LOG_exitcancel, ClearPageFlag<&g_bLogPageLaidOut>)

bool LogPageLaidOut() { return g_bLogPageLaidOut; }

// --- The log pages' buttons ---------------------------------------------------------------------------

// The list as plain text on the clipboard. The block holds the terminating
// zero too: rounded up to 16 bytes from the text's length plus one, so that
// a text whose length is a multiple of 16 still ends in a zero.
VYX_EXPORT int32_t OperatorLogCopy(SDKDriverBaseC*, HWND button) {
  SDKDebugScopeC trace("OperatorLogCopy");
  HWND parent = GetParent(button);
  HWND list = GetDlgItem(parent, 1115);
  if (!list) return 0;
  const std::string text = ListText(list);
  const size_t size = (text.size() + 1 + 15) / 16 * 16;
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (!block) return 0;
  auto* bytes = static_cast<char*>(GlobalLock(block));
  if (!bytes) {
    GlobalFree(block);
    return 0;
  }
  std::memcpy(bytes, text.data(), text.size());
  GlobalUnlock(block);
  if (!OpenClipboard(parent)) {
    GlobalFree(block);
    return 0;
  }
  EmptyClipboard();
  if (!SetClipboardData(CF_TEXT, block)) GlobalFree(block);
  CloseClipboard();
  MessageBeep(1);
  return 0;
}

VYX_EXPORT int32_t OperatorLogSave(SDKDriverBaseC*, HWND button) {
  SDKDebugScopeC trace("OperatorLogSave");
  HWND parent = GetParent(button);
  char section[64] = {};
  SDKGetModuleBaseName(section, sizeof section);
  char name[MAX_PATH] = {};
  SDKGetSettingString(section, "OperatorLogName", "", name, sizeof name);
  if (!name[0]) std::snprintf(name, sizeof name, "%s", "wmq_oplog.txt");
  static const char kFilter[] = "Text Files (*.txt)\0*.txt\0All Files (*.*)\0*.*\0";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = parent;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrFile = name;
  ofn.nMaxFile = sizeof name;
  ofn.lpstrDefExt = "TXT";
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_CREATEPROMPT | OFN_ENABLESIZING;
  if (!GetSaveFileNameA(&ofn)) return 0;
  SDKWriteSettingString(section, "OperatorLogName", name);
  HANDLE file = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    // The user is told that nothing was saved, with the system's reason.
    const DWORD error = GetLastError();
    char reason[512] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason,
                   sizeof reason, nullptr);
    for (size_t n = std::strlen(reason); n > 0 && (reason[n - 1] == '\n' || reason[n - 1] == '\r'); --n)
      reason[n - 1] = '\0';
    char text[MAX_PATH + 600];
    std::snprintf(text, sizeof text, "%s\n%s", name, reason[0] ? reason : "The file cannot be created.");
    MessageBoxA(parent, text, SDKLocalisedText("Save Log"), MB_OK | MB_ICONERROR);
    return 0;
  }
  if (HWND list = GetDlgItem(parent, 1115)) {
    const std::string text = ListText(list);
    DWORD written = 0;
    WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  CloseHandle(file);
  return 0;
}

VYX_EXPORT int32_t OpenLogFile(SDKDriverBaseC* base, HWND button) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("OpenLogFile");
  ShellExecuteA(GetParent(button), "open", d->GetSessionLogFileName(), nullptr, nullptr, SW_SHOWNORMAL);
  return 0;
}

VYX_EXPORT int32_t OpenLogFolder(SDKDriverBaseC* base, HWND button) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("OpenLogFolder");
  std::string folder = d->GetSessionLogFileName();
  const size_t slash = folder.find_last_of("/\\");
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
  ShellExecuteA(GetParent(button), "explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  return 0;
}

bool LogPackageName(const std::string& folder, const std::string& name, std::string& path) {
  // Decision: an extension is the text after the name's last '.'; one of
  // 64 characters or more is no extension this driver made and is refused
  // rather than cut.
  std::string base = name;
  if (const size_t dot = base.rfind('.'); dot != std::string::npos) {
    if (base.size() - dot - 1 >= 64) return false;
    base.resize(dot);
  }
  path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += base + ".yvlog";
  return true;
}

namespace {
// The folder browser opens in the folder its callback is given.
int StartInFolder(HWND browser, UINT msg, LPARAM, LPARAM folder) {
  if (msg == BFFM_INITIALIZED && folder) SendMessageA(browser, BFFM_SETSELECTIONA, TRUE, folder);
  return 0;
}
}  // namespace

// The folder of the scanner's log package, starting in the device's work
// folder: "<folder>\<module base name>.yvlog" into LogFileNameStr.
VYX_EXPORT int32_t SelectFileFolder(SDKDriverBaseC* base, HWND owner) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("SelectFileFolder");
  const std::string start = d->GetWorkFolder();
  char display[MAX_PATH] = {};
  BROWSEINFOA info{};
  info.hwndOwner = owner;
  info.pszDisplayName = display;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN;
  info.lpfn = StartInFolder;
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderA(&info);
  if (!chosen) return 0;
  char folder[MAX_PATH] = {};
  const BOOL ok = SHGetPathFromIDListA(chosen, folder);
  ILFree(chosen);
  if (!ok) return 0;
  char module[MAX_PATH] = {};
  SDKGetModuleBaseName(module, sizeof module);
  std::string path;
  if (LogPackageName(folder, module, path)) d->m_LogFileNameStr = path.c_str();
  return 0;
}
