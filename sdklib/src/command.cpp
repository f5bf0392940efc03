// Command structures and the bounded text formatter.
#include "sdklib/command.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "sdklib/debug.h"

namespace {

constexpr uint32_t kStatusBadArgument = 0x80070057u;
constexpr uint32_t kStatusTooLong = 0x8007007Au;
// One status serves the whole process, not each thread: a caller that reads it after formatting
// may see the result of another thread's call.
std::atomic<uint32_t> lastStatus{0};

}  // namespace

// The format check walks the format one character at a time through five
// states: 0 text, 1 after '%', 2 after a flag, 3 width, 4 precision, 5 type.
// A state change without advancing looks at the same character again.
bool SDKFormatCheck(const char* format, bool strict) {
  // The list holds '%' itself, so "%%" passes as a conversion of type '%'. It also holds 'l', so
  // in "%ld" the 'l' is taken as the type and the 'd' as plain text; 'h' is absent, so "%hd" is
  // refused.
  static const char kTypes[] = "%ACEFGSXZacdefgilnopsux";
  int state = 0;
  for (const char* p = format; *p;) {
    const char c = *p;
    const bool digit = c >= '0' && c <= '9';
    switch (state) {
      case 0:
        if (c == '%') state = 1;
        ++p;
        break;
      case 1:
        state = std::strchr(" #+-0", c) ? 2 : 3;
        if (state == 2) ++p;
        break;
      case 2:
        // The strict form takes a run of flags, the other one flag.
        if (strict && std::strchr(" #+-0", c))
          ++p;
        else
          state = 3;
        break;
      case 3:
        if (c == '*') {
          state = 4;
          ++p;
        } else if (digit) {
          ++p;
        } else {
          state = 4;
        }
        break;
      case 4:
        // Takes dots, stars and digits in whatever order they come, so this state also picks up
        // the ".5" of "%*.5d" after the star has ended the width.
        if (c == '.' || c == '*' || digit)
          ++p;
        else
          state = 5;
        break;
      default:
        if (!std::strchr(kTypes, c)) return false;
        state = 0;
        ++p;
        break;
    }
  }
  // A format that ends inside a conversion, such as "50%", fails only the strict check.
  return state == 0 || !strict;
}

// Appends to the text already in the buffer, so the caller must hand in a terminated string, an
// empty one to start afresh. Returns the length of the whole text, not of the part added.
int32_t SDKFormatString(char* buffer, int32_t capacity, const char* format, ...) {
  if (!buffer || !format) {
    lastStatus = kStatusBadArgument;
    return 0;
  }
  if (capacity == -1) capacity = 260;
  if (capacity <= 0 || !SDKFormatCheck(format, true)) {
    lastStatus = kStatusBadArgument;
    // A refused format leaves the buffer as it was and returns the length it already had.
    return static_cast<int32_t>(capacity > 0 ? strnlen(buffer, static_cast<size_t>(capacity)) : 0);
  }
  // Formatting goes to a separate block first, so an argument may point into the buffer itself.
  std::vector<char> text(static_cast<size_t>(capacity) + 1);
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  const size_t had = strnlen(buffer, static_cast<size_t>(capacity));
  const size_t adding = written < 0 ? 0 : static_cast<size_t>(written);
  // vsnprintf reports the full length even when it had to cut, so text is added whole or not at
  // all. With capacity 10 and 4 characters present, 5 more fit (4 + 5 + 1 = 10); 6 more clear the
  // buffer, including the old text.
  if (written >= 0 && had + adding + 1 <= static_cast<size_t>(capacity)) {
    std::memcpy(buffer + had, text.data(), adding + 1);
    lastStatus = 0;
  } else {
    std::memset(buffer, 0, static_cast<size_t>(capacity));
    lastStatus = kStatusTooLong;
  }
  return static_cast<int32_t>(std::strlen(buffer));
}

uint32_t SDKFormatStringStatus() { return lastStatus; }

// Gives the position of the lowest set bit, or 99 for a mask that is empty or has gaps. Mask 0x38
// shifts by 3 to 7, and 7 & 8 is 0, so the answer is 3; mask 0x28 shifts to 5, and 5 & 6 is 4, so
// the answer is 99.
int32_t CMDMaskShift(uint8_t mask) {
  if (mask == 0) return 99;
  int32_t shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  const uint32_t run = static_cast<uint32_t>(mask) >> shift;
  // One run of set bits: run + 1 is a power of two.
  if ((run & (run + 1)) != 0) return 99;
  return shift;
}

