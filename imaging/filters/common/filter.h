// The filter module skeleton: the library entry, `VyxMain` and the helpers
// every filter module uses to talk to the runtime (passing messages on,
// handing data downstream, declaring, announcing and rewriting tags, composing
// errors). Each module defines FilterMain and builds this skeleton in.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "qorb/rtdispatch.h"
#include "win32/types.h"

// FilterMain answers this for a message it does not consume: the skeleton
// then passes the message on unchanged to the runtime's default processing.
inline constexpr int32_t kPassOn = INT32_MIN;

// The module's own message handling, defined once by each filter module.
// `code` is the low 16 bits of `message`; `inst` may be null (size queries).
int32_t FilterMain(VyxInstanceStruct* inst, uint32_t code, uint32_t message, intptr_t lParam1, intptr_t lParam2);

// TIFF field types used in declarations.
inline constexpr uint16_t kTypeShort = 3;
inline constexpr uint16_t kTypeLong = 4;
inline constexpr uint16_t kTypeRational = 5;

// The module handle kept from the first process attach.
HINSTANCE FilterModule();

// Default processing of the runtime; its result is the message's result.
int32_t PassOn(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2);

// Hands a DATA message to what follows the module; 0 when nothing follows.
int32_t Deliver(VyxInstanceStruct* inst, intptr_t lParam1, const void* buffer);

// Calls the tag hook with a message as it arrived, when there is a hook.
void CallHook(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2);

// The tag rewrite: hook, new value, rewrite bit, passed on.
int32_t Rewrite(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2, int32_t value);

// Declares an output tag (flags word, TIFF type) through the module's
// sendProc, and announces a value. A tag set the module announces itself
// comes back to its own `VyxMain` first; the skeleton passes it on unchanged,
// so that a module never rewrites or records its own announcement.
int32_t Declare(VyxInstanceStruct* inst, uint16_t tag, uint16_t type, uint32_t flags = 1);
int32_t Announce(VyxInstanceStruct* inst, uint16_t tag, int32_t value);
// Any other message of the module's own (a rational, a length, an array, a
// choice) sent the same way through its sendProc.
int32_t SendOwn(VyxInstanceStruct* inst, uint32_t message, intptr_t lParam1, intptr_t lParam2);

// code << 16 | errorBase for a plain code (a composed code is kept).
int32_t Composed(const VyxInstanceStruct* inst, int32_t code);

// The driver-level record of the chain a record belongs to (the record
// itself at the driver level), or null.
VyxInstanceStruct* DriverRecord(VyxInstanceStruct* inst);

template <typename T>
T* PrivateOf(VyxInstanceStruct* inst) {
  return static_cast<T*>(VyxPrivate(inst));
}

// True for the tag set messages (800 to 803, 880 to 882).
bool IsTagSet(uint32_t code);
