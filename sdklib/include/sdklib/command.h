// Command structures: a named, ordered list of typed fields packed into one
// contiguous big-endian byte block (scanner commands and binary records), and
// the bounded text formatter of the kit's traces.
#pragma once

#include <cstdint>

enum CMDType : int32_t {
  CMD_END = 0,
  CMD_BYTE = 1,
  CMD_WORD = 2,
  CMD_3BYTE = 3,
  CMD_DWORD = 4,
  CMD_BITFIELD = 5,  // one byte holding the bit fields declared after it
  CMD_BIT = 6,       // bits of the preceding bit-field byte, selected by the mask
  CMD_ARRAY = 7,     // a byte array of the given size
  CMD_ARRAY2 = 8,
};

struct CMDField {
  unsigned char* place;  // the field's first byte in the packed block (set by CMD::Init)
  CMDType type;
  uint32_t size;         // bytes (0 for bits)
  uint8_t mask;          // bit fields only
  const char* name;
  // The initial value; for byte arrays the address of the initial bytes
  // (0 = zeros), hence pointer-sized.
  intptr_t initial;

  uint32_t GetByte() const;
  uint32_t GetWord() const;
  uint32_t Get3Byte() const;
  uint32_t GetDword() const;
  uint32_t GetBit() const;
  void SetByte(uint32_t value);
  void SetWord(uint32_t value);
  void Set3Byte(uint32_t value);
  void SetDword(uint32_t value);
  void SetBit(uint32_t value);
  uint32_t GetBitValue() const { return GetBit(); }
  uint32_t GetDwordValue() const { return GetDword(); }
};

class CMD {
 public:
  // fields: the command's fields, ended by an entry of type CMD_END; the
  // array must outlive the command.
  explicit CMD(CMDField* fields) : m_pFields(fields) {}
  ~CMD();
  CMD(const CMD&) = delete;
  CMD& operator=(const CMD&) = delete;

  // Packs the initial values; 99 when a bit mask is 0 or not one run of set
  // bits (that field's mask is cleared), else 0.
  int32_t Init(const char* name);
  const char* GetName() const { return m_pName ? m_pName : ""; }
  unsigned char* GetBuffer() const { return m_pBuffer; }
  uint32_t GetSize() const { return m_dwSize; }
  CMDField* GetFields() const { return m_pFields; }
  // Writes the command as a table to the trace log under the trace code.
  void Dump(uint32_t code) const;

 private:
  uint32_t m_dwSize = 0;
  unsigned char* m_pBuffer = nullptr;
  const char* m_pName = nullptr;
  CMDField* m_pFields;
};

// The shift of a bit mask (the position of its lowest set bit); 99 for a
// mask that is 0 or not one run of set bits.
int32_t CMDMaskShift(uint8_t mask);

// Checks the conversions of a printf format: after '%' a flag (one of
// " #+-0"), a width (digits, or '*'), a precision ('.', '*' and digits in
// any order) and one of the types % A C E F G S X Z a c d e f g i l n o p s u
// x. A size prefix ("%hd", "%I64d") fails: its letter is no type. The strict
// form takes a run of flags and fails a format that ends inside a
// conversion; the other one takes one flag and leaves a format that ends
// right after '%' to the formatter.
bool SDKFormatCheck(const char* format, bool strict);

// Formats into a text of at most capacity characters (260 for -1) and
// appends it to the text in buffer; when the whole does not fit, the buffer
// is cleared. Answers the length of the buffer's text. A null buffer or a
// bad format records 0x80070057, a text that does not fit 0x8007007A.
int32_t SDKFormatString(char* buffer, int32_t capacity, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The status the last SDKFormatString call recorded (0 after success).
uint32_t SDKFormatStringStatus();
