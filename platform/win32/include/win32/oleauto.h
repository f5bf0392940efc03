// Automation types of the Win32 stand-in: BSTR (length-prefixed UTF-16
// text), VARIANT_BOOL and VARIANT with the conversions the system uses.
#pragma once

#include "win32/com.h"

typedef OLECHAR* BSTR;
typedef int16_t VARIANT_BOOL;
typedef uint16_t VARTYPE;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_INT = 22,
  VT_UINT = 23,
};

// Flags of VariantChangeType.
#define VARIANT_NOVALUEPROP 0x01u
#define VARIANT_ALPHABOOL 0x02u

#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005u)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000Au)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008u)

typedef struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    INT intVal;
    UINT uintVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
  };
} VARIANT, VARIANTARG;
typedef VARIANT* LPVARIANT;

#define V_VT(v) ((v)->vt)
#define V_BSTR(v) ((v)->bstrVal)
#define V_I4(v) ((v)->lVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_DISPATCH(v) ((v)->pdispVal)

// A BSTR keeps its length in bytes in the 32 bits before the text, and a
// zero after the text. SysFreeString(nullptr) is allowed.
W32API BSTR SysAllocString(const OLECHAR* text);
W32API BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
W32API BSTR SysAllocStringByteLen(LPCSTR bytes, UINT length);
W32API void SysFreeString(BSTR text);
W32API UINT SysStringLen(BSTR text);
W32API UINT SysStringByteLen(BSTR text);

W32API void VariantInit(VARIANTARG* v);
// Frees what the variant owns (its BSTR, its interface reference) and
// leaves it VT_EMPTY.
W32API HRESULT VariantClear(VARIANTARG* v);
W32API HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// Converts `src` to type `vt` into `dest` (which may be `src`). Texts
// convert to and from numbers in the C locale; a boolean becomes "-1"/"0",
// or "True"/"False" with VARIANT_ALPHABOOL; "true"/"false" (any case) and
// numbers become booleans.
W32API HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);
