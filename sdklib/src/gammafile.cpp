// Gamma tables (".yqg") and dither patterns (".yqh") read from files into the
// driver's table tags, and the driver messages that read and send them.
//
// Both files are lines of text. A line ends at a carriage return (which stays
// its last character), at the end of the file or after 81 characters; the
// byte after it is dropped (the line feed of a CR LF pair). Line 1 is a name
// and is ignored. A gamma file's line 2 holds the number of entries, then one
// entry a line; a dither file's line 2 holds the width, one separator and the
// height, then one row a line, each value followed by one separator. Numbers
// are decimal digits at the start of their text and are stored as unsigned
// 16-bit values.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "qorb/rtdispatch.h"
#include "sdklib/driverbase.h"
#include "sdklib/tag.h"
#include "win32/ui/commdlg.h"
#include "win32/utf.h"

namespace {

constexpr int32_t kGammaLine = 81;
// The most entries a gamma file may state: more than a 16-bit table can use,
// and a bound on what a file from outside can make the driver allocate.
constexpr int64_t kGammaMostEntries = 65536;
// The dither pattern's buffer: 1024 16-bit values.
constexpr int64_t kDitherMostValues = 1024;

// One file opened through the runtime and closed on every path.
class GammaFileC {
 public:
  explicit GammaFileC(const char* name) : m_lHandle(VyxdFileOpenW(win32::toUtf16(name).c_str(), 0, 0, 0, 0)) {
    if (m_lHandle < 0) throw VYX_ERR_OPEN;
  }
  ~GammaFileC() { VyxdFileClose(m_lHandle); }
  GammaFileC(const GammaFileC&) = delete;
  GammaFileC& operator=(const GammaFileC&) = delete;

  // The next line into line (kGammaLine characters and the terminator).
  void ReadLine(char* line) {
    int32_t count = 0;
    while (count < kGammaLine) {
      char c;
      const int32_t got = Read(&c);
      if (got == 0) break;
      line[count++] = c;
      if (c == '\r') break;
    }
    line[count] = 0;
    char dropped;
    Read(&dropped);
  }

 private:
  int32_t Read(char* c) {
    const int32_t got = VyxdFileRead(m_lHandle, c, 1);
    if (got < 0) throw got;
    return got;
  }
  int32_t m_lHandle;
};

// The decimal digits at the start of a text: their value (modulo 2^32) and
// their count; no digit gives 0 with count 0.
uint32_t GammaNumber(const char* text, int32_t* digits) {
  uint32_t value = 0;
  int32_t count = 0;
  for (; text[count] >= '0' && text[count] <= '9'; ++count) value = value * 10 + static_cast<uint32_t>(text[count] - '0');
  if (digits) *digits = count;
  return value;
}

// The text after a number of `digits` digits and one separator, never past
// the end of the text.
const char* GammaAfter(const char* text, int32_t digits) {
  text += digits;
  return *text ? text + 1 : text;
}

// The open dialog of a loader; false when it is cancelled.
bool GammaOpenDialog(HWND owner, const char* kind, const char* pattern, char* file) {
  char filter[64] = {};
  const size_t kindLength = std::strlen(kind), patternLength = std::strlen(pattern);
  std::memcpy(filter, kind, kindLength);
  std::memcpy(filter + kindLength + 1, pattern, patternLength);
  std::memcpy(filter + kindLength + 1 + patternLength + 1, "All Files (*.*)\0*.*\0", 21);
  OPENFILENAMEA dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = owner;
  dialog.lpstrFilter = filter;
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file;
  dialog.nMaxFile = MAX_PATH + 1;
  dialog.Flags = OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
  return GetOpenFileNameA(&dialog) != 0;
}

}  // namespace

int32_t SDKDriverBaseC::SendGamma(intptr_t lParam1) {
  return SendGammaTable(FindTag(static_cast<uint32_t>(lParam1)));
}

int32_t SDKDriverBaseC::SendDither(intptr_t lParam1) {
  return SendDitherTable(FindTag(static_cast<uint32_t>(lParam1)));
}

int32_t SDKDriverBaseC::SendGammaTable(SDKTagBaseC*) { return 0; }

int32_t SDKDriverBaseC::SendDitherTable(SDKTagBaseC*) { return 0; }

int32_t SDKDriverBaseC::ReadGammaFile(intptr_t lParam1, intptr_t lParam2) {
  const auto number = static_cast<uint32_t>(lParam1);
  SDKTagBaseC* table = FindTag(number);
  if (!table) return VYX_ERR_BADTAG;
  return LoadGammaFile(table, number >= 16 ? FindTag(number - 16) : nullptr, reinterpret_cast<HWND>(lParam2));
}

