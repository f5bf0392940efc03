// The driver's help: the help file found for the driver module, the HTML
// help topics of its pages (a Help button or F1 opens "<file>::/<page>.htm")
// and, with a WinHelp-style file, context help per control (F1 or a right
// click asks for the popup of the control's context id, which for the kit's
// value controls is the help id of the bound tag).
//
// The setting "SDKHelp.DevMode" (section "Scanner") is a developer switch:
// bit 0x1 or 0x2 counts help as found without a file; a context-help
// request then shows what it would ask (0x1: OK/Cancel, 0x2: Yes/No/Cancel
// choosing the style; 0x10 and 0x20 choose the style without asking).
#pragma once

#include <cstddef>
#include <cstdint>

#include "win32/ui/user.h"

// Help flags: bit 0 switches help on; 0x20 marks that an HTML help file was
// found, 0x40 the WinHelp style (no HTML help file).
inline constexpr uint32_t SDK_HELP_ENABLED = 0x1;
inline constexpr uint32_t SDK_HELP_HTML = 0x20;
inline constexpr uint32_t SDK_HELP_WINHELP = 0x40;

// The help kind of a window class: value controls (2) take their context
// help from their tag, the others listed (0) do not; a class not listed has
// none (-1).
inline constexpr int32_t SDK_HELPKIND_NONE = -1;
inline constexpr int32_t SDK_HELPKIND_PLAIN = 0;
inline constexpr int32_t SDK_HELPKIND_VALUE = 2;

struct SDKHelpClassKindC {
  const char* name;
  uint8_t kind;
};

class SDKHelpC {
 public:
  // Builds the class-kind table; help off, no flags, no file.
  SDKHelpC();
  virtual ~SDKHelpC();
  SDKHelpC(const SDKHelpC&) = delete;
  SDKHelpC& operator=(const SDKHelpC&) = delete;

  void SetFlags(uint32_t flags) { m_dwFlags = flags; }
  uint32_t GetFlags() const { return m_dwFlags; }
  // Switches context help on or off; answers the previous state.
  bool Enable(bool on) {
    const bool before = m_bEnabled != 0;
    m_bEnabled = on ? 1 : 0;
    return before;
  }
  bool IsEnabled() const { return m_bEnabled != 0; }
  // The file found by LocateHelpFile, null when none.
  const char* GetHelpFile() const { return m_pHelpFile; }
  // Replaces the help file by a copy of path (none clears it).
  void SetHelpFile(const char* path);
  // The name of the help file of a base name (in capitals) for a language:
  // "<NAME>_<language as 4 hex digits>.chm", or "<NAME>.chm" for US English
  // (1033) and for no language (0).
  static void HelpFileName(const char* name, uint16_t language, char* buffer, int32_t size);

  // Finds the help file: the folder of the registry value "HelpPath" of
  // HKEY_LOCAL_MACHINE "SOFTWARE\Halvex\<subKey>", else the Windows folder's
  // "vyxhome\help"; the file "<NAME>_<language>.chm" ("<NAME>.chm" for US
  // English or no language; the name through the localisation, so that a
  // translation can name another file), NAME being baseName, else subKey,
  // in capitals. Sets 0x20 when it exists, else 0x40; help stays enabled
  // only when something was found.
  void LocateHelpFile(const char* subKey, const char* baseName);
  // WM_HELP and WM_CONTEXTMENU of a dialog, page or sheet whose user data
  // is its SDKDlgParamsC: context help for the control concerned.
  int32_t HandleHelpMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  // Opens an HTML help address: through the viewer "vyxhome\vyxhelp.exe"
  // of the Windows folder when present, else "hhctrl.ocx" (export 14).
  int32_t ShowHTMLHelp(HWND owner, const char* address, UINT command, uintptr_t data);

  // Steps of HandleHelpMessage.
  // The first window from window upward whose class is a value control,
  // stopping at a dialog panel or a dialog frame; window itself when none.
  HWND GetHelpTarget(HWND window);
  // A group box gives way to the first window after it (in z-order, while
  // they lie inside it) that contains the point (screen coordinates).
  HWND ResolveGroupBox(HWND window, POINT point);
  // The control id of the target: -1 for a dialog panel; a label or group
  // box without its own context id hands the target to the next window
  // that is neither.
  int32_t GetControlId(HWND& window);
  // The context id of a window: the bound tag's help id for a value
  // control (its name into name, 260 bytes), else the window's context id.
  uint32_t GetContextId(HWND window, char* name);
  // Asks WinHelp for the popup, or opens the HTML topic of the panel or page.
  void ShowContextHelp(HWND dialog, HWND target, UINT style, const uint32_t* pairs);

  // The kind of a window class (SDK_HELPKIND_...).
  int32_t ClassKind(const char* className) const;
  // The slots of the class-kind table.
  uint32_t KindTableSize() const { return m_dwKindSize; }
  // The slot of a class name in a table of size slots.
  static uint32_t KindSlot(const char* className, uint32_t size);
  // The table of kinds for names: sized from 27 up until no two names share
  // a slot. Throws -4433 when no size below 1024 works.
  static void BuildKindTable(const SDKHelpClassKindC* names, size_t count, uint8_t*& table,
                             const SDKHelpClassKindC**& owners, uint32_t& size);

 private:
  uint8_t m_bEnabled = 0;
  uint32_t m_dwFlags = 0;
  uint8_t* m_pKinds = nullptr;
  const SDKHelpClassKindC** m_pKindOwners = nullptr;
  uint32_t m_dwKindSize = 0;
  char* m_pHelpFile = nullptr;
  HMODULE m_hHtmlHelp = nullptr;
};