// --- Fields -------------------------------------------------------------------
namespace {

uint32_t ReadBig(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Fills from the last byte backwards, most significant byte first in memory. Bits beyond the width
// are dropped: 0x1234 written to one byte leaves 0x34.
void WriteBig(unsigned char* p, int bytes, uint32_t v) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
}

}  // namespace

// A field without a place reads as 0 and ignores writes. The place points into the command's
// buffer, which Init frees and allocates anew.
uint32_t CMDField::GetByte() const { return place ? ReadBig(place, 1) : 0; }
uint32_t CMDField::GetWord() const { return place ? ReadBig(place, 2) : 0; }
uint32_t CMDField::Get3Byte() const { return place ? ReadBig(place, 3) : 0; }
uint32_t CMDField::GetDword() const { return place ? ReadBig(place, 4) : 0; }
void CMDField::SetByte(uint32_t value) {
  if (place) WriteBig(place, 1, value);
}
void CMDField::SetWord(uint32_t value) {
  if (place) WriteBig(place, 2, value);
}
void CMDField::Set3Byte(uint32_t value) {
  if (place) WriteBig(place, 3, value);
}
void CMDField::SetDword(uint32_t value) {
  if (place) WriteBig(place, 4, value);
}

uint32_t CMDField::GetBit() const {
  const int32_t shift = CMDMaskShift(mask);
  if (!place || shift == 99) return 0;
  return (*place & mask) >> shift;
}

// The other bits of the byte are kept, and a value too wide for the mask is cut: 9 under mask 0x38
// becomes 0x48, masked to 0x08, and reads back as 1.
void CMDField::SetBit(uint32_t value) {
  const int32_t shift = CMDMaskShift(mask);
  if (!place || shift == 99) return;
  *place = static_cast<unsigned char>((*place & ~mask) | (mask & (value << shift)));
}

// --- Commands -----------------------------------------------------------------
CMD::~CMD() { std::free(m_pBuffer); }

namespace {

// Init and Dump both advance by this size, which keeps the printed offsets in step with the
// layout.
uint32_t PackedSize(const CMDField& field) {
  switch (field.type) {
    case CMD_BYTE:
    case CMD_BITFIELD:
      return 1;
    case CMD_WORD:
      return 2;
    case CMD_3BYTE:
      return 3;
    case CMD_DWORD:
      return 4;
    case CMD_BIT:
      return 0;
    default:
      return field.size;
  }
}

}  // namespace

// Sums the sizes first, then places the fields one after another without padding. The field table
// must end with CMD_END. A bad bit mask makes the answer 99, but the remaining fields are still
// laid out.
int32_t CMD::Init(const char* name) {
  m_pName = name;
  uint32_t size = 0;
  for (CMDField* f = m_pFields; f->type != CMD_END; ++f) size += PackedSize(*f);
  std::free(m_pBuffer);
  // At least one byte is requested, so a null result can only mean failure. The zero fill also
  // serves as the content of arrays without an initial value.
  m_pBuffer = static_cast<unsigned char*>(std::calloc(size ? size : 1, 1));
  if (!m_pBuffer) throw std::bad_alloc();
  m_dwSize = size;
  int32_t answer = 0;
  unsigned char* place = m_pBuffer;
  for (CMDField* f = m_pFields; f->type != CMD_END; ++f) {
    if (f->type == CMD_BIT) {
      // The byte of the bit field declared before it; bits do not advance.
      f->place = place > m_pBuffer ? place - 1 : nullptr;
      if (CMDMaskShift(f->mask) == 99) {
        // With a mask of 0, later GetBit calls return 0 and SetBit calls do nothing.
        f->mask = 0;
        answer = 99;
        continue;
      }
      f->SetBit(static_cast<uint32_t>(f->initial));
      continue;
    }
    f->place = place;
    const uint32_t value = static_cast<uint32_t>(f->initial);
    switch (f->type) {
      case CMD_BYTE: f->SetByte(value); break;
      case CMD_WORD: f->SetWord(value); break;
      case CMD_3BYTE: f->Set3Byte(value); break;
      case CMD_DWORD: f->SetDword(value); break;
      case CMD_BITFIELD:
        *place = 0;
        break;
      default:
        // For these types the initial value is the address of the bytes to copy, and at least size
        // bytes must be readable there.
        if (f->initial && f->size) std::memcpy(place, reinterpret_cast<const void*>(f->initial), f->size);
        break;
    }
    place += PackedSize(*f);
  }
  return answer;
}

