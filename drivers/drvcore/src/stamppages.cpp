// The digital-stamp pages of the settings sheet (Text, Graphics, Layout) and
// the graphic page's buttons, which hand a PNG file to the scanner or take
// one of the stamps folder back from it.
#include <climits>
#include <cstring>
#include <string>

#include "drvcore/driver.h"
#include "pagecallback.h"
#include "sdklib/debug.h"
#include "sdklib/stdtags.h"
#include "sdkxml/dictionary.h"
#include "win32/com.h"
#include "win32/folders.h"
#include "win32/msgbox.h"
#include "win32/path.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/user.h"
#include "win32/utf.h"

namespace stamppages {
namespace {

constexpr int32_t kRefuse = -4526;
constexpr uint32_t kStampBit = 0x10;
constexpr int kTemplateEdit = 1259;
constexpr int kTextSwitch = 1316;
constexpr int kExample = 1121;

// Where the graphics that come with the scanner's software lie: below the
// 32-bit system folder, else below the user's or the machine's data.
constexpr const char* kSystemStamps = "\\varnu\\@\\lib\\profiles\\stamps\\more stamps\\";
constexpr const char* kDataStamps = "\\wmq_varnu\\@\\profiles\\stamps\\more stamps\\";

// The open-file dialog's answer: the full path and the file's title, kept
// for the module as the dialog left them.
char g_szGraphicPath[MAX_PATH];
char g_szGraphicTitle[MAX_PATH];

// The leading decimal digits of a text as a number (0 without any; a
// number too large for the counter stops at the largest it holds).
int32_t LeadingNumber(const char* text) {
  int64_t n = 0;
  for (const char* c = text ? text : ""; *c >= '0' && *c <= '9'; ++c) {
    n = n * 10 + (*c - '0');
    if (n > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(n);
}

}  // namespace
}  // namespace stamppages

void TraceLastError() {
  FormatLastError([](uint32_t code, const char* text) {
    SDKDebugPrint(SDKDBG_IO_CMD, "GetLastError(0x%x) means: %s", static_cast<unsigned>(code), text ? text : "");
  });
}

// The known folder's name is UTF-16: it goes into the path as UTF-8, the
// narrow form of names here, so that a folder with characters beyond ASCII
// is found.
bool SDK_DRIVERC::FindModelFolder(int32_t which, const char* pattern, std::string& path) {
  const KNOWNFOLDERID* const kFolders[] = {&FOLDERID_SystemX86, &FOLDERID_ProgramData, &FOLDERID_RoamingAppData};
  if (which < 0 || which > 2) return false;
  PWSTR wide = nullptr;
  if (SHGetKnownFolderPath(*kFolders[which], 0, nullptr, &wide) != S_OK || !wide) {
    if (wide) CoTaskMemFree(wide);
    return false;
  }
  const std::string folder = win32::toUtf8(win32::wideView(wide));
  CoTaskMemFree(wide);
  const std::string text = pattern ? pattern : "";
  const size_t at = text.find('@');
  path = folder + (at == std::string::npos ? text : text.substr(0, at) + "wmq_t6100" + text.substr(at + 1));
  return PathFileExistsA(path.c_str()) != FALSE;
}

// --- The Text page ----------------------------------------------------------------------------

// Shown: the page edits a copy of the stamp's template at the stamp's
// printer position, with the counter from its text.
VYX_EXPORT int32_t PPG_STAMP_TEXT_activate(SDKDriverBaseC* base, HWND page) {
  using namespace stamppages;
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_STAMP_TEXT_activate");
  d->m_bStampTextPageActive = 1;
  // A scanner without the stamp has no stamp position to select.
  const int32_t position = d->StampCountIndex(kStampBit);
  if (position >= 0) d->m_ImprinterIndex = position;
  const char* stored = d->m_ImprinterStringTag.GetValue();
  d->m_ImprinterFormat = stored ? stored : "";
  const int32_t counter = LeadingNumber(d->m_SequentialCounterStr.GetValue());
  d->m_lPrinterIndex = counter;
  d->m_SequentialCounter = counter;
  d->SetExampleFont(page, kExample);
  return 0;
}

// Left: a template that does not expand, or expands past what the stamp
// prints, keeps the user on the page; the stamp text on without a template
// asks first. Then the page's copy becomes the stamp's template.
VYX_EXPORT int32_t PPG_STAMP_TEXT_killactive(SDKDriverBaseC* base, HWND page) {
  using namespace stamppages;
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_STAMP_TEXT_killactive");
  // The template edit hands its text to ImprinterFormat when it loses the
  // focus.
  if (HWND edit = GetDlgItem(page, kTemplateEdit)) {
    HWND focus = GetFocus();
    if (focus && (focus == edit || IsChild(edit, focus)))
      if (HWND box = GetDlgItem(page, kTextSwitch)) SetFocus(box);
  }
  if (d->m_ImprinterEnable.GetValue() != 0) {
    const char* text = d->m_ImprinterFormat.GetValue();
    const std::string format = text ? text : "";
    if (format.empty()) {
      const int answer = MessageBoxA(page,
                                     "Stamp text is turned on but no Format Template has been defined.\n\n"
                                     "Are you sure that you want to leave this page?",
                                     "Stamping Text", MB_YESNO | MB_ICONQUESTION);
      if (answer != IDYES) return kRefuse;
      d->m_ImprinterEnable = 0;
    } else if (d->ValidateTemplate(page, format) != 0) {
      return kRefuse;
    }
  }
  d->m_bStampTextPageActive = 0;
  // While nothing prints the page's copy does not apply and reads empty:
  // the stamp's template then stays as it is, rather than being emptied by
  // a visit to the page.
  if (d->m_ImprinterFormat.IsApplicable()) {
    const char* format = d->m_ImprinterFormat.GetValue();
    d->m_ImprinterStringTag = format ? format : "";
  }
  return 0;
}

// --- The Graphics and Layout pages --------------------------------------------------------

VYX_EXPORT int32_t PPG_STAMP_GRAPHIC_activate(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_STAMP_GRAPHIC_activate");
  d->m_ImprinterMethod = 1;
  return 0;
}

// Left: the graphic switched on without a graphic chosen is switched off.
VYX_EXPORT int32_t PPG_STAMP_GRAPHIC_killactive(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_STAMP_GRAPHIC_killactive");
  d->m_bStampTextPageActive = 0;
  if (d->m_StampGraphic.GetValue() != 0) {
    const char* name = d->m_StampGraphicFilename.GetValue();
    SDKDebugTrace("StampGraphicFileneme == %s", name ? name : "null");
    if (!name || !*name) d->m_StampGraphic = 0;
  }
  return 0;
}

VYX_EXPORT int32_t PPG_STAMP_LAYOUT_activate(SDKDriverBaseC*, HWND) {
  SDKDebugScopeC trace("PPG_STAMP_LAYOUT_activate");
  return 0;
}

VYX_EXPORT int32_t PPG_STAMP_LAYOUT_killactive(SDKDriverBaseC* base, HWND) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("PPG_STAMP_LAYOUT_killactive");
  d->m_bStampTextPageActive = 0;
  return 0;
}

// --- The graphic buttons -------------------------------------------------------------------

// "+": a PNG file the user chooses goes to the scanner, and the list shows
// the stamps folder again. The scanner's library takes the host's names of
// files, so the path goes in its host form.
VYX_EXPORT int32_t StampGraphicAdd(SDKDriverBaseC* base, HWND owner) {
  using namespace stamppages;
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("StampGraphicAdd");
  std::string folder;
  if (!SDK_DRIVERC::FindModelFolder(0, kSystemStamps, folder) &&
      !SDK_DRIVERC::FindModelFolder(2, kDataStamps, folder))
    SDK_DRIVERC::FindModelFolder(1, kDataStamps, folder);

  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = "All Files\0*.*\0Png files\0*.png\0";
  ofn.nFilterIndex = 2;
  ofn.lpstrDefExt = "png";
  ofn.lpstrTitle = "Digital Stamp Graphic File";
  ofn.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  ofn.lpstrInitialDir = folder.c_str();
  ofn.lpstrFile = g_szGraphicPath;
  ofn.nMaxFile = sizeof g_szGraphicPath;
  ofn.lpstrFileTitle = g_szGraphicTitle;
  ofn.nMaxFileTitle = sizeof g_szGraphicTitle;
  if (!GetOpenFileNameA(&ofn)) return 0;

  const std::string path = win32::hostPath(g_szGraphicPath);
  if (d->AddStampGraphic(path.c_str()) == 0) {
    SDKDebugPrint(SDKDBG_UNKNOWN, "...success.");
    if (d->m_pStampGraphics) d->m_pStampGraphics->Reload();
  } else {
    TraceLastError();
  }
  return 0;
}

// "-": after the user agrees, the chosen graphic is taken from the scanner
// and its file deleted. Only a graphic the stamps folder lists goes: the
// setting is a name an application or a preset file can set, and a name
// such as "..\..\x" must never delete a file outside the folder.
VYX_EXPORT int32_t StampGraphicDelete(SDKDriverBaseC* base, HWND owner) {
  SDK_DRIVERC* d = CallbackDriver(base);
  if (!d) return 0;
  SDKDebugScopeC trace("StampGraphicDelete");
  const std::string title = SDKLocalisedText("Delete Graphic", d);
  const std::string question = SDKLocalisedText("Are you sure that you want to delete the selected graphic?", d);
  if (MessageBoxA(owner, question.c_str(), title.c_str(), MB_YESNO | MB_ICONWARNING) != IDYES) return 0;

  // The name as stored: read through its choices, a name the folder does
  // not list would answer the list's first graphic, which the user did not
  // choose.
  const char* chosen = d->m_StampGraphicFilename.UserGetAscii();
  const std::string name = chosen ? chosen : "";
  StampGraphicManager* graphics = d->m_pStampGraphics.get();
  if (!graphics || name.empty() || !graphics->Find(name)) {
    SDKDebugTrace("StampGraphicDelete: \"%s\" is no graphic of the stamps folder; nothing deleted", name.c_str());
    return 0;
  }
  const std::string path = win32::hostPath(graphics->GetFolder() + name);
  if (d->DeleteStampGraphic(path.c_str()) == 0)
    graphics->Reload();
  else
    TraceLastError();
  return 0;
}
