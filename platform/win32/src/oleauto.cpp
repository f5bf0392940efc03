/*
 * Implements BSTR strings and the basic VARIANT operations on top of malloc. A BSTR points just
 * past a hidden byte count, which the allocation, length and free functions all rely on.
 * VariantChangeType reads the source into a plain Value, converts that to the target type with the
 * helpers, and replaces the destination only once everything has succeeded. A failed conversion
 * therefore leaves the destination as it was.
 */
#include "win32/oleauto.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/utf.h"

namespace {

// Size of the byte count stored in front of the text. Allocation, freeing and length lookup must
// agree on it.
const size_t kPrefix = sizeof(uint32_t);

// Builds a block of count, bytes and terminator, and returns a pointer to the bytes. Two UTF-16
// characters take 4 + 4 + 3 = 11 bytes with a stored count of 4. Null input gives zeroed contents
// of the requested length, and a null result means too long or out of memory.
BSTR allocBytes(const void* bytes, size_t byteLength) {
  // Keeps the count within 32 bits and the sum in the malloc call from wrapping where size_t is 32
  // bits wide.
  if (byteLength > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<char*>(std::malloc(kPrefix + byteLength + sizeof(OLECHAR) + 1));
  if (!block) return nullptr;
  uint32_t n = static_cast<uint32_t>(byteLength);
  std::memcpy(block, &n, kPrefix);
  if (bytes)
    std::memcpy(block + kPrefix, bytes, byteLength);
  else
    std::memset(block + kPrefix, 0, byteLength);
  // A zero wide character after the text (and one more byte for odd lengths).
  std::memset(block + kPrefix + byteLength, 0, sizeof(OLECHAR) + 1);
  return reinterpret_cast<BSTR>(block + kPrefix);
}

BSTR allocText(std::u16string_view text) { return allocBytes(text.data(), text.size() * sizeof(OLECHAR)); }

// The value of a variant as one of a few plain kinds.
struct Value {
  // Tells which of the fields below is meaningful; the others keep their defaults.
  enum Kind { Empty, Integer, Real, Boolean, Text, Interface } kind = Empty;
  int64_t i = 0;
  double d = 0;
  bool b = false;
  std::u16string s;
  // Borrowed from the variant without a reference, so it is valid only while the source variant
  // holds it.
  IUnknown* unknown = nullptr;
};

// Widens the supported variant types into a Value. VT_NULL is a known type with no convertible
// value, hence a mismatch, while types not listed, including by-reference ones, are reported as
// bad types.
HRESULT readValue(const VARIANT* v, Value& out) {
  switch (v->vt) {
    case VT_EMPTY: out.kind = Value::Empty; return S_OK;
    case VT_I1: out.kind = Value::Integer; out.i = static_cast<signed char>(v->cVal); return S_OK;
    case VT_UI1: out.kind = Value::Integer; out.i = v->bVal; return S_OK;
    case VT_I2: out.kind = Value::Integer; out.i = v->iVal; return S_OK;
    case VT_UI2: out.kind = Value::Integer; out.i = v->uiVal; return S_OK;
    case VT_I4: out.kind = Value::Integer; out.i = v->lVal; return S_OK;
    case VT_INT: out.kind = Value::Integer; out.i = v->intVal; return S_OK;
    case VT_UI4: out.kind = Value::Integer; out.i = v->ulVal; return S_OK;
    case VT_UINT: out.kind = Value::Integer; out.i = v->uintVal; return S_OK;
    case VT_R8: out.kind = Value::Real; out.d = v->dblVal; return S_OK;
    case VT_BOOL: out.kind = Value::Boolean; out.b = v->boolVal != VARIANT_FALSE; return S_OK;
    case VT_BSTR:
      out.kind = Value::Text;
      // The stored length is used instead of searching for a terminator, so embedded zero
      // characters survive. A null BSTR reads as empty text.
      out.s = v->bstrVal ? std::u16string(v->bstrVal, SysStringLen(v->bstrVal)) : std::u16string();
      return S_OK;
    case VT_UNKNOWN: out.kind = Value::Interface; out.unknown = v->punkVal; return S_OK;
    case VT_DISPATCH: out.kind = Value::Interface; out.unknown = v->pdispVal; return S_OK;
    case VT_NULL: return DISP_E_TYPEMISMATCH;
    default: return DISP_E_BADVARTYPE;
  }
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Folds only the ASCII letters of the first argument, so the second must already be in lower case.
bool equalsNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// A number from text; the whole text (blanks around it aside) must be one.
HRESULT parseNumber(const std::u16string& text, double& out) {
  std::string s = win32::toUtf8(text);
  size_t a = 0, e = s.size();
  while (a < e && isBlank(s[a])) ++a;
  while (e > a && isBlank(s[e - 1])) --e;
  s = s.substr(a, e - a);
  if (s.empty()) return DISP_E_TYPEMISMATCH;
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise be taken for a new one.
  errno = 0;
  char* end = nullptr;
  double d = std::strtod(s.c_str(), &end);
  // The end pointer must reach the real end of the string: "12abc" stops after two characters and
  // is a mismatch, and so does text with a zero character inside.
  if (end != s.c_str() + s.size() || std::isnan(d)) return DISP_E_TYPEMISMATCH;
  if (errno == ERANGE || std::isinf(d)) return DISP_E_OVERFLOW;
  out = d;
  return S_OK;
}

// Converts to an integer within lo to hi. Real numbers and text share the rounding path at the
// end, while booleans and integers are compared directly as 64-bit values. On overflow the output
// may already be written, so callers must check the result before using it.
HRESULT toInteger(const Value& v, int64_t lo, int64_t hi, int64_t& out) {
  double d = 0;
  switch (v.kind) {
    case Value::Empty: out = 0; return S_OK;
    // True is -1 here, the same as VARIANT_TRUE.
    case Value::Boolean: out = v.b ? -1 : 0; break;
    case Value::Integer: out = v.i; break;
    case Value::Real: d = v.d; goto real;
    case Value::Text: {
      HRESULT hr = parseNumber(v.s, d);
      if (FAILED(hr)) return hr;
      goto real;
    }
    case Value::Interface: return DISP_E_TYPEMISMATCH;
  }
  return out < lo || out > hi ? DISP_E_OVERFLOW : S_OK;
real:
  // Rounding comes before the range check. For 0 to 255, 255.4 becomes 255 and fits, while 255.5
  // becomes 256 and overflows; 2.5 gives 2 and 3.5 gives 4.
  d = std::nearbyint(d);  // halves go to the even neighbour
  if (d < static_cast<double>(lo) || d > static_cast<double>(hi)) return DISP_E_OVERFLOW;
  out = static_cast<int64_t>(d);
  return S_OK;
}

// The flags matter only for booleans, which become "True" or "False" with VARIANT_ALPHABOOL and
// "-1" or "0" without it.
HRESULT toText(const Value& v, USHORT flags, std::u16string& out) {
  char buf[64];
  switch (v.kind) {
    case Value::Empty: out.clear(); return S_OK;
    case Value::Text: out = v.s; return S_OK;
    case Value::Integer: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.i)); break;
    // Fifteen significant digits hide binary rounding noise: the sum of 0.1 and 0.2 prints as
    // "0.3".
    case Value::Real: std::snprintf(buf, sizeof buf, "%.15g", v.d); break;
    case Value::Boolean:
      if (flags & VARIANT_ALPHABOOL)
        std::snprintf(buf, sizeof buf, "%s", v.b ? "True" : "False");
      else
        std::snprintf(buf, sizeof buf, "%s", v.b ? "-1" : "0");
      break;
    case Value::Interface: return DISP_E_TYPEMISMATCH;
  }
  out = win32::toUtf16(buf);
  return S_OK;
}

// Text is tried as a word first and as a number second, so " TRUE " and "2" are true and "0" is
// false. Empty or other text fails with parseNumber's error.
HRESULT toBoolean(const Value& v, bool& out) {
  switch (v.kind) {
    case Value::Empty: out = false; return S_OK;
    case Value::Boolean: out = v.b; return S_OK;
    case Value::Integer: out = v.i != 0; return S_OK;
    case Value::Real: out = v.d != 0; return S_OK;
    case Value::Text: {
      std::string s = win32::toUtf8(v.s);
      size_t a = 0, e = s.size();
      while (a < e && isBlank(s[a])) ++a;
      while (e > a && isBlank(s[e - 1])) --e;
      s = s.substr(a, e - a);
      if (equalsNoCase(s, "true") || equalsNoCase(s, "#true#")) { out = true; return S_OK; }
      if (equalsNoCase(s, "false") || equalsNoCase(s, "#false#")) { out = false; return S_OK; }
      double d = 0;
      HRESULT hr = parseNumber(v.s, d);
      if (FAILED(hr)) return hr;
      out = d != 0;
      return S_OK;
    }
    case Value::Interface: return DISP_E_TYPEMISMATCH;
  }
  return DISP_E_TYPEMISMATCH;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  return allocText(win32::wideView(text));
}

// The length counts characters, not bytes. With null text the result is a zero-filled string of
// that length, which the caller can fill in.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return allocBytes(text, static_cast<size_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length) { return allocBytes(bytes, length); }

void SysFreeString(BSTR text) {
  // The block starts before the text, so the pointer has to be moved back to the address malloc
  // returned.
  if (text) std::free(reinterpret_cast<char*>(text) - kPrefix);
}

UINT SysStringByteLen(BSTR text) {
  if (!text) return 0;
  uint32_t n;
  // memcpy reads the count without assuming how the text pointer is aligned.
  std::memcpy(&n, reinterpret_cast<const char*>(text) - kPrefix, kPrefix);
  return n;
}

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

// Overwrites the variant without releasing what it held, so it is meant for fresh storage;
// VariantClear is the one for a variant in use.
void VariantInit(VARIANTARG* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR: SysFreeString(v->bstrVal); break;
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    case VT_DISPATCH:
      if (v->pdispVal) v->pdispVal->Release();
      break;
    default: break;
  }
  // Zeroing the variant drops the freed pointer, so clearing it a second time does nothing.
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src) {
  if (!dest || !src) return E_INVALIDARG;
  // Returning early keeps the same string pointer in place instead of swapping it for a duplicate.
  if (dest == src) return S_OK;
  // Starts as a bitwise copy; strings are then duplicated and interfaces gain a reference, so each
  // variant owns its own share. Other types are left as copied.
  VARIANT copy = *src;
  if (src->vt == VT_BSTR && src->bstrVal) {
    copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
    if (!copy.bstrVal) return E_OUTOFMEMORY;
  } else if (src->vt == VT_UNKNOWN && src->punkVal) {
    src->punkVal->AddRef();
  } else if (src->vt == VT_DISPATCH && src->pdispVal) {
    src->pdispVal->AddRef();
  }
  // The old contents go only after the new ones are secured, so running out of memory leaves the
  // destination unchanged.
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt) {
  if (!dest || !src) return E_INVALIDARG;
  // An equal type needs no conversion, so even types that readValue rejects, such as VT_NULL, are
  // copied here.
  if (src->vt == vt) return VariantCopy(dest, src);
  Value v;
  HRESULT hr = readValue(src, v);
  if (FAILED(hr)) return hr;
  VARIANT out;
  VariantInit(&out);
  out.vt = vt;
  int64_t n = 0;
  switch (vt) {
    case VT_EMPTY: break;
    case VT_BSTR: {
      std::u16string s;
      hr = toText(v, flags, s);
      if (FAILED(hr)) return hr;
      out.bstrVal = allocText(s);
      if (!out.bstrVal) return E_OUTOFMEMORY;
      break;
    }
    case VT_BOOL: {
      bool b = false;
      hr = toBoolean(v, b);
      if (FAILED(hr)) return hr;
      out.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    // In these integer cases the value is stored before the result is checked. That does no harm,
    // since a failure returns below and the temporary is dropped.
    case VT_I1: hr = toInteger(v, -128, 127, n); out.cVal = static_cast<CHAR>(n); break;
    case VT_UI1: hr = toInteger(v, 0, 255, n); out.bVal = static_cast<BYTE>(n); break;
    case VT_I2: hr = toInteger(v, INT16_MIN, INT16_MAX, n); out.iVal = static_cast<SHORT>(n); break;
    case VT_UI2: hr = toInteger(v, 0, UINT16_MAX, n); out.uiVal = static_cast<USHORT>(n); break;
    case VT_I4: hr = toInteger(v, INT32_MIN, INT32_MAX, n); out.lVal = static_cast<LONG>(n); break;
    case VT_INT: hr = toInteger(v, INT32_MIN, INT32_MAX, n); out.intVal = static_cast<INT>(n); break;
    case VT_UI4: hr = toInteger(v, 0, UINT32_MAX, n); out.ulVal = static_cast<ULONG>(n); break;
    case VT_UINT: hr = toInteger(v, 0, UINT32_MAX, n); out.uintVal = static_cast<UINT>(n); break;
    case VT_R8:
      if (v.kind == Value::Text) {
        hr = parseNumber(v.s, out.dblVal);
      } else if (v.kind == Value::Real) {
        out.dblVal = v.d;
      } else if (v.kind == Value::Interface) {
        hr = DISP_E_TYPEMISMATCH;
      } else {
        // Empty also lands here and gives 0.0, because its integer field keeps the default of
        // zero.
        out.dblVal = v.kind == Value::Boolean ? (v.b ? -1.0 : 0.0) : static_cast<double>(v.i);
      }
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      if (v.kind != Value::Interface || !v.unknown) return DISP_E_TYPEMISMATCH;
      void* p = nullptr;
      // A successful query hands back a counted reference, which the result takes over. It is
      // obtained before the destination is cleared, so converting a variant in place does not lose
      // the object.
      hr = v.unknown->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
      if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
      if (vt == VT_UNKNOWN)
        out.punkVal = static_cast<IUnknown*>(p);
      else
        out.pdispVal = static_cast<IDispatch*>(p);
      break;
    }
    default: return DISP_E_BADVARTYPE;
  }
  // Failures that get this far come from number conversions, so the temporary owns nothing that
  // needs releasing.
  if (FAILED(hr)) return hr;
  // The Value and the result no longer depend on the source, so source and destination may be the
  // same variant.
  VariantClear(dest);
  *dest = out;
  return S_OK;
}
