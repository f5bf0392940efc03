// The dispatch runtime `rtdispatch`: module loading and chains, message
// routing and default processing, allocation, files, texts and error texts.
// Every operation is exported as Vyxd<name> and published by ordinal (see
// rtdispatch.def for the list, the ordinals and the signatures). Our own code
// may link `rtdispatch` and call the names; the system's modules bind the
// ordinals.
//
// Loading (29, LoadModule(folder, name, record, flags)):
// - name is a module name ("G4TORUN", found case-insensitively as
//   "g4torun.so" in the modules folder, or in `folder` when flags has
//   VYX_LOAD_FOLDER; a folder that does not exist here, such as a Windows
//   program folder, stands for the modules folder) or a chain string "G4TORUN|RUNTORAS,1|VYXIP": module
//   names separated by '|', each optionally followed by ',' and an argument.
//   Each module hands over its own entry text ("RUNTORAS,1") in wParam of
//   VYX_DRV_SDRIVER. A name is 1 to VYX_MODULE_NAME_MAX characters.
// - with VYX_LOAD_ENTRY the name argument is a VyxMainProc of the caller's
//   own (an in-process module); its chain entry text is null. Such a module
//   also receives each N message sent to its chain (lParam2 0), before its
//   level starts; a negative answer refuses the level.
// - on success the record holds {entry, value}: messages sent as
//   entry(value, message, lParam1, lParam2) enter the chain at its first
//   module. On failure the record is cleared and nothing stays loaded.
// What the modules see when a chain is loaded, module by module in chain
// order: VYX_DRV_LOADED (null instance), the four size queries (null
// instance; the answers size the private blocks of the four levels),
// VYX_DRV_NDRIVER with the driver-level record and, in lParam2, a
// VyxModuleStruct {send callback, record address}, then VYX_DRV_SET_ERROR
// with the module's error base in lParam1. A module that answers NDRIVER
// with 0 or more and replaced the record's value (a driver and its handle
// block) is called with that value as instance from then on; the runtime
// also writes the error base at offset 44 of that block (the errorBase
// offset of VyxInstanceStruct). A negative answer fails the load.
//
// Starting (70, StartModule(record, 0, lParam)): VYX_DRV_SDRIVER to each
// module, from the last to the first, with its entry text in wParam and
// lParam as given. This is also the
// operation that sets a module's parameter (a page for the page-memory
// bridges, the {0, queue} record of an in-process end filter): the value
// arrives as lParam of VYX_DRV_SDRIVER. A module is started once.
//
// Closing (30, CloseModule(record)): open levels are ended (E messages), then
// VYX_DRV_EDRIVER goes to every module, the records are freed and the
// libraries unloaded when no other chain uses them. It closes in-process
// modules too.
//
// Levels. A message VYX_DRV_NSTACK, VYX_DRV_NPAGE or VYX_DRV_NZONE sent to
// a chain (entry, value) opens the next level: first the module linked
// behind the chain, if any, receives the N message with a descriptor to fill
// for its new level (one that fills nothing is used as it is at the new
// level too); then every module, from the last to the first, receives
// VYX_DRV_SSTACK / SPAGE / SZONE with its new record (whose parent is its
// record of the enclosing level), so that what a module announces at its
// level start reaches modules already in the level. The descriptor in
// lParam2 is filled with {entry, value} of the new level: messages of that
// level go there. VYX_DRV_ESTACK / EPAGE / EZONE
// sent to a level's value end it: every module in chain order, then the
// following module. A chain whose first module is a driver (it kept a handle
// block) receives every message directly; the driver keeps its own levels.
//
// Routing. A message sent through a record's `sendProc` enters the chain at
// that module itself. Default processing (23) passes a message on to the
// next module of the chain at the same level with the rewrite bit stripped
// (VyxStripRewrite), and from the last module to the module linked behind
// the chain with VYX_DRV_SETNEXT (lParam1 = a VyxModuleStruct, copied, or
// 0). It answers itself, without passing on: VYX_DRV_SETNEXT (stored at the
// chain's end), VYX_DRV_GETNEXT, VYX_DRV_GET_STRING (lParam1 the code,
// lParam2 a buffer of 128 bytes: the text as ErrorText gives it, the module's
// own string table first), VYX_DRV_SET_ERROR, VYX_DRV_GET_HINSTANCE,
// the size queries, the level messages (the runtime sends them to every
// module itself) and VYX_DRV_DATA (0: data travels only through
// `downstreamProc`, which hands any message to what follows the module).
// Default processing also accepts a driver's handle block as instance.
//
// Pull model. Pump (36) runs a started source chain for one page: the
// levels stack, page and zone are opened as above; VYX_DRV_FORWARD (0, 0),
// which asks a source to send its stored tags on as a scanned page's are,
// VYX_DRV_NDATA and VYX_DRV_SDATA enter at the first module, then
// VYX_DRV_DATA (lParam1 = the buffer size, lParam2 = the buffer) is sent to
// the first module until it answers 0 or VYX_ERR_ENDZONE (plain or
// composed); a positive answer is a byte count the source has delivered
// downstream itself. The levels are then ended. Pump answers 0 or the first
// error. BeginRead (37) opens the levels (with the same messages) and
// answers a reader handle; Read (38) sends one VYX_DRV_DATA and answers its
// count, or VYX_ERR_ENDZONE at the end of the data; the option argument is
// not used. EndRead (39) ends the levels.
//
// Error texts (28, ErrorText(window, module, code, buffer, size)): module is
// a VyxModuleStruct of a loaded module, a driver's handle block (its first 16
// bytes are such a record) or null. For 0xFF800000 | base: the version text
// (string 128) of the loaded module with that error base, or a negative
// answer when there is none. Otherwise: the text of the plain code from the
// string table (string number = -code) of the module with the code's error
// base, else of the given module, else the runtime's own text. Always
// terminated and bounded by size; answers 0 when a text was written.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorb/vyx.h"
#include "win32/types.h"

