// Inside setdialogs: the settings table, reads and writes over the dialog's
// page range, and what the dialog's files share.
#pragma once

#include <cstdint>

#include "qorb/tagnames.h"
#include "setdialogs/setdialogs.h"
#include "win32/ui/user.h"

namespace setdialogs {

// Controls of the templates.
constexpr int kClose = 1;
constexpr int kCancel = 2;
constexpr int kRedBrightness = 101;  // 102 red contrast, 103 green brightness ... 106 blue contrast
constexpr int kBlueContrastValue = 113;  // the value fields 113 to 118
constexpr int kFactory = 122;
constexpr int kColor = 123;
constexpr int kMoveAsGroup = 127;
constexpr int kOverscan = 129;
constexpr int kDither = 130;
constexpr int kViewAsGray = 131;
constexpr int kSaveDefaults = 134;
constexpr int kColorLabel = 135;  // the labels 135 to 140
constexpr int kRotation = 201;
constexpr int kMirror = 202;
constexpr int kInvert = 203;
constexpr int kScaleToGray = 204;
constexpr int kHorzLabel = 205;
constexpr int kHorz = 206;
constexpr int kVertLabel = 207;
constexpr int kVert = 208;
constexpr int kHorzValue = 209;
constexpr int kVertValue = 210;
constexpr int kAllPages = 211;
constexpr int kScale = 216;
constexpr int kHelp = 217;
constexpr int kHidden = 218;
constexpr int kInstant = 219;
constexpr int kLowLabel = 220;
constexpr int kHighLabel = 221;

// The page-memory tag of the selected page (the settings' other tags are the
// runtime's, qorb/tagnames.h).
constexpr int32_t kTagPageSelected = 1508;

constexpr int32_t kGrayMethod = 4;  // "ScaleMethod" of gray mode
constexpr int32_t kAllPagesIndex = 0xFFFF;
constexpr int32_t kRefused = -5033;
constexpr int32_t kPagesDiffer = -5006;

// One setting of a page: its tag, INI key, the kind of its INI value and
// its INI default (the value a page shows while page memory holds none).
enum class Kind { Number, Rational, Unsigned };
struct Setting {
  int32_t tag;
  const char* key;
  Kind kind;
  int32_t fallback;
};
extern const Setting kSettings[];
extern const int kSettingCount;
const Setting* findSetting(int32_t tag);

// A setting read over the dialog's range: with All Pages every page (mixed
// when they differ, the value then the current page's), else the current
// page. A setting page memory does not hold reads as its table default.
struct Reading {
  int32_t value = 0;
  bool mixed = false;
};
Reading readRange(const VyxmSetDlg& r, int32_t tag);
int32_t readPage(int32_t pageMemory, int32_t page, int32_t tag);
// Sets a single-value setting over the range: with All Pages page 0 and the
// single-page flag 0 (every page), else the current page with flag 1.
int32_t setRange(const VyxmSetDlg& r, int32_t tag, int32_t value);
inline bool allPages(const VyxmSetDlg& r) { return r.flags && (*r.flags & VYXM_SET_ALLPAGES); }
inline bool flag(const VyxmSetDlg& r, uint32_t bit) { return r.flags && (*r.flags & bit); }
void setFlag(VyxmSetDlg& r, uint32_t bit, bool on);

// The module-wide state, shared by every dialog of the process: the full
// and compact dialog sizes and the three flags of the scale box.
struct ModuleState {
  SIZE full{0, 0}, compact{0, 0};
  bool typing = false;
  bool invalid = false;
  bool skip = false;
};
ModuleState& state();

// controls.cpp
void initControls(VyxmSetDlg& r);
void refresh(VyxmSetDlg& r);
void onCommand(VyxmSetDlg& r, int id, int code);
void onHScroll(VyxmSetDlg& r, HWND slider, int code, int thumb);
// The check of a typed scale on Close and Destroy: true when no scale was
// typed or the typed one is in range (then applied).
bool checkTypedScale(VyxmSetDlg& r);

// dialog.cpp
// Ends the dialog: with check a typed scale must be valid first (false when
// it is not: the dialog stays). Destroys the window and, unless a dialog
// procedure of the application runs it, frees the record.
bool endDialog(VyxmSetDlg* r, bool check);
VyxmSetDlg* recordOf(HWND dialog);

}  // namespace setdialogs
