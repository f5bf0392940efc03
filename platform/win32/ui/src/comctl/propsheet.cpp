// Property sheets. The sheet is a dialog made from a template of our own:
// a tab control (id 12320) with one tab per page, and OK, Cancel, Apply
// (12321) and Help in a row at the bottom right, the last one ending at the
// tab control's right edge (Apply is hidden with PSH_NOAPPLYNOW, Help
// without PSH_HASHELP). Pages are child dialogs made from their templates
// when first shown, placed at the tab control's display area.
//
// Order of events: PSCB_PRECREATE with the sheet's template, the sheet's
// window with its tabs and buttons, PSCB_INITIALIZED, then the start page
// (WM_INITDIALOG, PSN_SETACTIVE). Changing pages: PSN_KILLACTIVE to the old
// page (non-zero keeps it), WM_INITDIALOG of a page shown for the first
// time, PSN_SETACTIVE (the tab already shows the new page). OK and Apply:
// PSN_KILLACTIVE to the current page, then PSN_APPLY (lParam TRUE for OK)
// to every page created so far, in order; PSNRET_INVALID makes the page
// that refused current, PSNRET_INVALID_NOCHANGEPAGE keeps the current one,
// and the sheet stays. Cancel: PSN_QUERYCANCEL to the current page
// (non-zero keeps the sheet), then PSN_RESET to every created page.
// Answers come through DWL_MSGRESULT.
//
// A page template whose resource is missing or malformed leaves its page
// out; a sheet left with no page fails.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "comctl.h"
#include "win32/errors.h"
#include "win32/resource.h"
#include "win32/ui/template.h"

namespace win32::ui::comctl {
namespace {

// Pixels (the dialog base units: 4 horizontal units are 6 pixels, 8
// vertical units 13 pixels).
constexpr int kMargin = 6;         // around the tab control and the buttons
constexpr int kButtonWidth = 75;   // 50 units
constexpr int kButtonHeight = 23;  // 14 units
constexpr int kButtonGap = 6;      // 4 units
constexpr int kTabTextPad = 4;     // beyond the last tab

struct Page {
  std::vector<uint8_t> record;  // the caller's record, at least sizeof(PROPSHEETPAGEA)
  std::vector<uint8_t> templ;   // the page's template, made a child dialog
  std::string title;
  int width = 0, height = 0;
  HWND hwnd = nullptr;
  bool changed = false;
  PROPSHEETPAGEA* psp() { return reinterpret_cast<PROPSHEETPAGEA*>(record.data()); }
};

struct Sheet {
  DWORD flags = 0;
  HINSTANCE instance = nullptr;
  PFNPROPSHEETCALLBACK callback = nullptr;
  std::vector<Page> pages;
  int start = 0;
  HWND hwnd = nullptr;
  HWND tab = nullptr;
  int current = -1;
  bool modeless = false;
  bool ended = false;   // a modeless sheet after OK or Cancel
  bool failed = false;  // a modeless sheet that could not be built
  // Messages of the sheet being handled now, and a modeless sheet whose
  // window went meanwhile (a page destroyed it from a notification): its
  // record is freed when the outermost message is done with it.
  int depth = 0;
  bool gone = false;
};

std::mutex g_sheetLock;
std::map<HWND, Sheet*> g_sheets;
// Modeless sheets whose window has not reached WM_INITDIALOG yet.
std::set<Sheet*> g_pending;

Sheet* sheetOf(HWND h) {
  std::lock_guard<std::mutex> g(g_sheetLock);
  auto it = g_sheets.find(h);
  return it == g_sheets.end() ? nullptr : it->second;
}

bool isIntResource(LPCSTR p) { return (reinterpret_cast<uintptr_t>(p) >> 16) == 0; }

// A text given by address or as a string id of a module.
std::string textOrString(HINSTANCE instance, LPCSTR text) {
  if (!text) return {};
  if (!isIntResource(text)) return text;
  char buf[1024] = {};
  int n = LoadStringA(instance, static_cast<UINT>(reinterpret_cast<uintptr_t>(text)), buf, sizeof buf);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

int toPixelsX(int units) { return (units * 6 + 2) / 4; }
int toPixelsY(int units) { return (units * 13 + 4) / 8; }

// Reads a page's template and remakes it as a borderless child dialog.
bool preparePage(Page& page) {
  PROPSHEETPAGEA* p = page.psp();
  const uint8_t* data = nullptr;
  size_t size = 0;
  if (p->dwFlags & PSP_DLGINDIRECT) {
    data = reinterpret_cast<const uint8_t*>(p->pResource);
    if (data) size = dialogTemplateSize(data, 1u << 20);
  } else {
    HRSRC found = FindResourceA(p->hInstance, p->pszTemplate, RT_DIALOG);
    HGLOBAL loaded = found ? LoadResource(p->hInstance, found) : nullptr;
    data = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (data) size = SizeofResource(p->hInstance, found);
  }
  if (!data || !size) return false;
  auto t = readDialogTemplate(data, size);
  if (!t) return false;
  page.title = (p->dwFlags & PSP_USETITLE) ? textOrString(p->hInstance, p->pszTitle) : t->title;
  t->style = (t->style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_VISIBLE | WS_DISABLED |
                           DS_MODALFRAME | DS_CENTER | DS_CENTERMOUSE | DS_SYSMODAL | DS_ABSALIGN)) |
             WS_CHILD | DS_CONTROL | DS_3DLOOK;
  t->exStyle |= WS_EX_CONTROLPARENT;
  t->x = t->y = 0;
  page.width = toPixelsX(t->cx);
  page.height = toPixelsY(t->cy);
  page.templ = writeDialogTemplate(*t);
  return true;
}

LRESULT notifyPage(Sheet& s, int index, UINT code, LPARAM lParam = 0) {
  HWND page = s.pages[static_cast<size_t>(index)].hwnd;
  if (!page) return 0;
  PSHNOTIFY n{};
  n.hdr.hwndFrom = s.hwnd;
  n.hdr.idFrom = 0;
  n.hdr.code = code;
  n.lParam = lParam;
  return SendMessageA(page, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&n));
}

RECT displayArea(const Sheet& s) {
  RECT r{};
  GetWindowRect(s.tab, &r);
  MapWindowPoints(nullptr, s.hwnd, reinterpret_cast<POINT*>(&r), 2);
  SendMessageA(s.tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&r));
  return r;
}