void CMD::Dump(uint32_t code) const {
  static const char kRule[] = "--- ----- ------------------------- ---------- ----------- -----\n";
  // The fields are formatted only for a log that takes the lines.
  if (!SDKDebugWritesCode(code)) return;
  SDKDebugPrint(code, "Dump of \"%s\" (%d bytes):\n", GetName(), static_cast<int>(m_dwSize));
  SDKDebugPrint(code, "Off Size  Name                      Decimal    Bytes       Ascii\n");
  SDKDebugPrint(code, "%s", kRule);
  uint32_t offset = 0;
  for (const CMDField* f = m_pFields; f->type != CMD_END; ++f) {
    // Must start empty for each field, because SDKFormatString appends.
    char line[100] = {};
    const char* name = f->name ? f->name : "";
    const int off = static_cast<int>(offset);
    switch (f->type) {
      case CMD_BYTE: SDKFormatString(line, sizeof line, "%-3d byte  %-25s %-10d ", off, name, static_cast<int>(f->GetByte())); break;
      case CMD_WORD: SDKFormatString(line, sizeof line, "%-3d word  %-25s %-10d ", off, name, static_cast<int>(f->GetWord())); break;
      case CMD_3BYTE: SDKFormatString(line, sizeof line, "%-3d 3     %-25s %-10d ", off, name, static_cast<int>(f->Get3Byte())); break;
      case CMD_DWORD: SDKFormatString(line, sizeof line, "%-3d dword %-25s %-10d ", off, name, static_cast<int>(f->GetDword())); break;
      case CMD_BITFIELD: SDKFormatString(line, sizeof line, "%-3d btfld %-25s %-10s ", off, "", ""); break;
      case CMD_BIT:
        // The offset has already moved past the byte that holds the bits, hence the minus one.
        SDKFormatString(line, sizeof line, "%-3d bit   %-25s %-10d ", off - 1, name, static_cast<int>(f->GetBit()));
        SDKDebugPrint(code, "%s\n", line);
        continue;
      case CMD_ARRAY:
      case CMD_ARRAY2:
        SDKFormatString(line, sizeof line, "%-3d %-3d   %-25s %10s ", off, static_cast<int>(f->size), name, "");
        break;
      default:
        SDKDebugPrint(code, "Warning: CMDType not recognized\n");
        continue;
    }
    const uint32_t size = PackedSize(*f);
    const unsigned char* bytes = f->place;
    // Four bytes to a row: a size of 6 gives rows of 4 and 2. The test for start 0 lets an empty
    // array still print its heading row.
    for (uint32_t start = 0; start < size || start == 0; start += 4) {
      // The heading columns add up to 47 characters, so the bytes of later rows line up under
      // those of the first.
      if (start > 0) std::snprintf(line, sizeof line, "%47s", "");
      const uint32_t count = size - start < 4 ? size - start : 4;
      char piece[8];
      for (uint32_t i = 0; i < 4; ++i) {
        if (i < count)
          std::snprintf(piece, sizeof piece, "%02x ", bytes[start + i]);
        else
          std::snprintf(piece, sizeof piece, "   ");
        std::strncat(line, piece, sizeof line - std::strlen(line) - 1);
      }
      for (uint32_t i = 0; i < count; ++i) {
        const unsigned char c = bytes[start + i];
        // Control characters become dots; a zero byte would otherwise add nothing and a newline
        // would break the row.
        const char ascii[2] = {static_cast<char>(c < 0x20 ? '.' : c), 0};
        std::strncat(line, ascii, sizeof line - std::strlen(line) - 1);
      }
      SDKDebugPrint(code, "%s\n", line);
      if (size == 0) break;
    }
    offset += size;
  }
  SDKDebugPrint(code, "%s", kRule);
}
