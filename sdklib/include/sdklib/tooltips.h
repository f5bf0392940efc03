// Tooltips of dialog controls: one tooltip window per open dialog level
// (a plain dialog from its initialisation to its end, a property page while
// it is active), up to 16 levels. A message hook of the dialogs' thread
// relays the mouse messages of the top level's controls to its tooltip;
// the tooltip asks the dialog for each text (TTN_GETDISPINFOA), which the
// driver's OnToolTipText answers from its string resources.
//
// Tooltips are used only once SDKInitCommonControls succeeded.
#pragma once

#include <cstdint>

#include "win32/ui/commctrl.h"
#include "win32/ui/user.h"

class SDKDriverBaseC;

// One level: its tooltip window, the dialog it serves, and whether it is
// active (1 when created); the driver whose dialog it is, for a driver's
// own tool-adding callback.
struct SDKTooltipLevelC {
  HWND tooltip = nullptr;
  HWND dialog = nullptr;
  uint8_t active = 0;
  SDKDriverBaseC* driver = nullptr;
};

// Offers a dialog's child to the top level's tooltip; answers 1.
typedef int32_t (*SDKAddToolCallback)(HWND child, SDKTooltipLevelC* level);

// Loads "COMCTL32.DLL" once and initialises its tab classes (or the older
// initialisation when "InitCommonControlsEx" is absent); true when tooltips
// can be used. A failure releases the library.
bool SDKInitCommonControls();

class SDKTooltips {
 public:
  static constexpr int32_t kMaxLevels = 16;

  // Installs the tool-adding callback (none restores the default); answers
  // the previous one.
  static SDKAddToolCallback SetAddToolCallback(SDKAddToolCallback callback);
  // A new empty level on top: the new count, 0 when 16 levels exist.
  static int32_t PushLevel();
  // Gives the top level its tooltip window for dialog and offers every
  // descendant of the dialog to the callback; the first level installs the
  // message hook. 1 on success, 0 without a top level or library.
  static int32_t CreateForDialog(HWND dialog, SDKDriverBaseC* driver, uint8_t active);
  // Destroys the top level's tooltip and drops the level (the last one
  // removes the hook); answers the former count, 0 when there was none.
  static int32_t PopLevel();
  // Pops every level and releases the library.
  static void Terminate();

  // Whether tooltips are used (the library is loaded and initialised).
  static bool Enabled();
  static int32_t LevelCount();
  // The top level, none when there is no level.
  static SDKTooltipLevelC* TopLevel();
  // The kit's callback: every child but a "STATIC" one gets a tool whose
  // text the dialog supplies on request.
  static int32_t AddToolDefault(HWND child, SDKTooltipLevelC* level);
  // Adds child to the level's tooltip as a tool identified by its window,
  // owned by the level's dialog, its text asked for when shown; over rect
  // when given (else a zero rectangle).
  static void AddTool(SDKTooltipLevelC* level, HWND child, const RECT* rect = nullptr);
  // A level for a dialog or page that shows now: pushed and created, and
  // dropped again when its creation fails. Nothing without tooltips.
  static void OpenLevel(HWND dialog, SDKDriverBaseC* driver);
  // Drops the top level when it serves dialog.
  static void CloseLevelOf(HWND dialog);
};
