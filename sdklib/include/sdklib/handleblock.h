// The handle block of one driver instance and the driver module's entry.
//
// The block's address is the instance handle by which the runtime reaches the
// driver on every call after the open message. Its first 16 bytes are the
// driver's module descriptor (the runtime's send callback, then the block's
// own address as the handle); pointer fields are 8 bytes wide, the size field
// and the error base keep their offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorb/vyx.h"
#include "win32/module.h"
#include "win32/types.h"

class SDKDriverBaseC;

struct VyxHandleBlock {
  VyxProc sendProc;         // 0: the runtime's send callback
  intptr_t self;            // 8: the block's own address
  uint16_t size;            // 16: the block's size
  uint8_t reserved1[26];    // 18
  uint16_t errorBase;       // 44: the module's error base, as the runtime keeps it
  uint8_t reserved2[490];   // 46
  SDKDriverBaseC* driver;   // 536: the driver object
  HGLOBAL memory;           // 544: the global-memory handle of the block itself
};
static_assert(offsetof(VyxHandleBlock, sendProc) == 0);
static_assert(offsetof(VyxHandleBlock, self) == 8);
static_assert(offsetof(VyxHandleBlock, size) == 16);
static_assert(offsetof(VyxHandleBlock, errorBase) == 44);
static_assert(offsetof(VyxHandleBlock, driver) == 536);
static_assert(offsetof(VyxHandleBlock, memory) == 544);
static_assert(sizeof(VyxHandleBlock) == 552);

// The driver module's entry, exported by name and as ordinal 1.
VYX_EXPORT int32_t VyxMain(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);

// The ordinals of the kit's own exports: VyxMain 1, SDKDialogFunc 3. A
// driver module that exports functions of its own by ordinal publishes one
// table with the kit's entries and its own, at namespace scope in one of
// its sources:
//   VYX_DRIVER_ORDINAL_TABLE({14, "CalibrateDevice"});
// That table replaces the kit's, which holds the kit's entries alone.
#define VYX_KIT_ORDINALS {1, VYX_MAIN_NAME}, {3, "SDKDialogFunc"}
#define VYX_DRIVER_ORDINAL_TABLE(...) VYX_ORDINAL_TABLE(VYX_KIT_ORDINALS, __VA_ARGS__)

// Supplied by each driver module: its most derived driver object. Throws the
// plain code -4500 when the object cannot be allocated.
SDKDriverBaseC* CreateDriverObject();

// The plain error number of a negative code (0 otherwise) and a readable
// line for it in buffer (bounded by size, always terminated).
int32_t SDKFormatErrorText(SDKDriverBaseC* driver, int32_t code, char* buffer, int32_t size);
// The same line shown in a message box captioned "Scanner Error".
int32_t SDKShowErrorBox(SDKDriverBaseC* driver, int32_t code);
// The out-of-memory handler installed by the open message: traces and makes
// the allocation fail.
int SDKOutOfMemoryHandler(size_t size);

// The localised form of an English text (the text itself when there is no
// translation), at most size bytes, always terminated.
void SDKLocalise(const char* text, char* buffer, int32_t size);
// The user-interface language of the localisation runtime (0 without it).
uint16_t SDKLocaleLanguage();
// Lets the localisation runtime translate a dialog's caption and the texts
// of its windows (nothing without the runtime).
#ifndef VYX_HWND_DEFINED
#define VYX_HWND_DEFINED
typedef struct HWND__* HWND;
#endif
void SDKLocaliseDialog(HWND dialog);
// Opens a localisation file of the runtime by name ("DRVCORE.loc"); 0, or a
// negative code when there is none or the runtime is missing.
int32_t SDKOpenLocaleFile(const char* name);
