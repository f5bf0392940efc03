// tagtexts: what an application shows of a tag, by tag number -- its
// constant name, display name, value type, interpretation and the names of
// its values. The descriptions are the module's string table, one text per
// tag; the module reads the text of the tag asked for and keeps the result
// until another tag is asked for.
//
// Every export takes the 32-bit tag number first and uses its low 16 bits.
// Texts answered point into the module's buffers: they stay valid until the
// description of another tag is read. The module keeps one parse state
// without locks: calls must come from one thread at a time.
#pragma once

#include <cstdint>

#include "win32/types.h"

// Type codes (the TIFF field types) and interpretation codes.
inline constexpr uint16_t kTagInfoTypeAscii = 2;
inline constexpr uint16_t kTagInfoTypeLong = 4;
inline constexpr uint16_t kTagInfoTypeRational = 5;
inline constexpr uint16_t kTagInfoInterpEnum = 1;
inline constexpr uint16_t kTagInfoInterpMouseState = 5120;
inline constexpr uint16_t kTagInfoInterpBool = 5121;

// Ordinal 1: the constant name ("TAG_SCANTYPE"); "" for a tag without a
// description, null before any description was read.
VYX_EXPORT const char* TagInfoConstName(int32_t tag);
// Ordinal 2: the value of the index-th pair; 0 when the index is negative or
// not below the count.
VYX_EXPORT int32_t TagInfoCookieOfIndex(int32_t tag, int32_t index);
// Ordinal 3: the number of value pairs.
VYX_EXPORT int32_t TagInfoCount(int32_t tag);
// Ordinal 4: the interpretation code (1 ENUM, 5120 MOUSESTATE, 5121 BOOL, 0
// any other).
VYX_EXPORT uint16_t TagInfoInterp(int32_t tag);
// Ordinal 5: the display name ("ScanType").
VYX_EXPORT const char* TagInfoName(int32_t tag);
// Ordinal 6: the name of the first pair with that value; null when none has it.
VYX_EXPORT const char* TagInfoNameOfCookie(int32_t tag, int32_t value);
// Ordinal 7: the name of the index-th pair; null when out of range.
VYX_EXPORT const char* TagInfoNameOfIndex(int32_t tag, int32_t index);
// Ordinal 8: the type code (4 LONG, 2 ASCII, 5 RATIONAL, 0 any other).
VYX_EXPORT uint16_t TagInfoType(int32_t tag);

// Test hook: how many texts the module has loaded from its string table.
VYX_EXPORT int32_t TagInfoTestLoadCount();
