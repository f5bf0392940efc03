// PDA documents: the header line read (skipping the lines of type 3 with
// their blocks), every number and position checked against the file.
#include <algorithm>
#include <cstdio>

#include "pda.h"

namespace fmtpda {

using vyxfmt::VyxException;

namespace {

constexpr uint32_t kWindowBytes = 8192;
constexpr size_t kMaxDigits = 60;

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

uint32_t digitsValue(const std::string& s, size_t at, size_t count) {
  uint32_t v = 0;
  for (size_t i = 0; i < count; ++i) v = v * 10 + static_cast<uint32_t>(s[at + i] - '0');
  return v;
}

}  // namespace

std::string HeaderLine(const PdaEntry& e) {
  // The divisor turns pixels into 1/1200 inch: 1200 / resolution, where a
  // resolution of 0 counts as 300 and the divisor stays within its two
  // digits (1 to 99).
  const uint32_t xres = e.xres == 0 ? 300 : e.xres;
  const uint32_t divisor = std::clamp<uint32_t>(1200 / xres, 1, 99);
  const uint64_t values[4] = {uint64_t{e.x} * divisor, uint64_t{e.y} * divisor, uint64_t{e.width} * divisor,
                              uint64_t{e.height} * divisor};
  for (int i = 0; i < 4; ++i)
    if (values[i] > 99999) throw VyxException(i % 2 == 0 ? ERR_WIDTHTOOLARGE : ERR_LENGTHTOOLARGE);
  char text[kLineBytes + 1];
  std::snprintf(text, sizeof text, "%c%05u%05u%05u%05u0%02u%c\n", static_cast<char>('0' + std::clamp(e.type, 0, 3)),
                static_cast<unsigned>(values[0]), static_cast<unsigned>(values[1]), static_cast<unsigned>(values[2]),
                static_cast<unsigned>(values[3]), divisor, e.bitOrder == 0 ? '0' : '1');
  return std::string(text, kLineBytes);
}

bool PdaDoc::mayCreate(int32_t, const vyxfmt::OpenTags& t) { return vyxfmt::MayCreateOwnFormat(t); }

int32_t PdaDoc::created() {
  entry = PdaEntry{};
  linePos = 0;
  dataStart = kLineBytes;
  createdHere = true;
  pageWritten = false;
  window.assign(kWindowBytes, 0);
  forget();
  return 0;
}

int32_t PdaDoc::readStructure() {
  createdHere = false;
  pageWritten = false;
  window.assign(kWindowBytes, 0);
  size = static_cast<uint32_t>(seek(0, 2));
  readEntry();
  return 0;
}

VyxIFPage* PdaDoc::newPage() { return new PdaPage; }

bool PdaDoc::byteAt(uint32_t pos, uint8_t* out) {
  if (pos >= size) return false;
  if (pos < windowStart || pos >= windowStart + windowFill) {
    forget();
    seekTo(pos);
    const int32_t got = readUpTo(window.data(), static_cast<int32_t>(std::min<uint32_t>(kWindowBytes, size - pos)));
    if (got <= 0) return false;
    windowStart = pos;
    windowFill = static_cast<uint32_t>(got);
  }
  *out = window[pos - windowStart];
  return true;
}

uint8_t PdaDoc::needByte(uint32_t pos) {
  uint8_t c = 0;
  if (!byteAt(pos, &c)) throw VyxException(VYX_ERR_EOF);
  return c;
}

// A line: the type digit and more digits (at most 60 in all), records of a
// comma, four digits of length and that many bytes (the two bytes "ZP"
// make the line one of type 3), and a line feed.
uint32_t PdaDoc::readLine(uint32_t pos, PdaEntry* e) {
  std::string digits;
  uint8_t c = needByte(pos);
  if (c < '0' || c > '3') throw VyxException(VYX_ERR_BADFORMAT);
  while (isDigit(c)) {
    if (digits.size() == kMaxDigits) throw VyxException(VYX_ERR_BADFORMAT);
    digits.push_back(static_cast<char>(c));
    c = needByte(++pos);
  }
  int32_t type = digits[0] - '0';
  while (c == ',') {
    char length[4];
    for (int i = 0; i < 4; ++i) {
      length[i] = static_cast<char>(needByte(pos + 1 + static_cast<uint32_t>(i)));
      if (!isDigit(static_cast<uint8_t>(length[i]))) throw VyxException(VYX_ERR_BADFORMAT);
    }
    const uint32_t n = digitsValue(std::string(length, 4), 0, 4);
    pos += 5;
    if (uint64_t{pos} + n > size) throw VyxException(VYX_ERR_EOF);
    if (n == 2 && needByte(pos) == 'Z' && needByte(pos + 1) == 'P') type = 3;
    pos += n;
    c = needByte(pos);
  }
  if (c != '\n') throw VyxException(VYX_ERR_BADFORMAT);
  e->type = type;
  if (type != 3) {
    // type, 4 x 5 digits, "0", the divisor, the bit order: 25 digits; a
    // 26th digit moves the divisor one place on and is the bit order.
    if (digits.size() < 25) throw VyxException(VYX_ERR_BADFORMAT);
    const bool longer = digits.size() > 25;
    const uint32_t divisorRead = digitsValue(digits, longer ? 23 : 22, 2);
    const uint32_t divisor = divisorRead == 0 ? 4 : divisorRead;
    e->x = digitsValue(digits, 1, 5) / divisor;
    e->y = digitsValue(digits, 6, 5) / divisor;
    e->width = digitsValue(digits, 11, 5) / divisor;
    e->height = digitsValue(digits, 16, 5) / divisor;
    e->xres = e->yres = 1200 / divisor;
    e->bitOrder = digits[longer ? 25 : 24] - '0';
  }
  return pos + 1;
}

// Blocks up to the end of data (0x0B), and the form feed after it.
uint32_t PdaDoc::skipBlocks(uint32_t pos) {
  for (;;) {
    const uint8_t c = needByte(pos);
    if (c == kEndOfData) {
      uint8_t next = 0;
      return byteAt(pos + 1, &next) && next == kFormFeed ? pos + 2 : pos + 1;
    }
    char length[4] = {static_cast<char>(c), static_cast<char>(needByte(pos + 1)), static_cast<char>(needByte(pos + 2)),
                      static_cast<char>(needByte(pos + 3))};
    const bool digits = std::all_of(length, length + 4, [](char k) { return isDigit(static_cast<uint8_t>(k)); });
    pos += 4;
    if (digits) pos += digitsValue(std::string(length, 4), 0, 4);
    if (pos > size) throw VyxException(VYX_ERR_EOF);
  }
}

void PdaDoc::readEntry() {
  forget();
  entry = PdaEntry{};
  // A form feed first: no header line. The entry keeps its defaults, and the
  // page reports Compression 1, that of type 0.
  if (needByte(0) == kFormFeed) {
    entry.type = -1;
    linePos = 0;
    dataStart = 1;
    return;
  }
  uint32_t pos = 0;
  for (;;) {
    linePos = pos;
    pos = readLine(pos, &entry);
    if (entry.type != 3) break;
    pos = skipBlocks(pos);
  }
  dataStart = pos;
}

}  // namespace fmtpda
