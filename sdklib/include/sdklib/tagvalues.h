// The value types of the tag model: a long, a text, a rational and the text
// choice item, plus the pointer-sized value of the address tags.
//
// SDKRatC carries resolutions, lengths and positions (lengths and positions
// are rationals of inches). Reduction turns a denominator of 0 into 1,
// divides both parts by their greatest common divisor and then divides both
// by 10 while the denominator exceeds 1000000. Products, sums and differences
// are formed in 64 bits and halved until both parts fit in 32 bits again.
// The sign of a denominator is never moved to the numerator.
#pragma once

#include <cstdint>

class SDKLongC {
 public:
  SDKLongC() = default;
  SDKLongC(int32_t value) : m_lValue(value) {}  // NOLINT: a long converts freely
  SDKLongC& operator=(int32_t value) {
    m_lValue = value;
    return *this;
  }
  operator int32_t() const { return m_lValue; }

 private:
  int32_t m_lValue = 0;
};

// A pointer-sized value: the value of the tags that hold an address (a
// callback, a window, an object). Kept apart from SDKLongC so that every other
// long tag keeps its 32-bit semantics.
class SDKAddressC {
 public:
  SDKAddressC() = default;
  SDKAddressC(intptr_t value) : m_Value(value) {}  // NOLINT
  operator intptr_t() const { return m_Value; }

 private:
  intptr_t m_Value = 0;
};

// One owned, NUL-terminated text, or none. Reading a value without text
// yields "".
class SDKAsciiC {
 public:
  SDKAsciiC() = default;
  SDKAsciiC(const char* text);  // NOLINT: a text converts freely
  SDKAsciiC(const SDKAsciiC& other);
  SDKAsciiC& operator=(const SDKAsciiC& other);
  SDKAsciiC& operator=(const char* text);
  ~SDKAsciiC();

  operator const char*() const { return m_pText ? m_pText : ""; }
  const char* Get() const { return m_pText ? m_pText : ""; }
  bool HasText() const { return m_pText != nullptr; }

 private:
  void Take(const char* text);
  char* m_pText = nullptr;
};

class SDKRatC {
 public:
  SDKRatC() = default;
  // The reduced rational num/den.
  SDKRatC(int32_t num, int32_t den);
  // Halved until both parts fit in 32 bits, then reduced.
  static SDKRatC Wide(int64_t num, int64_t den);
  // The two parts as they are, without reduction.
  static SDKRatC Raw(int32_t num, int32_t den) {
    SDKRatC r;
    r.num = num;
    r.den = den;
    return r;
  }
  // Copies other and reduces the copy in place.
  void AssignReduced(const SDKRatC& other);
  void Reduce();

  // Numerator divided by denominator, truncated toward zero. A raw value
  // with a denominator of 0 reads as its numerator (as the reduction would
  // make it).
  int32_t AsLong() const;
  double AsDouble() const { return den ? static_cast<double>(num) / den : static_cast<double>(num); }

  // a/b divided by c/d: (a x d) / (b x c) by wide construction.
  static SDKRatC Divide(const SDKRatC& a, const SDKRatC& b);
  // Equality of the kit: the cross products compared in 32-bit arithmetic.
  bool Same(const SDKRatC& other) const;

  int32_t num = 0;
  int32_t den = 1;
};

SDKRatC operator*(const SDKRatC& a, const SDKRatC& b);
// With equal denominators (a + c)/b, otherwise (a x d + b x c)/(b x d).
SDKRatC operator+(const SDKRatC& a, const SDKRatC& b);
SDKRatC operator-(const SDKRatC& a, const SDKRatC& b);
bool operator<=(const SDKRatC& a, const SDKRatC& b);
bool operator>(const SDKRatC& a, const SDKRatC& b);

// One entry of a text choice list: the text, the value it stands for and a
// second value. The second value is pointer-sized: some lists carry the
// address of a text there (a tag's name); numbers keep their values.
class SDKAsciiChoiceItemC {
 public:
  SDKAsciiChoiceItemC() = default;
  SDKAsciiChoiceItemC(const char* text) : m_Text(text) {}  // NOLINT
  SDKAsciiChoiceItemC(const char* text, int32_t value, intptr_t value2)
      : m_Text(text), m_lValue(value), m_lValue2(value2) {}

  const char* GetText() const { return m_Text.Get(); }
  bool HasText() const { return m_Text.HasText(); }
  int32_t GetValue() const { return m_lValue; }
  intptr_t GetValue2() const { return m_lValue2; }
  void SetValue(int32_t value) { m_lValue = value; }

 private:
  SDKAsciiC m_Text;
  int32_t m_lValue = 0;
  intptr_t m_lValue2 = 0;
};

// One 32-bit word of flag bits.
class SDKBitFlagsC {
 public:
  uint32_t Get() const { return m_dwFlags; }
  bool IsAnySet() const { return m_dwFlags != 0; }
  bool TestAny(uint32_t mask) const { return (m_dwFlags & mask) != 0; }
  bool TestBits(uint32_t mask) const { return (m_dwFlags & mask) != 0; }
  void Assign(uint32_t word) { m_dwFlags = word; }
  // Whether bit n (0 to 31) is set; false for any other n.
  bool TestBit(uint32_t n) const { return n < 32 && ((m_dwFlags >> n) & 1) != 0; }
  // Sets the mask's bits; answers the new word.
  uint32_t Set(uint32_t mask) {
    m_dwFlags |= mask;
    return m_dwFlags;
  }
  // Clears the mask's bits; answers the new word.
  uint32_t Clear(uint32_t mask) {
    m_dwFlags &= ~mask;
    return m_dwFlags;
  }

 private:
  uint32_t m_dwFlags = 0;
};
