// Document tag readers, string and memory helpers, localised texts and the
// tag library's version check.
#include <memory>
#include <vector>

#include "qorb/rtlocale.h"
#include "qorb/rttags.h"
#include "vyxfmt/io.h"
#include "win32/format.h"
#include "win32/memory.h"
#include "win32/module.h"
#include "win32/msgbox.h"
#include "win32/resource.h"
#include "win32/text.h"

namespace vyxfmt {
namespace {

// Reads document tags through the tag library and turns its error results into VyxException,
// converts text between UTF-16 and the ANSI code page, and refuses a tag library older than
// 51.180. ReadOpenTags gathers its values through the single-tag readers, and a narrow file name
// passes through Wide on the way. Conversion blocks come from AllocLocked and go back through
// FreeConverted, while AllocCounted blocks go back through FreeCounted, which keeps gCounted in
// step. The library version is read once and kept in gMajor and gMinor for later checks.
constexpr const char* kTagLibrary = "rttags.dll";

typedef int32_t (*UnicodeCountProc)(VyxtItem*);
bool gUnicodeLooked = false;
UnicodeCountProc gUnicodeCount = nullptr;

// Both at -1 means the version has not been read yet. A failed read leaves 0 and -1, which no
// longer matches, so it is not repeated.
int32_t gMajor = -1, gMinor = -1;
int32_t gCounted = 0;

// Only negative results throw, so counts and flag words can be checked here and then used as
// values.
void check(int32_t result) {
  if (result < 0) throw VyxException(result);
}

VyxtItem* findItem(VyxtTagSet* set, int32_t tag) {
  VyxtItem* item = VyxtSetFind(set, tag);
  if (!item) throw VyxException(VYX_ERR_BADTAG);
  return item;
}

}  // namespace

int32_t ReadTagLong(VyxtTagSet* set, int32_t tag) {
  VyxtItem* item = findItem(set, tag);
  int32_t value = 0;
  const int32_t r = VyxtItemGetLong(item, &value);
  if (r != 0) throw VyxException(r);
  return value;
}

intptr_t ReadTagAddress(VyxtTagSet* set, int32_t tag) {
  VyxtItem* item = findItem(set, tag);
  intptr_t value = 0;
  const int32_t r = VyxtItemGetAddress(item, &value);
  if (r != 0) throw VyxException(r);
  return value;
}

// Trailing zeros are cut because the count can include a terminator: 4 characters holding "abc"
// and a zero give "abc".
std::string ReadTagText(VyxtTagSet*, VyxtItem* item) {
  const int32_t count = VyxtItemCount(item);
  check(count);
  std::string text(static_cast<size_t>(count), '\0');
  if (count) check(VyxtItemRead(item, 0, VYXT_ASCII, count, text.data()));
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::u16string ReadTagFileName(VyxtTagSet* set) {
  VyxtItem* item = findItem(set, TAG_DOCFILENAME);
  const int32_t flags = VyxtItemFlags(item);
  check(flags);
  if (flags & VYXT_WIDE) {
    if (!gUnicodeLooked) {
      // Set before the lookup, so a missing module or export is remembered as null and later wide
      // names fail without another search.
      gUnicodeLooked = true;
      if (HMODULE tags = GetModuleHandleA(kTagLibrary))
        gUnicodeCount = reinterpret_cast<UnicodeCountProc>(GetProcAddress(tags, "VyxtTagUnicodeGetCount"));
    }
    if (!gUnicodeCount) throw VyxException(VYX_ERR_NOFUNCTION);
    const int32_t count = gUnicodeCount(item);
    check(count);
    std::u16string name(static_cast<size_t>(count), u'\0');
    if (count) check(VyxtItemRead(item, 0, VYXT_UNDEFINED, count, name.data()));
    return name;
  }
  return Wide(ReadTagText(set, item));
}

OpenTags ReadOpenTags(VyxtTagSet* set) {
  OpenTags t;
  t.name = ReadTagFileName(set);
  t.openMode = ReadTagLong(set, TAG_DOCOPENMODE);
  t.typeCode = ReadTagLong(set, TAG_DOCTYPECODE);
  t.location = ReadTagAddress(set, TAG_DOCLOCATION);
  t.flags = ReadTagLong(set, TAG_DOCFLAGS);
  return t;
}

// The caller owns the block and releases it with FreeConverted. The length of -1 makes the first
// call count the terminator, so an empty text still needs 1 byte and a size of 0 means that the
// conversion failed.
char* WideToAnsi(const char16_t* text) {
  if (!text) return nullptr;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return nullptr;
  auto* out = static_cast<char*>(AllocLocked(static_cast<size_t>(bytes), 0));
  if (!out) return nullptr;
  WideCharToMultiByte(CP_ACP, 0, text, -1, out, bytes, nullptr, nullptr);
  return out;
}

char16_t* AnsiToWide(const char* text) {
  if (!text) return nullptr;
  const int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (chars <= 0) return nullptr;
  auto* out = static_cast<char16_t*>(AllocLocked(static_cast<size_t>(chars) * sizeof(char16_t), 0));
  if (!out) return nullptr;
  MultiByteToWideChar(CP_ACP, 0, text, -1, out, chars);
  return out;
}

int32_t FreeConverted(void* block) {
  if (!block) return 0;
  // AllocLocked hands out movable memory, whose address is not its handle, so the handle is looked
  // up and its lock undone before the free.
  if (HGLOBAL h = GlobalHandle(block)) {
    GlobalUnlock(h);
    GlobalFree(h);
  }
  return 0;
}

// The unique_ptr releases the block even when building the string throws. An empty text still
// yields a block, so null means a failure. Text after an embedded zero is dropped.
std::string Narrow(const std::u16string& text) {
  std::unique_ptr<char, int32_t (*)(void*)> block(WideToAnsi(text.c_str()), FreeConverted);
  if (!block) throw VyxException(VYX_ERR_NOMEMORY);
  return std::string(block.get());
}

std::u16string Wide(const std::string& text) {
  std::unique_ptr<char16_t, int32_t (*)(void*)> block(AnsiToWide(text.c_str()), FreeConverted);
  if (!block) throw VyxException(VYX_ERR_NOMEMORY);
  return std::u16string(block.get());
}

void* AllocLocked(size_t bytes, uint32_t flags) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE | ((flags & 1) ? GMEM_ZEROINIT : 0), bytes);
  if (!h) return nullptr;
  void* p = GlobalLock(h);
  if (!p) GlobalFree(h);
  return p;
}

