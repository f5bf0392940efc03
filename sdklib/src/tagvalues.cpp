// The value types of the tag model.
#include "sdklib/tagvalues.h"

#include <cstdlib>
#include <cstring>

// Holds an owned C string and a 32-bit ratio with its arithmetic. A text is a malloc copy made by
// Take and released by the destructor or by the next assignment; null stays null. Ratio operators
// work in 64 bits and hand their result to Wide, which shrinks it to 32 bits and has the
// constructor reduce it, so large results can be approximations.
SDKAsciiC::SDKAsciiC(const char* text) { Take(text); }
SDKAsciiC::SDKAsciiC(const SDKAsciiC& other) { Take(other.m_pText); }
SDKAsciiC::~SDKAsciiC() { std::free(m_pText); }

SDKAsciiC& SDKAsciiC::operator=(const SDKAsciiC& other) {
  if (this != &other) *this = other.m_pText;
  return *this;
}

SDKAsciiC& SDKAsciiC::operator=(const char* text) {
  // Assigning the object's own pointer must stop here. In other cases the old text is freed after
  // the copy, so a source inside the old text is still readable.
  if (text == m_pText) return *this;
  char* before = m_pText;
  m_pText = nullptr;
  Take(text);
  std::free(before);
  return *this;
}

void SDKAsciiC::Take(const char* text) {
  m_pText = nullptr;
  if (!text) return;
  const size_t length = std::strlen(text);
  // A copy that cannot be allocated leaves no text.
  if (char* copy = static_cast<char*>(std::malloc(length + 1))) {
    std::memcpy(copy, text, length + 1);
    m_pText = copy;
  }
}

namespace {

constexpr int64_t kMax32 = INT32_MAX;
constexpr int64_t kMin32 = INT32_MIN;

bool Fits(int64_t v) { return v >= kMin32 && v <= kMax32; }

}  // namespace

SDKRatC::SDKRatC(int32_t n, int32_t d) : num(n), den(d) { Reduce(); }

void SDKRatC::Reduce() {
  int64_t n = num;
  int64_t d = den;
  if (d == 0) d = 1;
  // Euclid on the signed values; the remainder is that of truncating division.
  int64_t a = n;
  int64_t b = d;
  while (b != 0) {
    const int64_t r = a % b;
    a = b;
    b = r;
  }
  // The remainders can be negative. A positive divisor keeps the signs of both terms, so -6/4
  // becomes -3/2.
  if (a < 0) a = -a;
  if (a == 0) a = 1;
  n /= a;
  d /= a;
  // Denominators are held to a million by dropping decimal digits from both terms: 1234567/2000001
  // becomes 123456/200000, which is not reduced again.
  while (d > 1000000) {
    n /= 10;
    d /= 10;
  }
  num = static_cast<int32_t>(n);
  den = static_cast<int32_t>(d);
}

SDKRatC SDKRatC::Wide(int64_t n, int64_t d) {
  // Halving both terms keeps the ratio while shrinking it: 4000000000/2000000000 fits after one
  // round and reduces to 2/1.
  while (!Fits(n) || !Fits(d)) {
    n /= 2;
    d /= 2;
  }
  return SDKRatC(static_cast<int32_t>(n), static_cast<int32_t>(d));
}

void SDKRatC::AssignReduced(const SDKRatC& other) {
  num = other.num;
  den = other.den;
  Reduce();
}

int32_t SDKRatC::AsLong() const {
  if (den == 0) return num;
  return static_cast<int32_t>(static_cast<int64_t>(num) / den);
}

SDKRatC SDKRatC::Divide(const SDKRatC& a, const SDKRatC& b) {
  return Wide(static_cast<int64_t>(a.num) * b.den, static_cast<int64_t>(a.den) * b.num);
}

bool SDKRatC::Same(const SDKRatC& other) const {
  // 32-bit cross products, wrapping as the kit's arithmetic does.
  const uint32_t left = static_cast<uint32_t>(den) * static_cast<uint32_t>(other.num);
  const uint32_t right = static_cast<uint32_t>(num) * static_cast<uint32_t>(other.den);
  return left == right;
}

SDKRatC operator*(const SDKRatC& a, const SDKRatC& b) {
  return SDKRatC::Wide(static_cast<int64_t>(a.num) * b.num, static_cast<int64_t>(a.den) * b.den);
}

SDKRatC operator+(const SDKRatC& a, const SDKRatC& b) {
  // Equal denominators need no cross products, which keeps the terms small and exact for longer.
  if (a.den == b.den) return SDKRatC::Wide(static_cast<int64_t>(a.num) + b.num, a.den);
  return SDKRatC::Wide(static_cast<int64_t>(a.num) * b.den + static_cast<int64_t>(a.den) * b.num,
                       static_cast<int64_t>(a.den) * b.den);
}

SDKRatC operator-(const SDKRatC& a, const SDKRatC& b) {
  return SDKRatC::Wide(static_cast<int64_t>(a.num) * b.den - static_cast<int64_t>(a.den) * b.num,
                       static_cast<int64_t>(a.den) * b.den);
}

bool operator<=(const SDKRatC& a, const SDKRatC& b) {
  // Comparing cross products avoids division, but the order holds only while both denominators
  // have the same sign.
  return static_cast<int64_t>(a.num) * b.den <= static_cast<int64_t>(a.den) * b.num;
}

bool operator>(const SDKRatC& a, const SDKRatC& b) {
  return static_cast<int64_t>(a.num) * b.den > static_cast<int64_t>(a.den) * b.num;
}
