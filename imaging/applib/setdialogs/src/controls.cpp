// The controls of the page settings dialog: what they show of the page
// memory, and what the commands, the scale box and the sliders change.
#include <algorithm>
#include <cstring>
#include <string>

#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "runtime.h"
#include "setdlg.h"
#include "win32/ui/all.h"
#include "win32/ui/commctrl.h"
#include "win32/ui/commdlg.h"
#include "win32/ui/shell.h"

namespace setdialogs {
namespace {

// A scale is one 32-bit word, numerator in the low 16 bits and denominator in the high 16: 25/100
// is 25 + 100 * 65536 = 6553625. The fit codes 0 and 1 have a zero denominator, so they cannot be
// mistaken for a ratio.
constexpr int32_t packed(int32_t numerator, int32_t denominator) { return numerator | (denominator << 16); }

// The value is stored as the item data of the list entry: an orientation for the rotation list, a
// fit code or packed ratio for the scale list.
struct ListEntry {
  const char* text;
  int32_t value;
};
// The values are the unmirrored orientations 1 to 4. showRotation selects by index = rotation - 1,
// so the order here and in the list box must stay ascending.
constexpr ListEntry kRotations[] = {
    {"Portrait:   0 degrees", 1}, {"Landscape: 90 degrees", 2}, {"180 degrees", 3}, {"270 degrees", 4}};
// "1 to 1" (1/1) and "100 %" (100/100) are equal as ratios but differ as packed words, so
// showScale, which compares whole words, can tell which one was stored.
constexpr ListEntry kScales[] = {
    {"Fit To Window", 1},          {"Fit To Width", 0},           {"1 to 1", packed(1, 1)},
    {"25 %", packed(25, 100)},     {"50 %", packed(50, 100)},     {"75 %", packed(75, 100)},
    {"100 %", packed(100, 100)},   {"200 %", packed(200, 100)},
};
// "Mixed" comes and goes at the end of a list, so its index equals the number of real entries. A
// new rotation or scale changes this constant and the count that initControls passes to fillList
// together.
constexpr int kRotationMixed = 4;  // the index of "Mixed" in each list
constexpr int kScaleMixed = 8;
constexpr char kMixed[] = "Mixed";

// Set while the dialog itself writes the scale box's text, so that the
// box's edit notices are not taken for typing.
bool g_writingScale = false;
// Set while the update callback runs: the focus moves to the view window
// and back, which is no focus loss of the user's.
bool g_notifying = false;

HWND itemOf(const VyxmSetDlg& r, int id) { return GetDlgItem(r.dialog, id); }
LRESULT sendItem(const VyxmSetDlg& r, int id, UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  return SendDlgItemMessageA(r.dialog, id, msg, wp, lp);
}
void enableItem(const VyxmSetDlg& r, int id, bool on) { EnableWindow(itemOf(r, id), on ? TRUE : FALSE); }

// ---- lists ----------------------------------------------------------------

void fillList(const VyxmSetDlg& r, int id, const ListEntry* entries, int count) {
  // Emptying the box first makes a repeated fill harmless. The item data goes to the index that
  // CB_ADDSTRING answers, so text and value stay paired. "Mixed" gets no value of its own, so code
  // that reads item data has to exclude it first.
  sendItem(r, id, CB_RESETCONTENT);
  for (int i = 0; i < count; ++i) {
    const LRESULT at = sendItem(r, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(localised(entries[i].text).c_str()));
    sendItem(r, id, CB_SETITEMDATA, static_cast<WPARAM>(at), entries[i].value);
  }
  sendItem(r, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(localised(kMixed).c_str()));
}

int listCount(const VyxmSetDlg& r, int id) { return static_cast<int>(sendItem(r, id, CB_GETCOUNT)); }

// "Mixed" selected, added as the last entry when it is missing.
void selectMixed(const VyxmSetDlg& r, int id, int mixedIndex) {
  if (listCount(r, id) <= mixedIndex)
    sendItem(r, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(localised(kMixed).c_str()));
  sendItem(r, id, CB_SETCURSEL, static_cast<WPARAM>(mixedIndex));
}

// Called as the user opens the rotation list or enters the scale box, so that "Mixed" is not on
// offer as a choice; the count test makes a second call do nothing.
void removeMixed(const VyxmSetDlg& r, int id, int mixedIndex) {
  if (listCount(r, id) > mixedIndex) sendItem(r, id, CB_DELETESTRING, static_cast<WPARAM>(mixedIndex));
}

// The index alone does not decide: the entry counts as "Mixed" only while the list is longer than
// its real entries.
bool isMixed(const VyxmSetDlg& r, int id, int index, int mixedIndex) {
  return index == mixedIndex && listCount(r, id) > mixedIndex;
}

// The size includes the terminator: 10 yields at most 9 characters. The buffer is filled at full
// size, then cut to the length Windows reports, so an empty or failed read gives an empty string.
std::string windowText(HWND h, int size) {
  std::string text(static_cast<size_t>(size), '\0');
  text.resize(static_cast<size_t>(GetWindowTextA(h, text.data(), size)));
  return text;
}

void setScaleText(const VyxmSetDlg& r, const std::string& text) {
  // Edit notices arrive while SetWindowTextA runs, so the guard has to span just this call.
  // Without it, writing a percentage here would come back through onScale as typed input and set
  // the scale again.
  g_writingScale = true;
  SetWindowTextA(itemOf(r, kScale), text.c_str());
  g_writingScale = false;
}

// ---- sliders --------------------------------------------------------------

// A trackbar moves itself before it tells the dialog, so each slider keeps
// the position the dialog showed last in its user word: the steps of the
// scroll requests are measured from there.
void showSlider(HWND slider, int32_t position) {
  // Both places are written together; a position set on the trackbar alone would make the next
  // scroll step start from a stale value.
  SendMessageA(slider, TBM_SETPOS, TRUE, position);
  SetWindowLongPtrA(slider, GWLP_USERDATA, position);
}
// The 16-bit cast keeps the sign and covers the ranges used here, from -128 up to 255.
int32_t shownPosition(HWND slider) { return static_cast<int16_t>(GetWindowLongPtrA(slider, GWLP_USERDATA)); }
// The low end is set without a redraw and the high end with one, so the bar is painted once for
// the pair.
void setSliderRange(HWND slider, int32_t low, int32_t high) {
  SendMessageA(slider, TBM_SETRANGEMIN, FALSE, low);
  SendMessageA(slider, TBM_SETRANGEMAX, TRUE, high);
}

// This decides which tag, range and labels the two main sliders use, so whatever changes the
// scaling method has to show both groups again.
bool grayMode(const VyxmSetDlg& r) {
  return readRange(r, TAG_SCALING).value == kGrayMethod || flag(r, VYXM_SET_GRAY);
}

// One of the two slider groups: slider, label, value field, tags and texts
// of gray mode and of normal mode.
struct SliderGroup {
  int slider, label, value;
  int32_t grayTag, normalTag;
  int32_t normalLow, normalHigh;
  int grayLabel, normalLabel;
  // After a gray change onToneSlider shows the three colour sliders from this tag on again, since
  // they display values of the same kind.
  int32_t colourTag;  // the first of the three colour tags of the same kind
};
constexpr SliderGroup kHorzGroup{kHorz, kHorzLabel, kHorzValue, TAG_BRIGHTNESS, TAG_THRESH_X, -128, 127, 2105, 2104,
                                 TAG_REDBRIGHTNESS};
constexpr SliderGroup kVertGroup{kVert, kVertLabel, kVertValue, TAG_CONTRAST, TAG_THRESH_Y, -1, 1, 2106, 2103,
                                 TAG_REDCONTRAST};

void showGroup(const VyxmSetDlg& r, const SliderGroup& g) {
  const bool gray = grayMode(r);
  const Reading reading = readRange(r, gray ? g.grayTag : g.normalTag);
  HWND slider = itemOf(r, g.slider);
  // The range goes in before the position because a trackbar clamps a position to the range it
  // has. Coming from -1 to 1, a gray value of 128 set first would end up at 1.
  if (gray) setSliderRange(slider, 1, 255);
  else setSliderRange(slider, g.normalLow, g.normalHigh);
  showSlider(slider, reading.value);
  SetDlgItemTextA(r.dialog, g.label, libraryString(gray ? g.grayLabel : g.normalLabel).c_str());
  if (g.slider == kHorz) {
    SetDlgItemTextA(r.dialog, kLowLabel, libraryString(gray ? 2107 : 2101).c_str());
    SetDlgItemTextA(r.dialog, kHighLabel, libraryString(gray ? 2108 : 2102).c_str());
  }
  // The TRUE argument makes the field signed, so a threshold of -128 passes through the UINT cast
  // and still reads as -128.
  SetDlgItemInt(r.dialog, g.value, static_cast<UINT>(reading.value), TRUE);
  // Where the pages differ, the label and number are greyed to show that the value does not hold
  // for all of them; the slider itself stays usable.
  enableItem(r, g.label, !reading.mixed);
  enableItem(r, g.value, !reading.mixed);
}

// The colour sliders 101 to 106: red, green and blue, brightness then
// contrast; their labels are 135 to 140 and their value fields 118 down to
// 113.
int32_t colourTag(int index) { return (index % 2 == 0 ? TAG_REDBRIGHTNESS : TAG_REDCONTRAST) + index / 2; }
// The inverse of colourTag, answering a control id: TAG_REDCONTRAST + 1 is channel 1, so
// kRedBrightness + 2 + 1. The comparison works only while the brightness tags are numbered above
// the contrast tags.
int colourSlider(int32_t tag) {
  const bool brightness = tag >= TAG_REDBRIGHTNESS;
  const int channel = tag - (brightness ? TAG_REDBRIGHTNESS : TAG_REDCONTRAST);
  return kRedBrightness + 2 * channel + (brightness ? 0 : 1);
}

void showColour(const VyxmSetDlg& r, int index) {
  const Reading reading = readRange(r, colourTag(index));
  HWND slider = itemOf(r, kRedBrightness + index);
  setSliderRange(slider, 1, 255);
  showSlider(slider, reading.value);
  // The value fields run against the sliders: index 0 uses the highest id and index 5
  // kBlueContrastValue itself.
  const int value = kBlueContrastValue + 5 - index;
  SetDlgItemInt(r.dialog, value, static_cast<UINT>(reading.value), TRUE);
  enableItem(r, kColorLabel + index, !reading.mixed);
  enableItem(r, value, !reading.mixed);
}

// The three colour sliders of one kind (brightness or contrast).
void showColours(const VyxmSetDlg& r, int32_t firstTag) {
  for (int channel = 0; channel < 3; ++channel) showColour(r, colourSlider(firstTag + channel) - kRedBrightness);
}

// ---- displays -------------------------------------------------------------

UINT boxState(const Reading& reading, bool ticked) {
  return reading.mixed ? BST_INDETERMINATE : ticked ? BST_CHECKED : BST_UNCHECKED;
}

void showTriState(const VyxmSetDlg& r, int id, int32_t tag) {
  const Reading reading = readRange(r, tag);
  CheckDlgButton(r.dialog, id, boxState(reading, reading.value != 0));
}

void showScaleToGray(const VyxmSetDlg& r) {
  const Reading reading = readRange(r, TAG_SCALING);
  // Any method other than 1 ticks this box, whereas grayMode asks for exactly kGrayMethod.
  CheckDlgButton(r.dialog, kScaleToGray, boxState(reading, reading.value != 1));
}

void showScale(const VyxmSetDlg& r) {
  const Reading reading = readRange(r, TAG_SCALE_X);
  if (reading.mixed) {
    selectMixed(r, kScale, kScaleMixed);
    return;
  }
  // The limit keeps "Mixed" out of the search, because its item data is no scale and could match a
  // stored value by chance.
  const int count = std::min(listCount(r, kScale), kScaleMixed);
  for (int i = 0; i < count; ++i) {
    if (static_cast<int32_t>(sendItem(r, kScale, CB_GETITEMDATA, static_cast<WPARAM>(i))) == reading.value) {
      sendItem(r, kScale, CB_SETCURSEL, static_cast<WPARAM>(i));
      return;
    }
  }
  const uint32_t numerator = static_cast<uint32_t>(reading.value) & 0xFFFF;
  const uint32_t denominator = static_cast<uint32_t>(reading.value) >> 16;
  // A word without a denominator is no ratio and cannot be divided; the box then keeps what it
  // showed.
  if (denominator == 0) return;
  // The selection is cleared before the text is written, since clearing it also empties the edit
  // field. A stored 150/100 matches no entry and shows "150"; 1/3 shows "33", the fraction
  // dropped.
  sendItem(r, kScale, CB_SETCURSEL, static_cast<WPARAM>(-1));
  setScaleText(r, std::to_string(numerator * 100 / denominator));
}

// The pages a change of the orientation goes to.
void pageRange(const VyxmSetDlg& r, int32_t& first, int32_t& last) {
  if (allPages(r)) {
    first = 0;
    // A page count of 0 is treated as 1, so the range still holds page 0 and the loops over it run
    // once.
    last = std::max(r.pageCount, 1) - 1;
  } else {
    first = last = r.page;
  }
}

// Orientations 1 to 4 are the rotations and 5 to 8 the same ones mirrored. Orientation 6 splits
// into rotation 2 and mirrored 1, and setOrientations joins them again as 2 + 4 * 1 = 6. Values
// start at 1.
int32_t rotationOf(int32_t orientation) { return (orientation - 1) % 4 + 1; }
int32_t mirroredOf(int32_t orientation) { return ((orientation - 1) / 4) & 1; }

void showRotation(const VyxmSetDlg& r) {
  int32_t first = 0, last = 0;
  pageRange(r, first, last);
  // The other pages are compared with the first, rotation and mirroring apart: pages with
  // orientations 2 and 6 show "Landscape: 90 degrees" and an indeterminate mirror box.
  const int32_t start = readPage(r.pageMemory, first, TAG_ORIENTATION);
  bool rotationsDiffer = false, mirrorsDiffer = false;
  for (int32_t page = first + 1; page <= last; ++page) {
    const int32_t o = readPage(r.pageMemory, page, TAG_ORIENTATION);
    rotationsDiffer = rotationsDiffer || rotationOf(o) != rotationOf(start);
    mirrorsDiffer = mirrorsDiffer || mirroredOf(o) != mirroredOf(start);
  }
  if (rotationsDiffer) selectMixed(r, kRotation, kRotationMixed);
  else sendItem(r, kRotation, CB_SETCURSEL, static_cast<WPARAM>(rotationOf(start) - 1));
  CheckDlgButton(r.dialog, kMirror,
                 mirrorsDiffer ? BST_INDETERMINATE : mirroredOf(start) ? BST_CHECKED : BST_UNCHECKED);
}

// ---- notification ---------------------------------------------------------

void clearScaleSelection(const VyxmSetDlg& r) {
  // A combo box selects its text when it gets the focus, and the next digit typed would then
  // replace the number. Putting the caret at the end with nothing selected lets typing go on after
  // an update.
  const int end = GetWindowTextLengthA(itemOf(r, kScale));
  sendItem(r, kScale, CB_SETEDITSEL, 0, MAKELPARAM(end, end));
}

// Instant Update: the view window is active while the application redraws.
void notify(VyxmSetDlg& r, uint32_t duringBit = 0) {
  if (!flag(r, VYXM_SET_INSTANT) || !r.update) return;
  HWND focus = GetFocus();
  HWND active = GetActiveWindow();
  // Set before the activation changes and cleared after the focus is back, so that the
  // CBN_KILLFOCUS these cause does not start a check of a half-typed scale.
  g_notifying = true;
  if (r.view) SetActiveWindow(r.view);
  setFlag(r, duringBit, true);
  r.update(r.user, r.dialog);
  setFlag(r, duringBit, false);
  if (active) SetActiveWindow(active);
  // The focus is restored after the activation, because activating a window can move the focus.
  // The handle is tested first since the callback may have destroyed that window.
  if (focus && IsWindow(focus)) SetFocus(focus);
  g_notifying = false;
  clearScaleSelection(r);
}

// Invert and the sliders: the callback alone, with bit 5 set.
void notifyTone(VyxmSetDlg& r) {
  // Neither focus nor activation is touched here, so a slider being dragged keeps both throughout
  // the callback.
  if (!flag(r, VYXM_SET_INSTANT) || !r.update) return;
  setFlag(r, VYXM_SET_TONECHANGE, true);
  r.update(r.user, r.dialog);
  setFlag(r, VYXM_SET_TONECHANGE, false);
}

// ---- commands -------------------------------------------------------------

// The value a three-state box gives: clear -> 1, ticked -> 0, indeterminate
// -> `current`; the box then shows it.
int32_t toggled(const VyxmSetDlg& r, int id, int32_t ticked, int32_t clear, int32_t current) {
  // The state read is the one before the click, which is why a clear box gives the ticked value.
  // An indeterminate box gives the current page's value, so the first click on mixed pages brings
  // them all to what the current page has.
  const UINT now = IsDlgButtonChecked(r.dialog, id);
  return now == BST_UNCHECKED ? ticked : now == BST_CHECKED ? clear : current;
}

void onTriState(VyxmSetDlg& r, int id, int32_t tag) {
  const int32_t value = toggled(r, id, 1, 0, readPage(r.pageMemory, r.page, tag));
  setRange(r, tag, value);
  CheckDlgButton(r.dialog, id, value ? BST_CHECKED : BST_UNCHECKED);
  // Inversion reports itself as a tone change without moving the focus; View as Gray raises its
  // own bit during the full notification, and dithering raises none.
  if (id == kInvert) notifyTone(r);
  else notify(r, id == kViewAsGray ? VYXM_SET_GRAYCHANGE : 0);
}

void setOrientations(VyxmSetDlg& r, int32_t rotation, int32_t mirrored, bool keepRotation, bool keepMirror,
                     bool& changed) {
  const Runtime* rt = runtime();
  int32_t first = 0, last = 0;
  pageRange(r, first, last);
  for (int32_t page = first; page <= last; ++page) {
    const int32_t o = readPage(r.pageMemory, page, TAG_ORIENTATION);
    // The half that is kept is taken from each page itself, so rotating a mixed set of pages
    // leaves every page's mirroring alone, and the other way round.
    const int32_t newRotation = keepRotation ? rotationOf(o) : rotation;
    const int32_t newMirror = keepMirror ? mirroredOf(o) : mirrored;
    // This records a change of rotation only, gathered over the pages; the caller starts it at
    // false. onRotation skips the callback when it stays false, while onMirror ignores it and
    // notifies regardless.
    changed = changed || newRotation != rotationOf(o);
    rt->set(r.pageMemory, TAG_ORIENTATION, page, 1, newRotation + 4 * newMirror);
  }
}

void onRotation(VyxmSetDlg& r, int code) {
  if (code == CBN_DROPDOWN) {
    removeMixed(r, kRotation, kRotationMixed);
    return;
  }
  if (code != CBN_SELCHANGE) return;
  const int index = static_cast<int>(sendItem(r, kRotation, CB_GETCURSEL));
  if (index < 0 || isMixed(r, kRotation, index, kRotationMixed)) return;
  const int32_t rotation = static_cast<int32_t>(sendItem(r, kRotation, CB_GETITEMDATA, static_cast<WPARAM>(index)));
  bool changed = false;
  setOrientations(r, rotation, 0, false, true, changed);
  if (changed) notify(r);
}

void onMirror(VyxmSetDlg& r) {
  const int32_t mirrored =
      toggled(r, kMirror, 1, 0, mirroredOf(readPage(r.pageMemory, r.page, TAG_ORIENTATION)));
  bool changed = false;
  setOrientations(r, 0, mirrored, true, false, changed);
  CheckDlgButton(r.dialog, kMirror, mirrored ? BST_CHECKED : BST_UNCHECKED);
  notify(r);
}

void onScaleToGray(VyxmSetDlg& r) {
  setRange(r, TAG_SCALING, toggled(r, kScaleToGray, kGrayMethod, 1, readPage(r.pageMemory, r.page, TAG_SCALING)));
  showScaleToGray(r);
  // Switching the method changes which settings the two main sliders stand for, so their ranges,
  // labels and values are read anew before the application is told.
  showGroup(r, kHorzGroup);
  showGroup(r, kVertGroup);
  notify(r);
}

// The factory values, in the order they are set.
struct Factory {
  int32_t tag, value;
};
constexpr Factory kFactoryValues[] = {
    {TAG_ORIENTATION, 1},     {TAG_SCALE_X, 1},         {TAG_XPOSITION, 0},      {TAG_YPOSITION, 0},
    {TAG_PHOTOMETRICINTERPRETATION, 0},     {TAG_INVERT, 0},         {TAG_BRIGHTNESS, 128},   {TAG_CONTRAST, 128},
    {TAG_THRESH_X, 0},       {TAG_THRESH_Y, 0},      {TAG_OVERSCAN_COLOR, 0},       {TAG_DITHER, 1},
    {TAG_VIEWASGRAY, 0},      {TAG_REDBRIGHTNESS, 128}, {TAG_REDBRIGHTNESS + 1, 128},
    {TAG_REDBRIGHTNESS + 2, 128}, {TAG_REDCONTRAST, 128}, {TAG_REDCONTRAST + 1, 128}, {TAG_REDCONTRAST + 2, 128},
};

void onFactoryDefaults(VyxmSetDlg& r) {
  const Runtime* rt = runtime();
  const int32_t page = allPages(r) ? 0 : r.page;
  for (const Factory& f : kFactoryValues) rt->set(r.pageMemory, f.tag, page, 0, f.value);
  // The controls are shown again from page memory rather than from the table, so they display what
  // was really stored.
  refresh(r);
  notify(r);
}

void showColourPanel(VyxmSetDlg& r, bool open) {
  const SIZE& size = open ? state().full : state().compact;
  // Only the window's size changes, so the zero coordinates are ignored. The three boxes are
  // disabled while the panel is closed, which makes the Tab key pass over them.
  SetWindowPos(r.dialog, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetDlgItemTextA(r.dialog, kColor, localised(open ? "<< C&olor" : "C&olor >>").c_str());
  setFlag(r, VYXM_SET_COLORPANEL, open);
  for (int id : {kDither, kViewAsGray, kMoveAsGroup}) enableItem(r, id, open);
}

// The 16 custom colours the colour chooser offers, white until the user
// changes them; kept for the process.
COLORREF g_customColours[16] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
                                0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF};

void onOverscan(VyxmSetDlg& r) {
  CHOOSECOLORA chooser{};
  chooser.lStructSize = sizeof chooser;
  chooser.hwndOwner = r.dialog;
  chooser.rgbResult = static_cast<COLORREF>(readRange(r, TAG_OVERSCAN_COLOR).value);
  chooser.lpCustColors = g_customColours;
  // CC_RGBINIT makes the chooser open on the stored colour. Cancelling it answers zero, and then
  // nothing is set or notified.
  chooser.Flags = CC_RGBINIT;
  if (!ChooseColorA(&chooser)) return;
  setRange(r, TAG_OVERSCAN_COLOR, static_cast<int32_t>(chooser.rgbResult));
  notify(r);
}

void onSaveAsDefaults(VyxmSetDlg& r) {
  const Runtime* rt = runtime();
  rt->copySettings(r.defaults, 0, r.pageMemory, 0, 0);
  // The scroll position belongs to the page in view, not to defaults, so it is zeroed. This has to
  // follow the copy, which would otherwise overwrite it.
  rt->set(r.defaults, TAG_XPOSITION, 0, 1, 0);
  rt->set(r.defaults, TAG_YPOSITION, 0, 1, 0);
  rt->set(r.defaults, kTagPageSelected, 0, 1, 1);
}

void onHelp(VyxmSetDlg& r) {
  // A null and an empty file name are treated alike: both open the general help file with context
  // 0 and ignore helpContext.
  if (r.helpFile && *r.helpFile) WinHelpA(r.parent, r.helpFile, HELP_CONTEXT, static_cast<ULONG_PTR>(r.helpContext));
  else WinHelpA(r.parent, localised("VYXHOME.HLP").c_str(), HELP_CONTEXT, 0);
}

// ---- the scale box --------------------------------------------------------

// The typed percentage: the decimal digits of the box's text (at most 9
// characters) in order, other characters skipped.
int32_t typedPercent(const VyxmSetDlg& r) {
  int32_t value = 0;
  // Nine digits give at most 999999999, which fits an int32_t, so the sum cannot overflow. "12.5"
  // reads as 125, and a text without digits gives 0, below either range.
  for (char c : windowText(itemOf(r, kScale), 10))
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  return value;
}

// The range of a typed scale: 4 to 200 in gray mode (or while "ScaleMethod"
// differs between the pages), else 2 to 400. Answers whether it is the gray one.
bool scaleLimits(const VyxmSetDlg& r, int32_t& low, int32_t& high) {
  const Reading method = readRange(r, TAG_SCALING);
  // Pages with different methods get the narrower range: 4 to 200 lies within 2 to 400, so an
  // accepted scale suits every page.
  const bool gray = method.mixed || method.value == kGrayMethod || flag(r, VYXM_SET_GRAY);
  low = gray ? 4 : 2;
  high = gray ? 200 : 400;
  return gray;
}

void warnScale(bool grayRange) {
  // The box has no owner, so MB_TASKMODAL is what disables the thread's top-level windows, the
  // dialog among them, until it is answered.
  MessageBoxA(nullptr, libraryString(grayRange ? 2111 : 2112).c_str(), localised("Warning").c_str(),
              MB_OK | MB_TASKMODAL | MB_ICONWARNING);
}

void selectScaleText(const VyxmSetDlg& r) {
  sendItem(r, kScale, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
  SetFocus(itemOf(r, kScale));
}

void applyScale(VyxmSetDlg& r, int32_t value) {
  setRange(r, TAG_SCALE_X, value);
  // The application is told first and the sliders are shown afterwards, so they display page
  // memory as it stands after the callback.
  notify(r);
  showGroup(r, kHorzGroup);
  showGroup(r, kVertGroup);
}

// A value was typed when no entry is selected or the box shows another text
// than the selected entry's.
bool scaleTyped(const VyxmSetDlg& r) {
  const LRESULT index = sendItem(r, kScale, CB_GETCURSEL);
  if (index < 0) return true;
  char entry[64] = {};
  // CB_GETLBTEXT takes no buffer size, so the length is tested beforehand. An entry of 64
  // characters or more would not fit with its terminator and counts as typed.
  if (sendItem(r, kScale, CB_GETLBTEXTLEN, static_cast<WPARAM>(index)) >= static_cast<LRESULT>(sizeof entry))
    return true;
  sendItem(r, kScale, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(entry));
  return windowText(itemOf(r, kScale), 64) != entry;
}

void onScaleEdited(VyxmSetDlg& r) {
  ModuleState& m = state();
  m.typing = true;
  const int32_t percent = typedPercent(r);
  int32_t low = 0, high = 0;
  const bool gray = scaleLimits(r, low, high);
  // Each keystroke is judged: for 150 in the normal range, "1" is below 2 and waits, "15" is
  // applied at once, then "150" is applied.
  if (percent >= low && percent <= high) {
    m.invalid = false;
    applyScale(r, runtime()->rational(percent, 100, 1));
  } else if (percent < low) {
    m.invalid = true;  // more digits may come
  } else {
    m.invalid = true;
    // Set before the warning, because the message box takes the focus from the scale box and that
    // loss must not start a second check.
    m.skip = true;
    warnScale(gray);
    // Dropping the last digit takes back the keystroke that went too far: 250 in gray mode becomes
    // 25. The guard in setScaleText keeps this from being applied as new typing.
    setScaleText(r, std::to_string(percent / 10));
    selectScaleText(r);
    m.invalid = false;
  }
}

void onScale(VyxmSetDlg& r, int code) {
  ModuleState& m = state();
  switch (code) {
    case CBN_SELCHANGE: {
      // Choosing an entry replaces whatever was typed, so a pending or refused number no longer
      // counts.
      m.typing = m.invalid = false;
      const int index = static_cast<int>(sendItem(r, kScale, CB_GETCURSEL));
      if (index < 0 || isMixed(r, kScale, index, kScaleMixed)) return;
      applyScale(r, static_cast<int32_t>(sendItem(r, kScale, CB_GETITEMDATA, static_cast<WPARAM>(index))));
      return;
    }
    case CBN_SETFOCUS:
      removeMixed(r, kScale, kScaleMixed);
      m.typing = m.skip = false;
      return;
    case CBN_EDITCHANGE:
      if (!g_writingScale) onScaleEdited(r);
      return;
    case CBN_KILLFOCUS:
      // Losing the focus to another window is not the end of the entry; the check runs when the
      // focus moves within the active dialog.
      if (g_notifying || GetActiveWindow() != r.dialog) return;
      if (m.skip) {
        m.skip = false;
      } else if (m.typing || m.invalid) {
        m.typing = false;
        checkTypedScale(r);
      } else {
        // Nothing was typed, so the stored scale is displayed again. This also brings back
        // "Mixed", which was removed when the box got the focus.
        showScale(r);
      }
      return;
    default:
      return;
  }
}

// ---- sliders --------------------------------------------------------------

void onToneSlider(VyxmSetDlg& r, const SliderGroup& g, int32_t position) {
  HWND slider = itemOf(r, g.slider);
  if (grayMode(r)) {
    // The value is stored before it is displayed, because page memory may refuse it; showGroup
    // then puts the trackbar, which has already moved, back on the stored value.
    if (setRange(r, g.grayTag, position) == kRefused) {
      showGroup(r, g);  // the stored value stays shown
    } else {
      showSlider(slider, position);
      SetDlgItemTextA(r.dialog, g.label, libraryString(g.grayLabel).c_str());
      showColours(r, g.colourTag);
    }
  } else {
    showSlider(slider, position);
    setRange(r, g.normalTag, position);
    SetDlgItemTextA(r.dialog, g.label, libraryString(g.normalLabel).c_str());
  }
  // The number comes from the slider's user word, which both the accepted and the refused path
  // have just written, so field and slider agree.
  SetDlgItemInt(r.dialog, g.value, static_cast<UINT>(shownPosition(slider)), TRUE);
  enableItem(r, g.label, true);
  enableItem(r, g.value, true);
}

// A colour slider moved by step: its channel, or with Move As Group the
// three channels of its kind, each from its stored value, kept within the
// sliders' 1 to 255 (page memory refuses 0).
void onColourSlider(VyxmSetDlg& r, int index, int32_t step) {
  const int32_t tag = colourTag(index);
  const int32_t first = index % 2 == 0 ? TAG_REDBRIGHTNESS : TAG_REDCONTRAST;
  for (int32_t t = first; t < first + 3; ++t) {
    if (!r.moveAsGroup && t != tag) continue;
    // The step is added to each channel's own value, so their differences persist until one meets
    // a limit: 250, 100 and 128 moved by 10 become 255, 110 and 138, and moving back gives 245,
    // 100 and 128.
    setRange(r, t, std::clamp(readRange(r, t).value + step, 1, 255));
    showColour(r, colourSlider(t) - kRedBrightness);
  }
  showGroup(r, first == TAG_REDBRIGHTNESS ? kHorzGroup : kVertGroup);
}

}  // namespace

void initControls(VyxmSetDlg& r) {
  // A new dialog's scale box holds nothing typed: what an earlier dialog's
  // box left (a typed or refused scale) must not hold back its updates.
  ModuleState& m = state();
  m.typing = m.invalid = m.skip = false;
  // The lists are filled before refresh, which selects entries in them by index and item data.
  fillList(r, kRotation, kRotations, 4);
  fillList(r, kScale, kScales, 8);
  refresh(r);
  if (flag(r, VYXM_SET_NOCOLORBUTTON)) ShowWindow(itemOf(r, kColor), SW_HIDE);
  CheckDlgButton(r.dialog, kMoveAsGroup, r.moveAsGroup ? BST_CHECKED : BST_UNCHECKED);
  const bool open = flag(r, VYXM_SET_COLORPANEL);
  for (int id : {kDither, kViewAsGray, kMoveAsGroup}) enableItem(r, id, open);
}

// Everything is read again from the flag word and page memory. Setting ticks, selections and
// slider positions by message sends no change notices, so this does not feed back into onCommand
// or onHScroll as user input.
void refresh(VyxmSetDlg& r) {
  SetWindowTextA(r.dialog, localised(r.title).c_str());
  CheckDlgButton(r.dialog, kAllPages, flag(r, VYXM_SET_ALLPAGES) ? BST_CHECKED : BST_UNCHECKED);
  CheckDlgButton(r.dialog, kInstant, flag(r, VYXM_SET_INSTANT) ? BST_CHECKED : BST_UNCHECKED);
  showScale(r);
  showRotation(r);
  showTriState(r, kInvert, TAG_INVERT);
  showTriState(r, kDither, TAG_DITHER);
  showTriState(r, kViewAsGray, TAG_VIEWASGRAY);
  showScaleToGray(r);
  showGroup(r, kHorzGroup);
  showGroup(r, kVertGroup);
  for (int i = 0; i < 6; ++i) showColour(r, i);
}

// True means nothing was typed or the number was applied, so the caller may go on. False leaves
// the stored scale unchanged, the text selected for correction and m.invalid set.
bool checkTypedScale(VyxmSetDlg& r) {
  if (!scaleTyped(r)) return true;
  ModuleState& m = state();
  const int32_t percent = typedPercent(r);
  int32_t low = 0, high = 0;
  const bool gray = scaleLimits(r, low, high);
  if (percent < low || percent > high) {
    m.skip = true;
    warnScale(gray);
    m.invalid = true;
    selectScaleText(r);
    return false;
  }
  applyScale(r, runtime()->rational(percent, 100, 1));
  // The box is rewritten from the number, so other characters typed around the digits disappear.
  setScaleText(r, std::to_string(percent));
  m.invalid = false;
  return true;
}

void onCommand(VyxmSetDlg& r, int id, int code) {
  const bool clicked = code == BN_CLICKED;
  switch (id) {
    // Ending the dialog can free the record, so r must not be used after endDialog; both endings
    // return at once.
    case kClose: if (clicked) endDialog(&r, true); return;
    case kCancel: if (clicked) endDialog(&r, false); return;
    case kFactory: if (clicked) onFactoryDefaults(r); return;
    case kColor: if (clicked) showColourPanel(r, !flag(r, VYXM_SET_COLORPANEL)); return;
    // The record is flipped along with the box and the box is never read back, so the two agree
    // because initControls sets the tick from the record.
    case kMoveAsGroup: if (clicked) r.moveAsGroup = r.moveAsGroup ? 0 : 1; return;
    case kOverscan: if (clicked) onOverscan(r); return;
    case kDither: if (clicked) onTriState(r, kDither, TAG_DITHER); return;
    case kViewAsGray: if (clicked) onTriState(r, kViewAsGray, TAG_VIEWASGRAY); return;
    case kInvert: if (clicked) onTriState(r, kInvert, TAG_INVERT); return;
    case kSaveDefaults: if (clicked) onSaveAsDefaults(r); return;
    case kRotation: onRotation(r, code); return;
    case kMirror: if (clicked) onMirror(r); return;
    case kScaleToGray: if (clicked) onScaleToGray(r); return;
    case kAllPages:
      if (!clicked) return;
      setFlag(r, VYXM_SET_ALLPAGES, !flag(r, VYXM_SET_ALLPAGES));
      // The flag changes which pages the readings span, so a control can become mixed or stop
      // being so; all of them are shown again before the callback.
      refresh(r);
      notify(r);
      return;
    case kInstant:
      if (!clicked) return;
      setFlag(r, VYXM_SET_INSTANT, !flag(r, VYXM_SET_INSTANT));
      // Switching Instant Update on calls the application at once, so changes made while it was
      // off become visible. After switching it off, notify finds the flag clear and does nothing.
      notify(r);
      return;
    case kScale: onScale(r, code); return;
    case kHelp: onHelp(r); return;
    default: return;
  }
}

void onHScroll(VyxmSetDlg& r, HWND slider, int code, int thumb) {
  const int id = GetDlgCtrlID(slider);
  const bool tone = id == kHorz || id == kVert;
  const bool colour = id >= kRedBrightness && id < kRedBrightness + 6;
  if (!tone && !colour) return;
  const int32_t position = shownPosition(slider);
  const int32_t low = static_cast<int32_t>(SendMessageA(slider, TBM_GETRANGEMIN, 0, 0));
  const int32_t high = static_cast<int32_t>(SendMessageA(slider, TBM_GETRANGEMAX, 0, 0));
  // A page step is a 25th of the range: 254 / 25 = 10 for 1 to 255, and 255 / 25 = 10 for -128 to
  // 127. The range -1 to 1 would give 0, so at least 1 is used.
  const int32_t page = std::max(1, (high - low) / 25);
  int32_t step = 0;
  switch (code) {
    case SB_LINELEFT: step = -1; break;
    case SB_LINERIGHT: step = 1; break;
    case SB_PAGELEFT: step = -page; break;
    case SB_PAGERIGHT: step = page; break;
    case SB_THUMBTRACK: step = thumb - position; break;
    case SB_LEFT: step = low - position; break;
    case SB_RIGHT: step = high - position; break;
    default: step = 0; break;
  }
  // The step is recomputed after clamping: from 250 a page right of 10 aims at 260, stops at 255
  // and becomes a step of 5.
  const int32_t target = std::clamp(position + step, low, high);
  step = target - position;
  if (step == 0) {
    showSlider(slider, position);  // the bar may have moved itself
    return;
  }
  // The main sliders take the new position, while the colour sliders take the step, because with
  // Move As Group it is added to three different values.
  if (tone) onToneSlider(r, id == kHorz ? kHorzGroup : kVertGroup, target);
  else onColourSlider(r, id - kRedBrightness, step);
  notifyTone(r);
}

}  // namespace setdialogs