// Fixed memory has its address as its handle, which is why FreeCounted can pass the block straight
// to GlobalFree. Bit 0 of the flags asks for zeroed memory.
void* AllocCounted(size_t bytes, uint32_t flags) {
  HGLOBAL h = GlobalAlloc(GMEM_FIXED | ((flags & 1) ? GMEM_ZEROINIT : 0), bytes);
  if (h) ++gCounted;
  return h;
}

// Null is accepted and leaves the count alone, so ReadModuleVersion can call this on its failure
// path without a test.
int32_t FreeCounted(void* block) {
  if (!block) return 0;
  GlobalFree(block);
  --gCounted;
  return 0;
}

int32_t CountedBlocks() { return gCounted; }

std::string LocalisedText(const char* text) {
  int32_t size = 0;
  const intptr_t handle = VyxlLookup(text, &size);
  if (!handle || size <= 0) return text;
  std::string out(static_cast<size_t>(size), '\0');
  VyxlCopy(out.data(), handle, size);
  // The buffer may be larger than its text, so the string is cut at the first zero.
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string LocalisedName(const char* text) {
  const int32_t length = VyxlLength(text);
  if (length < 0) return text;
  std::string out(static_cast<size_t>(length) + 1, '\0');
  VyxlLocalise(out.data(), text, length + 1);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

// Gives 0 and -1 when the version cannot be read, and 0 and 0 when the version resource has no
// usable translation entry or an empty version text. JudgeTagLibraryVersion treats the two cases
// differently.
void ReadModuleVersion(const char* module, int32_t* major, int32_t* minor) {
  *major = 0;
  *minor = 0;
  HMODULE m = GetModuleHandleA(module);
  char path[260] = {};
  if (!m || !GetModuleFileNameA(m, path, sizeof path)) {
    *minor = -1;
    return;
  }
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  void* block = size ? AllocCounted(size, 1) : nullptr;
  if (!block || !GetFileVersionInfoA(path, 0, size, block)) {
    FreeCounted(block);
    *minor = -1;
    return;
  }
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", &value, &length)) {
    *minor = -1;
  } else if (length >= 4) {
    // The entry is a language and a code page, each printed as four hex digits: 0x0409 and 0x04b0
    // select the string table "040904b0".
    const auto* language = static_cast<const WORD*>(value);
    const std::string query = win32::format("\\StringFileInfo\\%04x%04x\\FileVersion", language[0], language[1]);
    if (!VerQueryValueA(block, query.c_str(), &value, &length)) {
      *minor = -1;
    } else if (length > 0) {
      const char* p = static_cast<const char*>(value);
      int32_t number = 0;
      while (*p && *p != '.') number = number * 10 + (*p++ - '0');
      *major = number;
      number = 0;
      if (*p == '.') ++p;
      while (*p && *p != '.') number = number * 10 + (*p++ - '0');
      *minor = number;
    }
  }
  FreeCounted(block);
}

int32_t JudgeTagLibraryVersion(int32_t major, int32_t minor, const char* formatName) {
  // A version that could not be read passes. Otherwise 51.180 and 52.0 pass, while 51.179 and 0.0
  // bring up the message and the error.
  if (minor == -1 || major > 51 || (major == 51 && minor >= 180)) return 0;
  std::string text = win32::format(LocalisedText("Couldn't load file driver for %s files.").c_str(), formatName);
  text += "\n";
  text += win32::format(LocalisedText("It requires a VYXTIFF library of version %d.%d or newer.").c_str(), 51, 180);
  text += "\n";
  const std::string state = (major == 0 && minor == 0)
                                ? LocalisedText("has no version information")
                                : win32::format(LocalisedText("is version %d.%d").c_str(), major, minor);
  text += win32::format(LocalisedText("The loaded version of VYXTIFF %s.").c_str(), state.c_str());
  text += "\n";
  text += LocalisedText("You may receive this warning for other file drivers also.");
  MessageBoxA(nullptr, text.c_str(), LocalisedText("Can't load file driver").c_str(), MB_ICONWARNING);
  return VYX_ERR_TAGLIBVERSION;
}

int32_t CheckTagLibraryVersion(const char* formatName) {
  if (gMajor == -1 && gMinor == -1) ReadModuleVersion(kTagLibrary, &gMajor, &gMinor);
  return JudgeTagLibraryVersion(gMajor, gMinor, formatName);
}

}  // namespace vyxfmt
