// The keyword dictionary's exports: the keywords of the scanner task protocol
// with their fixed numbers, looked up by number and by name, in narrow and in
// wide (UTF-16) text. The drivers load the module at run time and bind these
// names; the function types below are what they bind them to.
//
// Lookups that find nothing answer -1 (by name) or null (by number). Texts
// answered by the lookups and by DictionaryGetVersion belong to the module and
// stay valid while it is loaded.
#pragma once

#include "win32/types.h"

extern "C" {
typedef INT DictionaryGetKeyFn(LPCSTR keyword);
typedef INT DictionaryGetKeyWFn(LPCWSTR keyword);
typedef LPCSTR DictionaryGetValueFn(UINT index);
typedef LPCWSTR DictionaryGetValueWFn(UINT index);
typedef INT DictionaryGetSizeFn(void);
typedef LPCSTR DictionaryGetVersionFn(void);
typedef LPCWSTR DictionaryGetVersionWFn(void);
}

// The number of the keyword, or -1 for a null argument or a text that is no
// keyword. The comparison is exact and case-sensitive.
VYX_EXPORT DictionaryGetKeyFn DictionaryGetKey;
VYX_EXPORT DictionaryGetKeyWFn DictionaryGetKeyW;
// The keyword with that number, or null when the number is above the last
// one (a negative number passed here is a large unsigned one).
VYX_EXPORT DictionaryGetValueFn DictionaryGetValue;
VYX_EXPORT DictionaryGetValueWFn DictionaryGetValueW;
// The number of keywords.
VYX_EXPORT DictionaryGetSizeFn DictionaryGetSize;
// The dictionary's version, "1.0.12509.29002". The wide text lives in one
// buffer of the module, the same on every call.
VYX_EXPORT DictionaryGetVersionFn DictionaryGetVersion;
VYX_EXPORT DictionaryGetVersionWFn DictionaryGetVersionW;
