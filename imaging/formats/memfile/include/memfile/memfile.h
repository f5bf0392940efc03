// The memory-file library `memfile`: named files kept in the memory of the
// process, served through the I/O table of the format libraries (names
// beginning with "mem:") and through its own exports. A file lives until it
// is deleted or the process ends; any number of handles may be open on one
// file, each with its own position. Data lives in blocks of 8192 bytes that
// never move while the file grows; GetBlock hands them out without copying.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorb/vyx.h"
#include "qorb/vyxif.h"
#include "win32/file.h"
#include "win32/types.h"

inline constexpr int32_t VYX_RAM_BLOCK = 8192;

// The find record of the table's FindFirst / FindNext / FindClose. The
// caller's fields are left as they are; the library fills the find data and
// the search state (widened to pointer size).
struct VyxFindDataW {
  uint32_t caller0;         // 0
  uint8_t caller4[17];
  uint8_t caller21;         // 21
  uint8_t caller22[2];
  uint32_t caller24[3];     // 24, 28, 32
  char16_t shortName[14];   // 36
  WIN32_FIND_DATAW data;    // 64
  void* state;              // 656
};
struct VyxFindDataA {
  uint32_t caller0;
  uint8_t caller4[17];
  uint8_t caller21;
  uint8_t caller22[2];
  uint32_t caller24[3];
  char shortName[16];       // 36
  WIN32_FIND_DATAA data;    // 52
  void* state;              // 376 (372 in the 32-bit build)
};
static_assert(offsetof(VyxFindDataW, shortName) == 36);
static_assert(offsetof(VyxFindDataW, data) == 64);
static_assert(offsetof(VyxFindDataW, state) == 656);
static_assert(offsetof(VyxFindDataA, data) == 52);

// Handles are 1 or more. Errors: VYX_ERR_BADHANDLE for a handle that is not
// open, VYX_ERR_NOTFOUND for a name to delete or find that no file has (Open
// answers -1), VYX_ERR_NOBLOCK for a block index out of range, -1 for a seek
// outside the file, VYX_ERR_NOMEMORY when memory runs out.
VYX_EXPORT int32_t VyxRamCreat(const char* name, int32_t, int32_t, intptr_t, int32_t);
VYX_EXPORT int32_t VyxRamCreatW(const char16_t* name, int32_t, int32_t, intptr_t, int32_t);
VYX_EXPORT int32_t VyxRamOpen(const char* name, int32_t, int32_t, intptr_t, int32_t);
VYX_EXPORT int32_t VyxRamOpenW(const char16_t* name, int32_t, int32_t, intptr_t, int32_t);
VYX_EXPORT int32_t VyxRamClose(int32_t handle);
VYX_EXPORT int32_t VyxRamWrite(int32_t handle, const void* buffer, int32_t count);
VYX_EXPORT int32_t VyxRamRead(int32_t handle, void* buffer, int32_t count);
// Method 0 from the start, 1 from the current position, 2 back from the end
// (the distance is subtracted from the size).
VYX_EXPORT int32_t VyxRamSeek(int32_t handle, int32_t distance, int32_t method);
VYX_EXPORT int32_t VyxRamUnlink(const char* name, intptr_t);
VYX_EXPORT int32_t VyxRamUnlinkW(const char16_t* name, intptr_t);
// Block `index` of the file: its 8192-byte data area and the bytes used;
// flags bit 0 is set for the last block and cleared for the others.
VYX_EXPORT int32_t VyxRamGetBlock(int32_t handle, int32_t index, void** data, int32_t* length, int32_t* flags);
VYX_EXPORT const VyxIOFuncs* VyxRamGetIOFuncs();
VYX_EXPORT const VyxIOFuncs* RIOGetIOFuncs();
VYX_EXPORT const VyxIOFuncs* VyxRamGetIOFuncsW();
VYX_EXPORT const VyxIOFuncs* RIOGetIOFuncsW();
