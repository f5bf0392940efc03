// Text conversions, number texts, byte inversion and the error texts of the
// runtime and of the loaded modules.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "runtime.h"
#include "win32/resource.h"
#include "win32/utf.h"

namespace qorb {
namespace {

// One fallback text for a plain error code, the form left once VyxPlainError has taken a module's
// base out. errorText turns to these texts only after the module that owns the code had no string
// of its own.
struct ErrorText {
  int32_t code;
  const char* text;
};

// runtimeErrorText searches from the top and takes the first match, so a code entered twice would
// show only its upper text. Codes must be entered in plain form, since errorText strips the base
// before it looks here.
const ErrorText kErrorTexts[] = {
    {VYX_ERR_LIBRARY, "A library could not be loaded"},
    {VYX_ERR_NOPAGE, "No page in the scanner"},
    {VYX_ERR_NOEXTENDED, "No extended error information"},
    {VYX_ERR_TIMEOUT, "The operation timed out"},
    {VYX_ERR_EOF, "Unexpected end of file"},
    {VYX_ERR_PAPERJAM, "Paper jam in the scanner"},
    {VYX_ERR_COVEROPEN, "The scanner's cover is open"},
    {VYX_ERR_SOFTWARE, "Internal software error"},
    {VYX_ERR_BADFORMAT, "Bad data format"},
    {VYX_ERR_UNSUPPORTED, "Operation not supported"},
    {VYX_ERR_NOBLOCK, "No such block"},
    {VYX_ERR_BATCHSEP, "Batch separator"},
    {VYX_ERR_NOMEMORY, "Out of memory"},
    {VYX_ERR_PARAM, "Invalid parameter"},
    {VYX_ERR_BADTAG, "Bad tag or unable to set tag"},
    {VYX_ERR_TAGTYPE, "A tag was set with a value of another type than its module declares"},
    {VYX_ERR_TAGSIZE, "A tag has more values than a tag message can carry"},
    {VYX_ERR_WRITE, "Write error"},
    {VYX_ERR_CLOSE, "Close error"},
    {VYX_ERR_CREATE, "Cannot create the file or folder"},
    {VYX_ERR_DISKFULL, "Disk full"},
    {VYX_ERR_BADHANDLE, "Invalid handle"},
    {VYX_ERR_NOHANDLES, "No more handles"},
    {VYX_ERR_NOWRITE, "Cannot write"},
    {VYX_ERR_ACCESS, "Access denied"},
    {VYX_ERR_NOTFOUND, "Not found"},
    {VYX_ERR_OPEN, "Cannot open the file"},
    {VYX_ERR_SEEK, "Seek error"},
    {VYX_ERR_NOFUNCTION, "A required function is missing"},
    {VYX_ERR_ENDZONE, "End of image data"},
    {VYX_ERR_SYSTEM, "System error"},
    {VYX_ERR_DELETE, "Cannot delete the file"},
    {VYX_ERR_CANCEL, "Operation cancelled"},
    {VYX_ERR_NODEVICE, "No scanner found"},
    {VYX_ERR_BUSY, "The scanner is busy"},
    {VYX_ERR_LOCKED, "The file is locked"},
    {VYX_ERR_SHARING, "Sharing violation"},
    {VYX_ERR_READ, "Read error"},
    {VYX_ERR_TAGLIBVERSION, "Tag library version mismatch"},
    {VYX_ERR_PAGERANGE, "Page number out of range"},
    {VYX_ERR_NOSTRIPS, "The image has no strips"},
    {VYX_ERR_RECV, "Receive failed"},
    {VYX_ERR_HANDSHAKE, "Network handshake failed"},
    {VYX_ERR_BADNETSETUP, "Bad network configuration"},
    {VYX_ERR_SHAREFAILED, "The scanner could not be shared"},
    {VYX_ERR_COMMANDFAILED, "Command failed"},
    {VYX_ERR_NOIMAGE, "No image"},
    // Codes the kit and the drivers answer with no text of their own.
    {-4405, "The scanner is offline or disconnected"},
    {-4437, "The scanner's library or interface failed"},
    {-4538, "The driver could not be opened for the remote session"},
    {-4556, "The scanner command did not complete"},
    {-4557, "The scanner command was aborted"},
    {-4558, "The scanner command is not valid"},
    {-4559, "Invalid host adapter"},
    {-4560, "No device at the scanner's address"},
    {-4561, "The scanner command ended in an error"},
    {-4579, "The scanner is reserved by another computer"},
    {-4602, "The device has no answer for this request"},
    {-4614, "The image-processing settings could not be read"},
    {-4629, "The device was unlocked more often than locked"},
    {-4630, "The device lock was refused"},
    {-4632, "The network socket could not be created"},
    {-4633, "The network address could not be bound"},
    {-4634, "The network socket could not listen"},
    {-4635, "A network connection could not be accepted"},
    {-4636, "The network connection could not be made"},
    {-4637, "No network connection"},
    {-4638, "Sending over the network failed"},
    {-4641, "The network peer closed the connection"},
    {-4642, "The network peer speaks another protocol version"},
    {-4643, "Unexpected network request"},
    {-4644, "The network data differ in length from the request"},
    {-4649, "No network data within the time-out"},
    {-4650, "The network device could not be opened: a parameter is wrong"},
    {-4651, "Networking is disabled"},
    {-4680, "The profile name is empty"},
    {-4681, "No profile file path could be made"},
    {-4683, "The profile could not be imported"},
    {-4805, "The scanner is waking from energy saving"},
    {-4806, "The scanner's lamps are warming up"},
    {-4807, "The scanner's lamps are warming up for calibration"},
    {-4815, "The scanner's USB device was not found"},
    {-4816, "End of the sheet"},
    // The device-selection driver's reservation of a scanner another process holds.
    {-4921, "Scanner is in use by another process and cannot be reserved."},
};

// The latest detail of each plain error code (ErrorDetail): what the error
// was about, added to the code's text.
std::mutex g_detailLock;
// Guarded by g_detailLock and shared by the whole process. The key carries no module base, so two
// modules reporting the same plain code replace each other's detail. An entry stays until a later
// note replaces it or an empty one removes it.
std::map<int32_t, std::string> g_details;

// Answers a copy made under the lock, so the caller can use the text while another thread replaces
// the entry.
std::string detailOf(int32_t plain) {
  std::lock_guard<std::mutex> hold(g_detailLock);
  const auto it = g_details.find(plain);
  return it == g_details.end() ? std::string() : it->second;
}

// String `number` of a module, or false.
bool moduleString(HMODULE module, int32_t number, char* buffer, int32_t size) {
  // String numbers are positive; errorText gets them by negating a plain error code.
  if (!module || number <= 0) return false;
  // LoadStringA answers the number of characters copied, and 0 when the string does not exist, so
  // an empty string counts as absent too.
  return LoadStringA(module, static_cast<UINT>(number), buffer, size) > 0;
}

}  // namespace

// Expects a plain code. The null answer for an unknown code is what makes errorText choose its
// "String not found" text.
const char* runtimeErrorText(int32_t code) {
  for (const auto& e : kErrorTexts)
    if (e.code == code) return e.text;
  return nullptr;
}

void noteErrorDetail(int32_t code, const std::string& text) {
  // Stored under the plain code because errorText looks the detail up that way, whichever module's
  // base the code carried.
  const int32_t plain = VyxPlainError(code);
  std::lock_guard<std::mutex> hold(g_detailLock);
  if (text.empty()) g_details.erase(plain);
  else g_details[plain] = text;
}

// Cuts text to size - 1 bytes and always terminates it: "Busy" into 4 bytes becomes "Bus", and
// size 1 leaves just the terminator. text must not be null and must not overlap buffer, as memcpy
// does the copying.
void copyText(char* buffer, int32_t size, const char* text) {
  if (!buffer || size <= 0) return;
  const size_t n = std::min(std::strlen(text), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

}  // namespace qorb

using namespace qorb;

// The copy comes from malloc and belongs to the caller, who hands it back to VyxdFreeNarrow so
// that the same C runtime frees it. Null means either null input or no memory.
VYX_EXPORT char* VyxdToNarrow(const char16_t* text) {
  if (!text) return nullptr;
  const std::string narrow = win32::toUtf8(std::u16string(text));
  auto* copy = static_cast<char*>(std::malloc(narrow.size() + 1));
  if (copy) std::memcpy(copy, narrow.c_str(), narrow.size() + 1);
  return copy;
}

VYX_EXPORT int32_t VyxdFreeNarrow(char* text) {
  std::free(text);
  return 0;
}

// The counterpart of VyxdToNarrow, with the same ownership: the caller returns the copy through
// VyxdFreeWide.
VYX_EXPORT char16_t* VyxdToWide(const char* text) {
  if (!text) return nullptr;
  const std::u16string wide = win32::toUtf16(text);
  // malloc counts bytes, so the units and their terminator are multiplied by the size of a
  // char16_t.
  auto* copy = static_cast<char16_t*>(std::malloc((wide.size() + 1) * sizeof(char16_t)));
  if (copy) std::memcpy(copy, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  return copy;
}

VYX_EXPORT int32_t VyxdFreeWide(char16_t* text) {
  std::free(text);
  return 0;
}

// Decimal digits of value, at least minDigits of them (zeros in front), after
// a '-' for a negative value; answers the address of the terminator.
VYX_EXPORT char* VyxdNumberText(char* buffer, int32_t value, int32_t minDigits) {
  // No size is passed, so the caller must provide the room: 12 bytes hold any value while
  // minDigits is at most 10, and 66 bytes hold the longest output (sign, 64 digits, terminator).
  if (!buffer) return nullptr;
  char digits[16];
  int n = 0;
  // Widened before negating, because the lowest 32-bit value has no positive counterpart in 32
  // bits.
  int64_t v = value < 0 ? -static_cast<int64_t>(value) : value;
  // The digits come out lowest first and are written back in reverse below. Testing at the end
  // gives the value 0 its one digit.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  char* out = buffer;
  if (value < 0) *out++ = '-';
  // The sign does not count towards minDigits: -5 with minDigits 3 has n = 1, gets two zeros and
  // becomes "-005", and the answer is buffer + 4.
  for (int pad = std::min(minDigits, 64) - n; pad > 0; --pad) *out++ = '0';
  while (n) *out++ = digits[--n];
  *out = '\0';
  return out;
}

// Blanks, one optional sign, decimal digits; stops at the first other
// character; a value beyond 32 bits is held at the nearest limit.
VYX_EXPORT int32_t VyxdTextToLong(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  bool negative = false;
  // Just one sign is taken, so "+-5" stops at the second sign and gives 0.
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  // The cap at 2^32 keeps a long digit string from overflowing 64 bits, yet lies beyond both
  // 32-bit limits, so the clamp below still sees the excess: "3000000000" ends as 2147483647 and
  // "-3000000000" as -2147483648.
  for (; *text >= '0' && *text <= '9'; ++text) value = std::min<int64_t>(value * 10 + (*text - '0'), int64_t(1) << 32);
  value = negative ? -value : value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

VYX_EXPORT uint32_t VyxdTextToULong(const char* text) {
  if (!text) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  // A '-' is not accepted here; it ends the number before any digit, so "-5" gives 0.
  if (*text == '+') ++text;
  uint64_t value = 0;
  // Held at the limit after each digit, so the next multiplication by ten fits in 64 bits:
  // "4294967296" gives 4294967295.
  for (; *text >= '0' && *text <= '9'; ++text) value = std::min<uint64_t>(value * 10 + (*text - '0'), UINT32_MAX);
  return static_cast<uint32_t>(value);
}

// Exactly four hexadecimal digits (either case) -> 0 to 65535.
VYX_EXPORT int32_t VyxdHexToNumber(const char* text) {
  if (!text) return VYX_ERR_PARAM;
  int32_t value = 0;
  // The terminator is no hexadecimal digit, so a shorter text answers VYX_ERR_PARAM before
  // anything behind it is read. Characters after the fourth are not looked at.
  for (int i = 0; i < 4; ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else return VYX_ERR_PARAM;
    // "01fF" runs through 0, 1, 31 and 511.
    value = value * 16 + digit;
  }
  return value;
}

VYX_EXPORT int32_t VyxdInvertBytes(void* buffer, int32_t length) {
  // A null buffer is accepted when length is 0, as nothing is touched then.
  if (length < 0 || (length > 0 && !buffer)) return VYX_ERR_PARAM;
  auto* bytes = static_cast<uint8_t*>(buffer);
  // ~ works on an int, hence the cast back to a byte: 0x0F becomes 0xF0. A second call restores
  // the data.
  for (int32_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
  return 0;
}

// Asked by a driver when its preview pages could not be loaded; there is
// nothing for this runtime to release. The calls are counted for tests.
namespace {
// Atomic so that notices arriving on several threads at once are all counted.
std::atomic<int32_t> g_moduleNotices{0};
}  // namespace
VYX_EXPORT int32_t VyxdModuleNotice(intptr_t, intptr_t, intptr_t) {
  ++g_moduleNotices;
  return 0;
}
VYX_EXPORT int32_t VyxdTestModuleNotices() { return g_moduleNotices.load(); }

VYX_EXPORT int32_t VyxdErrorText(intptr_t, const void* module, int32_t code, char* buffer, int32_t size) {
  return errorText(libraryOf(module), code, buffer, size);
}

VYX_EXPORT int32_t VyxdErrorDetail(int32_t code, const char* text) {
  // Only errors can carry a detail; a code whose plain form is 0 or more is refused.
  if (VyxPlainError(code) >= 0) return VYX_ERR_PARAM;
  // A null text acts as an empty one and removes the stored detail.
  noteErrorDetail(code, text ? text : "");
  return 0;
}

// Looks for a text in the module whose base the code carries, then in the runtime's table, and
// adds the noted detail. The answer is 0 even for an unknown code; errors are kept for bad
// arguments and for a version text that cannot be found.
int32_t qorb::errorText(Library* module, int32_t code, char* buffer, int32_t size) {
  if (!buffer || size <= 0) return VYX_ERR_PARAM;
  buffer[0] = '\0';
  // Tested before the code is read as an error: such a request holds a module's base in its low 16
  // bits and asks for that module's version string.
  if (VyxIsModuleTextRequest(code)) {
    Library* lib = libraryWithBase(static_cast<uint16_t>(code & 0xFFFF));
    if (lib && moduleString(lib->module, VYX_STRING_VERSION, buffer, size)) return 0;
    // Whatever the attempted load left behind, the caller finds an empty string beside the error.
    buffer[0] = '\0';
    return VYX_ERR_NOTFOUND;
  }
  const int32_t plain = VyxPlainError(code);
  if (plain >= 0) {
    copyText(buffer, size, "No error");
    return 0;
  }
  const uint16_t base = VyxErrorBase(code);
  Library* owner = base ? libraryWithBase(base) : nullptr;
  // The base in the code goes before the module passed in, which serves only when the code has no
  // base or no library is found for it.
  if (!owner) owner = module;
  const std::string detail = detailOf(plain);
  // A module numbers its error strings by the negated plain code, so -4405 asks for string 4405.
  if (!(owner && moduleString(owner->module, -plain, buffer, size))) {
    const char* text = runtimeErrorText(plain);
    // A code that neither its module nor the runtime has a text for: the
    // drivers recognise this text and ask the next module.
    if (!text) {
      // Drivers compare this wording, so it must stay as it is and gets no detail added.
      copyText(buffer, size, "String not found");
      return 0;
    }
    copyText(buffer, size, text);
  }
  // The joined text is built in a string of its own first, since copyText may not read from the
  // buffer it writes. In a small buffer the detail is the part cut off first.
  if (!detail.empty()) copyText(buffer, size, (std::string(buffer) + ": " + detail).c_str());
  return 0;
}
