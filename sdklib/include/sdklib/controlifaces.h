// Interfaces a tag class may implement besides its tag base, so that the
// control bound to it lets the tag take part: the owner-drawn list box asks
// it to measure and draw its items, the colour button lets it see the colour
// dialog, the date-time picker takes its time, format and notifications from
// it. A control finds them on its tag by a run-time cast; a tag without one
// keeps the control's own behaviour.
#pragma once

#include <cstdint>

#include "win32/ui/commctrl.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/controls.h"
#include "win32/ui/user.h"

// The owner-drawn list box ("SDKOwnerDrawListBox"). An item's data is the
// text of the item (a copy the list owns).
class IDrawItem {
 public:
  virtual ~IDrawItem() = default;
  virtual void OnCreate(HWND list, const CREATESTRUCTA* create) = 0;
  virtual void OnDestroy() = 0;
  // 1 when the item was measured / drawn.
  virtual int32_t MeasureItem(HWND list, WPARAM wParam, MEASUREITEMSTRUCT* item) = 0;
  virtual int32_t DrawItem(HWND list, WPARAM wParam, DRAWITEMSTRUCT* item) = 0;
};

// The colour button ("SDKCustomColor"): the record before the dialog opens
// (it may be changed), after a colour was chosen, after a cancel.
class IChooseColor {
 public:
  virtual ~IChooseColor() = default;
  virtual void BeforeChoose(CHOOSECOLORA* record) = 0;
  virtual void OnChosen(CHOOSECOLORA* record) = 0;
  virtual void OnCancelled(CHOOSECOLORA* record) = 0;
};

// The date-time picker ("SDKDateTimePicker"). The notification handlers
// answer the notification's result; 1 asks for default processing.
class IDateTimePicker {
 public:
  virtual ~IDateTimePicker() = default;
  // True when it gave a time.
  virtual bool GetTime(SYSTEMTIME* time) = 0;
  // True when it gave a format (capacity 128).
  virtual bool GetFormat(char* buffer, int32_t capacity) = 0;
  virtual LRESULT OnDateTimeChange(NMDATETIMECHANGE* change) = 0;
  virtual LRESULT OnDropDown(NMHDR* header) = 0;
  virtual LRESULT OnCloseUp(NMHDR* header) = 0;
};

class IDateTimePickerUserString {
 public:
  virtual ~IDateTimePickerUserString() = default;
  virtual LRESULT OnUserString(NMDATETIMESTRINGA* text) = 0;
};

class IDateTimePickerFormat {
 public:
  virtual ~IDateTimePickerFormat() = default;
  virtual LRESULT OnFormat(NMDATETIMEFORMATA* format) = 0;
  virtual LRESULT OnFormatQuery(NMDATETIMEFORMATQUERYA* query) = 0;
};
