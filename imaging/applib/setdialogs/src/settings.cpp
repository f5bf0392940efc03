// The page settings: their table, reads and writes over the dialog's page
// range, and their INI file form.
#include <cctype>
#include <cstdio>
#include <string>

#include "qorb/tagnames.h"
#include "qorb/vyx.h"
#include "runtime.h"
#include "setdlg.h"
#include "win32/profile.h"

namespace setdialogs {

// In the order of the INI file.
const Setting kSettings[] = {
    {TAG_SCALE_X, "ScaleX", Kind::Rational, 1},
    {TAG_SCALE_Y, "ScaleY", Kind::Rational, 1},
    {TAG_XPOSITION, "XPosition", Kind::Number, 0},
    {TAG_YPOSITION, "YPosition", Kind::Number, 0},
    {TAG_ORIENTATION, "Orientation", Kind::Number, 1},
    {TAG_SCALING, "ScaleMethod", Kind::Number, 1},
    {TAG_THRESH_X, "PreserveX", Kind::Number, 0},
    {TAG_THRESH_Y, "PreserveY", Kind::Number, 0},
    {TAG_BRIGHTNESS, "NewBrightness", Kind::Number, 128},
    {TAG_CONTRAST, "Contrast", Kind::Number, 128},
    {TAG_INVERT, "Invert", Kind::Number, 0},
    {kTagPageSelected, "PageSelected", Kind::Number, 1},
    {TAG_OVERSCAN_COLOR, "Overscan", Kind::Unsigned, 0},
    {TAG_REDBRIGHTNESS, "NewRedBrightness", Kind::Number, 128},
    {TAG_REDBRIGHTNESS + 1, "NewGreenBrightness", Kind::Number, 128},
    {TAG_REDBRIGHTNESS + 2, "NewBlueBrightness", Kind::Number, 128},
    {TAG_REDCONTRAST, "RedContrast", Kind::Number, 128},
    {TAG_REDCONTRAST + 1, "GreenContrast", Kind::Number, 128},
    {TAG_REDCONTRAST + 2, "BlueContrast", Kind::Number, 128},
    {TAG_DITHER, "Dither", Kind::Number, 1},
    {TAG_VIEWASGRAY, "ViewAsGray", Kind::Number, 0},
};
const int kSettingCount = static_cast<int>(sizeof kSettings / sizeof kSettings[0]);

const Setting* findSetting(int32_t tag) {
  // A tag outside the table gives null, which the callers treat as having no default and nothing
  // to save or restore.
  for (const Setting& s : kSettings)
    if (s.tag == tag) return &s;
  return nullptr;
}

ModuleState& state() {
  // One instance, made at the first call and returned by reference, so a change made through any
  // dialog is seen by all of them.
  static ModuleState s;
  return s;
}

namespace {

int32_t fallbackOf(int32_t tag) {
  const Setting* s = findSetting(tag);
  return s ? s->fallback : 0;
}

}  // namespace

int32_t readPage(int32_t pageMemory, int32_t page, int32_t tag) {
  const Runtime* rt = runtime();
  int32_t value = 0;
  // A missing runtime and a failed read both give the table default, so the caller cannot tell
  // them from a page that holds that value.
  if (!rt || rt->get(pageMemory, tag, page, &value) != 0) return fallbackOf(tag);
  return value;
}

Reading readRange(const VyxmSetDlg& r, int32_t tag) {
  Reading out;
  const Runtime* rt = runtime();
  if (!allPages(r)) {
    out.value = readPage(r.pageMemory, r.page, tag);
    return out;
  }
  int32_t value = 0;
  // Without the runtime the code is -1, which takes the default branch below. Only kPagesDiffer
  // marks the reading as mixed; other failures show the default as if every page had it.
  const int32_t rc = rt ? rt->get(r.pageMemory, tag, kAllPagesIndex, &value) : -1;
  if (rc == kPagesDiffer) {
    out.mixed = true;
    out.value = readPage(r.pageMemory, r.page, tag);
  } else {
    out.value = rc == 0 ? value : fallbackOf(tag);
  }
  return out;
}

int32_t setRange(const VyxmSetDlg& r, int32_t tag, int32_t value) {
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_NOMEMORY;
  return allPages(r) ? rt->set(r.pageMemory, tag, 0, 0, value) : rt->set(r.pageMemory, tag, r.page, 1, value);
}

void setFlag(VyxmSetDlg& r, uint32_t bit, bool on) {
  // Without a flags cell a change is dropped, in line with flag and allPages, which then read
  // every bit as clear.
  if (!r.flags) return;
  *r.flags = on ? (*r.flags | bit) : (*r.flags & ~bit);
}

namespace {

// The INI text of a setting's value.
std::string iniText(const Setting& s, int32_t value) {
  char text[32];
  if (s.kind == Kind::Rational) {
    // A rational is packed with the numerator in the low and the denominator in the high 16 bits:
    // 0x00640019 is written as "25/100".
    std::snprintf(text, sizeof text, "%u/%u", static_cast<unsigned>(value & 0xFFFF),
                  static_cast<unsigned>(static_cast<uint32_t>(value) >> 16));
  } else {
    // Unsigned settings are written signed too: 0xFFFFFFFE becomes "-2", and iniValue turns that
    // back into the same bits.
    std::snprintf(text, sizeof text, "%d", value);
  }
  return text;
}

// The value of an INI text. A rational whose denominator is 0 keeps the
// numerator as it is: the scale values 1 (fit to window) and 0 (fit to
// width) are written as "1/0" and "0/0", and the rational service would
// read them as 1/1 and 0/1.
int32_t iniValue(const Runtime& rt, const Setting& s, const char* text) {
  // An empty text gives the setting's default, except for ScaleMethod, which becomes kGrayMethod
  // (4) and not the table's 1.
  if (!*text) return s.tag == TAG_SCALING ? kGrayMethod : s.fallback;
  switch (s.kind) {
    case Kind::Number:
      return rt.textToLong(text);
    case Kind::Unsigned:
      // The digits after the minus sign are read unsigned and then negated, so "-2" gives
      // 0xFFFFFFFE again.
      return text[0] == '-' ? -static_cast<int32_t>(rt.textToULong(text + 1))
                            : static_cast<int32_t>(rt.textToULong(text));
    case Kind::Rational: {
      const char* p = text;
      while (*p == ' ' || *p == '\t') ++p;
      const int32_t numerator = rt.textToLong(p);
      // Steps over the numerator's sign and digits, then over everything up to the next digit. For
      // "25/100" p ends at "100" and rational gets 25 and 100. A text with no second number counts
      // as denominator 0, so "1" alone stays 1. A sign before the denominator is skipped with the
      // separator.
      if (*p == '-' || *p == '+') ++p;
      while (*p && std::isdigit(static_cast<unsigned char>(*p))) ++p;
      while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
      const int32_t denominator = *p ? rt.textToLong(p) : 0;
      if (denominator == 0 && (numerator == 0 || numerator == 1)) return numerator;
      return rt.rational(numerator, denominator, 1);
    }
  }
  return s.fallback;
}

int32_t saveOne(const Runtime& rt, const Setting& s, int32_t pageMemory, int32_t page, const char* section,
                const char* file) {
  int32_t value = 0;
  if (rt.get(pageMemory, s.tag, page, &value) != 0) value = s.fallback;  // not held: its default
  return WritePrivateProfileStringA(section, s.key, iniText(s, value).c_str(), file) ? 0 : VYX_ERR_NOWRITE;
}

void restoreOne(const Runtime& rt, const Setting& s, int32_t pageMemory, int32_t page, const char* section,
                const char* file) {
  char text[80] = {};
  GetPrivateProfileStringA(section, s.key, "", text, sizeof text, file);
  // The result of the set is not looked at, so a value page memory refuses does not stop the
  // settings after it.
  rt.set(pageMemory, s.tag, page, 1, iniValue(rt, s, text));
}

}  // namespace

}  // namespace setdialogs