bool createPage(Sheet& s, int index) {
  Page& page = s.pages[static_cast<size_t>(index)];
  if (page.hwnd) return true;
  PROPSHEETPAGEA* p = page.psp();
  HWND h = CreateDialogIndirectParamA(p->hInstance, reinterpret_cast<LPCDLGTEMPLATEA>(page.templ.data()), s.hwnd,
                                      p->pfnDlgProc, reinterpret_cast<LPARAM>(p));
  if (!h || !IsWindow(s.hwnd)) return false;
  s.pages[static_cast<size_t>(index)].hwnd = h;
  RECT area = displayArea(s);
  // Above the tab control, which would otherwise paint over it.
  SetWindowPos(h, HWND_TOP, area.left, area.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
  return true;
}

// Help is offered while the current page's record holds PSP_HASHELP (its
// WM_INITDIALOG may still add it).
void updateHelp(Sheet& s) {
  HWND help = GetDlgItem(s.hwnd, IDHELP);
  if (help && s.current >= 0)
    EnableWindow(help, (s.pages[static_cast<size_t>(s.current)].psp()->dwFlags & PSP_HASHELP) != 0);
}

// Shows page `index` (the current page has already been asked whether it may be left).
bool changePage(Sheet& s, int index) {
  if (index < 0 || index >= static_cast<int>(s.pages.size())) return false;
  if (index == s.current) return true;
  SendMessageA(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  if (!createPage(s, index)) {
    if (s.current >= 0) SendMessageA(s.tab, TCM_SETCURSEL, static_cast<WPARAM>(s.current), 0);
    return false;
  }
  int old = s.current;
  s.current = index;
  notifyPage(s, index, PSN_SETACTIVE);
  if (!IsWindow(s.hwnd)) return true;
  ShowWindow(s.pages[static_cast<size_t>(index)].hwnd, SW_SHOW);
  if (old >= 0 && old != s.current) ShowWindow(s.pages[static_cast<size_t>(old)].hwnd, SW_HIDE);
  updateHelp(s);
  return true;
}

// OK and Apply: false when a page keeps the sheet.
bool apply(Sheet& s, bool ok) {
  if (s.current >= 0 && notifyPage(s, s.current, PSN_KILLACTIVE)) return false;
  for (int i = 0; i < static_cast<int>(s.pages.size()); ++i) {
    if (!s.pages[static_cast<size_t>(i)].hwnd) continue;
    LRESULT r = notifyPage(s, i, PSN_APPLY, ok ? TRUE : FALSE);
    if (!IsWindow(s.hwnd)) return false;
    if (r == PSNRET_INVALID) {
      changePage(s, i);
      return false;
    }
    if (r == PSNRET_INVALID_NOCHANGEPAGE) return false;
  }
  for (Page& p : s.pages) p.changed = false;
  if (HWND b = GetDlgItem(s.hwnd, IDD_PROPSHEET_APPLYNOW)) EnableWindow(b, FALSE);
  return true;
}

void finish(Sheet& s, INT_PTR result) {
  if (s.modeless) {
    s.ended = true;
    return;
  }
  EndDialog(s.hwnd, result);
}

void cancel(Sheet& s) {
  // After PSM_CANCELTOCLOSE there is nothing left to cancel.
  HWND button = GetDlgItem(s.hwnd, IDCANCEL);
  if (button && !IsWindowEnabled(button)) return;
  if (s.current >= 0 && notifyPage(s, s.current, PSN_QUERYCANCEL)) return;
  // A modeless sheet's page may destroy the sheet on being asked.
  if (!IsWindow(s.hwnd)) return;
  for (int i = 0; i < static_cast<int>(s.pages.size()); ++i) notifyPage(s, i, PSN_RESET);
  if (IsWindow(s.hwnd)) finish(s, 0);
}

HWND makeButton(HWND sheet, const char* text, int id, DWORD style, HFONT font) {
  HWND b = CreateWindowExA(0, "Button", text, WS_CHILD | WS_TABSTOP | style, 0, 0, kButtonWidth, kButtonHeight, sheet,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  if (b && font) SendMessageA(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return b;
}

// The tabs, buttons and size of a new sheet; false when it cannot be made.
bool build(Sheet& s) {
  HFONT font = reinterpret_cast<HFONT>(SendMessageA(s.hwnd, WM_GETFONT, 0, 0));
  int pageWidth = 0, pageHeight = 0;
  for (const Page& p : s.pages) {
    pageWidth = std::max(pageWidth, p.width);
    pageHeight = std::max(pageHeight, p.height);
  }
  s.tab = CreateWindowExA(0, WC_TABCONTROLA, "", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, kMargin,
                          kMargin, 0, 0, s.hwnd, reinterpret_cast<HMENU>(static_cast<intptr_t>(IDD_PROPSHEET_TAB)),
                          nullptr, nullptr);
  if (!s.tab) return false;
  if (font) SendMessageA(s.tab, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  for (size_t i = 0; i < s.pages.size(); ++i) {
    TCITEMA item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<char*>(s.pages[i].title.c_str());
    SendMessageA(s.tab, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
  }
  // The tab control holds the largest page, and is wide enough for its tabs.
  RECT tabRect{0, 0, pageWidth, pageHeight};
  SendMessageA(s.tab, TCM_ADJUSTRECT, TRUE, reinterpret_cast<LPARAM>(&tabRect));
  int tabWidth = tabRect.right - tabRect.left, tabHeight = tabRect.bottom - tabRect.top;
  RECT last{};
  if (SendMessageA(s.tab, TCM_GETITEMRECT, s.pages.size() - 1, reinterpret_cast<LPARAM>(&last)))
    tabWidth = std::max(tabWidth, static_cast<int>(last.right) + kTabTextPad);
  // ... and as wide as the row of buttons under it.
  bool applyShown = !(s.flags & PSH_NOAPPLYNOW), helpShown = (s.flags & PSH_HASHELP) != 0;
  int shown = 2 + (applyShown ? 1 : 0) + (helpShown ? 1 : 0);
  tabWidth = std::max(tabWidth, shown * kButtonWidth + (shown - 1) * kButtonGap);
  SetWindowPos(s.tab, nullptr, kMargin, kMargin, tabWidth, tabHeight, SWP_NOZORDER | SWP_NOACTIVATE);

  HWND ok = makeButton(s.hwnd, "OK", IDOK, WS_VISIBLE | WS_GROUP | BS_DEFPUSHBUTTON, font);
  HWND cancelButton = makeButton(s.hwnd, "Cancel", IDCANCEL, WS_VISIBLE, font);
  HWND applyButton = makeButton(s.hwnd, "&Apply", IDD_PROPSHEET_APPLYNOW, (applyShown ? WS_VISIBLE : 0u) | WS_DISABLED, font);
  HWND help = makeButton(s.hwnd, "Help", IDHELP, helpShown ? WS_VISIBLE : 0u, font);
  if (!ok || !cancelButton || !applyButton || !help) return false;
  SendMessageA(s.hwnd, DM_SETDEFID, IDOK, 0);
  // The row, right to left from the tab control's right edge.
  std::vector<HWND> row{ok, cancelButton};
  if (applyShown) row.push_back(applyButton);
  if (helpShown) row.push_back(help);
  int top = kMargin + tabHeight + kMargin;
  int x = kMargin + tabWidth;
  for (auto it = row.rbegin(); it != row.rend(); ++it) {
    x -= kButtonWidth;
    SetWindowPos(*it, nullptr, x, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    x -= kButtonGap;
  }
  // Hidden buttons keep their places in the row's order, after the shown ones.
  if (!applyShown) SetWindowPos(applyButton, nullptr, kMargin + tabWidth - kButtonWidth, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (!helpShown) SetWindowPos(help, nullptr, kMargin + tabWidth - kButtonWidth, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

  // The window around the client area, centred on the owner (or the work area).
  RECT frame{0, 0, kMargin + tabWidth + kMargin, top + kButtonHeight + kMargin};
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(s.hwnd, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongA(s.hwnd, GWL_EXSTYLE)));
  int width = frame.right - frame.left, height = frame.bottom - frame.top;
  RECT area{};
  HWND owner = GetWindow(s.hwnd, GW_OWNER);
  if (owner)
    GetWindowRect(owner, &area);
  else
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
  SetWindowPos(s.hwnd, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

void answer(HWND h, LRESULT value) { SetWindowLongPtrA(h, DWLP_MSGRESULT, value); }

INT_PTR CALLBACK sheetProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* s = reinterpret_cast<Sheet*>(lp);
    s->hwnd = h;
    {
      std::lock_guard<std::mutex> g(g_sheetLock);
      g_pending.erase(s);
      g_sheets[h] = s;
    }
    // Without its controls or its start page there is no sheet.
    bool built = build(*s);
    if (built && s->callback) s->callback(h, PSCB_INITIALIZED, 0);
    if (!IsWindow(h)) return FALSE;
    if (!built || !changePage(*s, s->start)) {
      if (s->modeless)
        s->failed = true;
      else
        EndDialog(h, -1);
      return FALSE;
    }
    if (HWND tab = s->tab; IsWindow(tab)) SetFocus(tab);
    return FALSE;
  }
  Sheet* s = sheetOf(h);
  if (!s) return FALSE;
  if (msg == WM_NCDESTROY) {
    std::lock_guard<std::mutex> g(g_sheetLock);
    g_sheets.erase(h);
    if (s->modeless) {
      if (s->depth > 0)
        s->gone = true;
      else
        delete s;
    }
    return FALSE;
  }
  struct Busy {
    Sheet* s;
    explicit Busy(Sheet* sheet) : s(sheet) { ++s->depth; }
    ~Busy() {
      if (--s->depth == 0 && s->gone) delete s;
    }
  } busy(s);
  switch (msg) {
    case WM_NOTIFY: {
      auto* hdr = reinterpret_cast<NMHDR*>(lp);
      if (!hdr || hdr->hwndFrom != s->tab) return FALSE;
      if (hdr->code == TCN_SELCHANGING) {
        answer(h, s->current >= 0 && notifyPage(*s, s->current, PSN_KILLACTIVE) ? TRUE : FALSE);
        return TRUE;
      }
      if (hdr->code == TCN_SELCHANGE) {
        int index = static_cast<int>(SendMessageA(s->tab, TCM_GETCURSEL, 0, 0));
        changePage(*s, index);
        return TRUE;
      }
      return FALSE;
    }
    case WM_SYSCOMMAND:
      // The close box cancels the sheet itself, not through its Cancel button.
      if ((wp & 0xFFF0) != SC_CLOSE) return FALSE;
      cancel(*s);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case IDOK:
          if (apply(*s, true) && IsWindow(h)) finish(*s, 1);
          return TRUE;
        case IDCANCEL: cancel(*s); return TRUE;
        case IDD_PROPSHEET_APPLYNOW: apply(*s, false); return TRUE;
        case IDHELP:
          if (s->current >= 0) notifyPage(*s, s->current, PSN_HELP);
          return TRUE;
        default: return FALSE;
      }
    case PSM_GETTABCONTROL: answer(h, reinterpret_cast<LRESULT>(s->tab)); return TRUE;
    case PSM_GETCURRENTPAGEHWND:
      answer(h, s->ended || s->current < 0 ? 0 : reinterpret_cast<LRESULT>(s->pages[static_cast<size_t>(s->current)].hwnd));
      return TRUE;
    case PSM_QUERYSIBLINGS: {
      // Every created page in order, until one answers non-zero.
      LRESULT r = 0;
      for (size_t i = 0; i < s->pages.size() && !r; ++i)
        if (HWND page = s->pages[i].hwnd; page && IsWindow(page)) r = SendMessageA(page, PSM_QUERYSIBLINGS, wp, lp);
      answer(h, r);
      return TRUE;
    }
    case PSM_CHANGED:
    case PSM_UNCHANGED: {
      for (Page& p : s->pages)
        if (p.hwnd == reinterpret_cast<HWND>(wp)) p.changed = msg == PSM_CHANGED;
      bool any = false;
      for (const Page& p : s->pages) any = any || p.changed;
      if (HWND b = GetDlgItem(h, IDD_PROPSHEET_APPLYNOW)) EnableWindow(b, any);
      answer(h, 0);
      return TRUE;
    }
    case PSM_CANCELTOCLOSE:
      // What was done cannot be undone: Cancel is disabled and OK says "Close".
      if (HWND b = GetDlgItem(h, IDCANCEL)) EnableWindow(b, FALSE);
      SetDlgItemTextA(h, IDOK, "Close");
      answer(h, 0);
      return TRUE;
    default: return FALSE;
  }
}

// The sheet's own template: a captioned pop-up whose size is set when it is built.
std::vector<uint8_t> sheetTemplate(const Sheet& s, const std::string& caption) {
  DialogTemplate t;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK | DS_SETFONT;
  t.exStyle = WS_EX_CONTROLPARENT;
  t.title = caption;
  t.pointSize = 8;
  t.face = "MS Sans Serif";
  // The pages' font, when the first page names one.
  if (auto first = readDialogTemplate(s.pages.front().templ.data(), s.pages.front().templ.size());
      first && (first->style & DS_SETFONT)) {
    t.pointSize = first->pointSize;
    t.face = first->face;
  }
  return writeDialogTemplate(t);
}

INT_PTR fail(DWORD error) {
  SetLastError(error);
  return -1;
}

}  // namespace
}  // namespace win32::ui::comctl

using namespace win32::ui;
using namespace win32::ui::comctl;

INT_PTR PropertySheetA(LPCPROPSHEETHEADERA header) { return win32::ui::propertySheet(header); }

INT_PTR win32::ui::propertySheet(LPCPROPSHEETHEADERA header) {
  InitCommonControls();
  if (!header || header->dwSize < PROPSHEETHEADERA_V1_SIZE) return fail(ERROR_INVALID_PARAMETER);
  // Pages are given as records; page handles are not made here.
  if (!(header->dwFlags & PSH_PROPSHEETPAGE) || !header->ppsp) return fail(ERROR_INVALID_PARAMETER);
  if (header->nPages == 0 || header->nPages > MAXPROPPAGES) return fail(ERROR_INVALID_PARAMETER);
  bool modeless = (header->dwFlags & PSH_MODELESS) != 0;
  auto sheet = std::make_unique<Sheet>();
  sheet->flags = header->dwFlags;
  sheet->instance = header->hInstance;
  sheet->modeless = modeless;
  if (header->dwFlags & PSH_USECALLBACK) sheet->callback = header->pfnCallback;

  // The records follow one another, each as long as its own size says.
  auto* at = reinterpret_cast<const uint8_t*>(header->ppsp);
  int wantedStart = (header->dwFlags & PSH_USEPSTARTPAGE) ? -1 : static_cast<int>(header->nStartPage);
  std::string startTitle =
      (header->dwFlags & PSH_USEPSTARTPAGE) ? textOrString(header->hInstance, header->pStartPage) : std::string();
  for (UINT i = 0; i < header->nPages; ++i) {
    auto* src = reinterpret_cast<const PROPSHEETPAGEA*>(at);
    DWORD size = src->dwSize;
    if (size < PROPSHEETPAGEA_V1_SIZE) return fail(ERROR_INVALID_PARAMETER);
    at += size;
    Page page;
    page.record.assign(std::max<size_t>(size, sizeof(PROPSHEETPAGEA)), 0);
    std::memcpy(page.record.data(), src, size);
    if (!preparePage(page)) continue;  // a page without a usable template is left out
    if (static_cast<int>(i) == wantedStart || (!startTitle.empty() && page.title == startTitle && sheet->start == 0))
      sheet->start = static_cast<int>(sheet->pages.size());
    sheet->pages.push_back(std::move(page));
  }
  if (sheet->pages.empty()) return fail(ERROR_RESOURCE_NAME_NOT_FOUND);

  std::string caption = textOrString(header->hInstance, header->pszCaption);
  if (header->dwFlags & PSH_PROPTITLE) caption = "Properties for " + caption;
  std::vector<uint8_t> templ = sheetTemplate(*sheet, caption);
  if (sheet->callback) sheet->callback(nullptr, PSCB_PRECREATE, reinterpret_cast<LPARAM>(templ.data()));
  auto* dlg = reinterpret_cast<LPCDLGTEMPLATEA>(templ.data());

  if (modeless) {
    // The sheet's window owns its record from WM_INITDIALOG to WM_NCDESTROY.
    Sheet* s = sheet.release();
    {
      std::lock_guard<std::mutex> g(g_sheetLock);
      g_pending.insert(s);
    }
    HWND h = CreateDialogIndirectParamA(header->hInstance, dlg, header->hwndParent, sheetProc,
                                        reinterpret_cast<LPARAM>(s));
    {
      std::lock_guard<std::mutex> g(g_sheetLock);
      if (g_pending.erase(s)) {
        delete s;  // the window never came to WM_INITDIALOG
        return 0;
      }
    }
    if (!h || !IsWindow(h)) return 0;
    if (s->failed) {
      DestroyWindow(h);
      return 0;
    }
    ShowWindow(h, SW_SHOW);
    return reinterpret_cast<INT_PTR>(h);
  }
  return DialogBoxIndirectParamA(header->hInstance, dlg, header->hwndParent, sheetProc,
                                 reinterpret_cast<LPARAM>(sheet.get()));
}