// Flags of LoadModule and OpenModule.
inline constexpr uint32_t VYX_LOAD_ENTRY = 0x1;
inline constexpr uint32_t VYX_LOAD_FOLDER = 0x1000000;
// The longest module name of a chain entry.
inline constexpr size_t VYX_MODULE_NAME_MAX = 63;

// Find record of FindFirst: byte 21 holds the attributes of the entry found,
// as DOS and Windows number them (0x10 directory, 0x20 archive, 0x01 read
// only); the name field is wide enough for any name of this system.
struct VyxFindRecord {
  uint8_t reserved[21];
  uint8_t attributes;
  uint16_t time;
  uint16_t date;
  uint32_t size;
  char name[260];
};
static_assert(offsetof(VyxFindRecord, attributes) == 21);
inline constexpr uint8_t VYX_ATTR_READONLY = 0x01;
inline constexpr uint8_t VYX_ATTR_DIRECTORY = 0x10;
inline constexpr uint8_t VYX_ATTR_ARCHIVE = 0x20;

#define VYXD_OP(ord, name, ret, params, args) VYX_EXPORT ret Vyxd##name params;
#include "qorb/rtdispatch.def"
#undef VYXD_OP

// For tests only: the nth allocation from now of either allocator pair
// (Alloc, Alloc2 or a growing ReAlloc2; 1 = the next one) answers null, as
// when memory runs out; 0 clears the switch. The real runtime has no such
// switch, and the sanitizers' allocator aborts rather than answering null, so
// a failed allocation cannot be provoked otherwise. Not published by ordinal.
// Answers the allocations that were still to go before this call: 0 when the
// switch was off or has fired, so that a test arming it with n before a run
// and clearing it after learns whether the run reached its nth allocation.
VYX_EXPORT uint32_t VyxdTestFailAlloc(uint32_t nth);
// For tests only: the blocks of both allocator pairs not yet freed, so that
// a test sees a block a failed run left behind (the allocator keeps its
// blocks in its table, out of the leak checker's sight).
VYX_EXPORT size_t VyxdTestLiveBlocks();
// For tests only: how many times ModuleNotice (129) has been called in this
// process. Not published by ordinal.
VYX_EXPORT int32_t VyxdTestModuleNotices();

// Exports for our own code, by name only (no ordinal).
// Scanning one page (35) with an observer that sees each block of data the
// module delivered into the buffer, in order.
typedef void (*VyxDataObserver)(void* user, const void* data, int32_t count);
VYX_EXPORT int32_t VyxdScanPageObserved(const VyxModuleStruct* record, void* buffer, int32_t size,
                                        VyxDataObserver observe, void* user);
// The name, as first asked for, of the module behind a module record, a
// driver's handle block or an instance record; VYX_ERR_BADHANDLE (and an
// empty text) for anything the runtime did not load.
VYX_EXPORT int32_t VyxdModuleName(const void* module, char* buffer, int32_t size);