using namespace setdialogs;

VYX_EXPORT int32_t VyxmSettingsSaveFile(int32_t pageMemory, int32_t page, const char* section, const char* file,
                                        int32_t tag) {
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_NOWRITE;
  // Tag 0 stands for the whole table. A tag that is not in the table writes nothing and still
  // returns 0.
  if (tag != 0) {
    const Setting* s = findSetting(tag);
    return s ? saveOne(*rt, *s, pageMemory, page, section, file) : 0;
  }
  for (const Setting& s : kSettings) {
    const int32_t rc = saveOne(*rt, s, pageMemory, page, section, file);
    // The first failure ends the save; the settings written before it stay in the file.
    if (rc < 0) return rc;
  }
  return 0;
}

VYX_EXPORT int32_t VyxmSettingsRestoreFile(int32_t pageMemory, int32_t page, const char* section,
                                           const char* file, int32_t tag) {
  const Runtime* rt = runtime();
  // Every path of the restore returns 0, even without a runtime, so the result does not tell the
  // caller whether anything was set.
  if (!rt) return 0;
  if (tag != 0) {
    if (const Setting* s = findSetting(tag)) restoreOne(*rt, *s, pageMemory, page, section, file);
    return 0;
  }
  // Settings with an empty text are not skipped: they are set to their default and replace what
  // the page held.
  for (const Setting& s : kSettings) restoreOne(*rt, s, pageMemory, page, section, file);
  return 0;
}
