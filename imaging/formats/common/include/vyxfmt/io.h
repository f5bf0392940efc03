// The shared layer of the file-format libraries, built into each of them:
// the built-in I/O tables over files, URLs and prefixed names ("mem:" names
// served by the memory-file library), the map from system errors to error
// codes, the readers of the document tags that name the file to open,
// string and memory helpers, localised texts and the check of the tag
// library's version.
//
// Handles of the built-in tables are positive 32-bit numbers from a table of
// open records (the record of a handle is found by its number), errors are
// negative. The internet functions come from the library "WININET" when the
// system has one; without it, a URL name is tried as a file and fails with
// VYX_ERR_OPEN.
#pragma once

#include <cstdint>
#include <string>

#include "qorb/vyx.h"
#include "qorb/vyxif.h"
#include "win32/types.h"

namespace vyxfmt {

// The error of a library, thrown inside and returned at its exports.
class VyxException {
 public:
  explicit VyxException(int32_t code) : code_(code) {}
  int32_t code() const { return code_; }

 private:
  int32_t code_;
};

// The error code for GetLastError(), or `fallback` for errors outside the map.
int32_t MapLastError(int32_t fallback);
// The same for a given system error.
int32_t MapError(DWORD error, int32_t fallback);

// Built-in functions, wide names (table kind 4).
int32_t FileCreat(const void* name, int32_t openMode, int32_t typeCode, intptr_t location, int32_t flags);
int32_t FileOpen(const void* name, int32_t openMode, int32_t typeCode, intptr_t location, int32_t mode);
int32_t FileUnlink(const void* name, intptr_t reserved);
int32_t FileClose(int32_t handle);
int32_t FileRead(int32_t handle, void* buffer, int32_t count);
int32_t FileWrite(int32_t handle, const void* buffer, int32_t count);
int32_t FileSeek(int32_t handle, int32_t distance, int32_t method);
// Cuts a plain file of the built-in tables to `length` bytes (the position
// goes there); VYX_ERR_NOFUNCTION for a prefixed name or a URL.
int32_t FileTruncate(int32_t handle, uint32_t length);
// Narrow names (table kind 3).
int32_t FileCreatA(const void* name, int32_t openMode, int32_t typeCode, intptr_t location, int32_t flags);
int32_t FileOpenA(const void* name, int32_t openMode, int32_t typeCode, intptr_t location, int32_t mode);
int32_t FileUnlinkA(const void* name, intptr_t reserved);

// The built-in tables.
const VyxIOFuncs& WideTable();
const VyxIOFuncs& NarrowTable();
// Whether a table is one of the built-in tables as a whole: its kind and
// every entry the same. An application's table that reuses some built-in
// functions is the application's.
bool IsBuiltInTable(const VyxIOFuncs& table);

// Calls through a document's table: the name is passed wide to a kind-4
// table and converted to narrow for any other.
int32_t IOCreat(const VyxIOFuncs& table, const std::u16string& name, int32_t openMode, int32_t typeCode,
                intptr_t location, int32_t flags);
int32_t IOOpen(const VyxIOFuncs& table, const std::u16string& name, int32_t openMode, int32_t typeCode,
               intptr_t location, int32_t mode);
int32_t IOUnlink(const VyxIOFuncs& table, const std::u16string& name);

// The open records still held (tests and leak checks).
int32_t OpenRecordCount();

// Document tags read before a file is opened; each reader throws VyxException.
int32_t ReadTagLong(VyxtTagSet* set, int32_t tag);
intptr_t ReadTagAddress(VyxtTagSet* set, int32_t tag);
std::string ReadTagText(VyxtTagSet* set, VyxtItem* item);
std::u16string ReadTagFileName(VyxtTagSet* set);
struct OpenTags {
  std::u16string name;
  int32_t openMode = 0;
  int32_t typeCode = 0;
  intptr_t location = 0;  // a wide base text, or 0
  int32_t flags = 0;
};
OpenTags ReadOpenTags(VyxtTagSet* set);

// Wide/narrow conversions into locked global blocks (null on failure);
// FreeConverted frees such a block and answers 0.
char* WideToAnsi(const char16_t* text);
char16_t* AnsiToWide(const char* text);
int32_t FreeConverted(void* block);
std::string Narrow(const std::u16string& text);
std::u16string Wide(const std::string& text);

// Global memory: a locked moveable block (flags bit 0: zero-filled), and
// counted fixed blocks for page buffers.
void* AllocLocked(size_t bytes, uint32_t flags);
void* AllocCounted(size_t bytes, uint32_t flags);
int32_t FreeCounted(void* block);
int32_t CountedBlocks();

// A text in the user's language (the localisation runtime's form, else the text).
std::string LocalisedText(const char* text);
// The localised form through the length and copy operations (71, 70).
std::string LocalisedName(const char* text);

// The tag library "rttags.dll" must be 51.180 or newer; 0, or
// VYX_ERR_TAGLIBVERSION after the warning box.
int32_t CheckTagLibraryVersion(const char* formatName);
// The parts of the check: reading a module's version (major, minor; minor -1
// when it cannot be known) and judging it with the warning box.
void ReadModuleVersion(const char* module, int32_t* major, int32_t* minor);
int32_t JudgeTagLibraryVersion(int32_t major, int32_t minor, const char* formatName);

}  // namespace vyxfmt