int32_t SDKDriverBaseC::ReadDitherFile(intptr_t lParam1, intptr_t lParam2) {
  const auto number = static_cast<uint32_t>(lParam1);
  SDKTagBaseC* pattern = FindTag(number);
  if (!pattern) return VYX_ERR_BADTAG;
  return LoadDitherFile(pattern, number >= 48 ? FindTag(number - 48) : nullptr,
                        number >= 16 ? FindTag(number - 16) : nullptr, reinterpret_cast<HWND>(lParam2));
}

void SDKDriverBaseC::VerifyTagChoice(SDKTagBaseC* tag, int32_t value) {
  if (!tag) return;
  const std::unique_ptr<SDKChoiceBaseC> choices(tag->GetChoice());
  if (choices) {
    for (int32_t position = 0; position < choices->GetCount(); ++position)
      if (choices->GetLong(position) == value) return;
  }
  throw VYX_ERR_PARAM;
}

int32_t SDKDriverBaseC::LoadGammaFile(SDKTagBaseC* table, SDKTagBaseC* length, HWND owner) {
  char name[MAX_PATH + 1] = {};
  if (!GammaOpenDialog(owner, "Gamma Table (*.YQG)", "*.yqg", name)) return VYX_ERR_CANCEL;
  GammaFileC file(name);
  char line[kGammaLine + 1];
  file.ReadLine(line);
  file.ReadLine(line);
  const uint32_t count = GammaNumber(line, nullptr);
  if (count > kGammaMostEntries) throw VYX_ERR_PARAM;
  const auto n = static_cast<int32_t>(count);
  VerifyTagChoice(length, n);
  if (length) length->SetLong(0, n);
  table->SetLong(0, 0);
  table->SetLength(n);
  for (int32_t i = 0; i < n; ++i) {
    file.ReadLine(line);
    int32_t digits = 0;
    const uint32_t value = GammaNumber(line, &digits);
    if (digits == 0) throw VYX_ERR_PARAM;
    table->SetLong(i, static_cast<int32_t>(value & 0xFFFFu));
  }
  return 0;
}

int32_t SDKDriverBaseC::LoadDitherFile(SDKTagBaseC* pattern, SDKTagBaseC* height, SDKTagBaseC* width, HWND owner) {
  char name[MAX_PATH + 1] = {};
  if (!GammaOpenDialog(owner, "Dither Pattern (*.YQH)", "*.yqh", name)) throw VYX_ERR_CANCEL;
  GammaFileC file(name);
  char line[kGammaLine + 1];
  file.ReadLine(line);
  file.ReadLine(line);
  int32_t digits = 0;
  const uint32_t wide = GammaNumber(line, &digits);
  const uint32_t high = GammaNumber(GammaAfter(line, digits), nullptr);
  // The pattern's buffer holds 1024 values, whatever the tags offer: a file
  // stating more is refused before anything is set.
  if (static_cast<uint64_t>(wide) * high > kDitherMostValues) throw VYX_ERR_PARAM;
  const auto w = static_cast<int32_t>(wide), h = static_cast<int32_t>(high);

  if (width && height) {
    // A width may be offered only with a new height, or the reverse: the
    // second order is tried when the first fails.
    try {
      VerifyTagChoice(width, w);
      width->SetLong(0, w);
      VerifyTagChoice(height, h);
    } catch (int) {
      VerifyTagChoice(height, h);
      height->SetLong(0, h);
      VerifyTagChoice(width, w);
    }
  } else {
    if (w != h) throw VYX_ERR_PARAM;
    VerifyTagChoice(width, w);
    VerifyTagChoice(height, h);
  }

  std::unique_ptr<void, int32_t (*)(void*)> block(VyxdAlloc(kDitherMostValues * 2, 0), VyxdFree);
  if (!block) throw VYX_ERR_NOMEMORY;
  auto* values = static_cast<uint16_t*>(block.get());
  for (int32_t i = 0; i < h; ++i) {
    file.ReadLine(line);
    const char* at = line;
    for (int32_t j = 0; j < w; ++j) {
      int32_t length = 0;
      values[i * w + j] = static_cast<uint16_t>(GammaNumber(at, &length));
      at = GammaAfter(at, length);
    }
  }
  if (width) width->SetLong(0, w);
  if (height) height->SetLong(0, h);
  pattern->SetLong(0, 0);
  pattern->SetLength(w * h);
  for (int32_t k = 0; k < w * h; ++k) pattern->SetLong(k, values[k]);
  return 0;
}
