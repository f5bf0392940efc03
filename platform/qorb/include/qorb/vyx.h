// The Qorb message protocol: the calling convention of every driver and
// filter module, the records the runtime and the modules share, the message
// and error codes, the composed error form and the rewrite bit.
//
// Calling convention (64-bit)
// ---------------------------
// A module's entry `VyxMain` takes (instance pointer, 32-bit message,
// pointer-sized lParam1, pointer-sized lParam2) and answers a signed 32-bit
// result: 0 or a non-negative count on success, a negative error otherwise.
// Only the low 16 bits of the message are the code; the high bits travel on.
// Every callback of the runtime (a module record's entry, the upward send
// callback `sendProc`, the tag hook `inputHook`, the downstream data callback
// `downstreamProc`) takes (pointer-sized value, 32-bit message, pointer-sized,
// pointer-sized) and answers 32 bits. A 32-bit value (a tag value, a count,
// a tag number packed with an index) travels sign-extended in a pointer-sized
// parameter, so that pointers, handles and buffers travel whole; a receiver
// reads a 32-bit value back with `VyxLong`.
//
// Module records
// --------------
// `VyxModuleStruct` is what the runtime fills when it loads a module: the
// entry function at offset 0 and the value to pass as its first argument at
// offset 8. `VyxModuleEntry` is the same 16 bytes seen as an entry of a
// driver's table of following modules (entry function and module handle).
// A message goes to a module as entry(value, message, lParam1, lParam2).
// The first 16 bytes of a driver's handle block are such a descriptor (the
// runtime's send callback, then the block's own address as the handle).
//
// Opening a driver: at `VYX_DRV_NDRIVER` the runtime passes in lParam2 a
// `VyxModuleStruct` whose entry is the send callback; a driver that keeps a
// handle block of its own writes the block's address into its `value` and
// answers 0 or more, and the runtime then uses that address as the instance
// of every later call. A negative answer means the module has no handle: the
// runtime ignores whatever the module wrote into the record.
#pragma once

#include <cstddef>
#include <cstdint>

// The entry every module exports (extern "C", visible).
#define VYX_MAIN_NAME "VyxMain"

typedef int32_t (*VyxMainProc)(void* instance, uint32_t message, intptr_t lParam1, intptr_t lParam2);
typedef int32_t (*VyxProc)(intptr_t value, uint32_t message, intptr_t lParam1, intptr_t lParam2);

// Reads a 32-bit value that travelled sign-extended in a pointer-sized
// parameter (the low 32 bits).
inline int32_t VyxLong(intptr_t parameter) { return static_cast<int32_t>(static_cast<uint32_t>(parameter)); }
// Low and high 16 bits of a packed parameter (tag | index << 16, count).
inline uint16_t VyxLow16(intptr_t parameter) { return static_cast<uint16_t>(parameter & 0xFFFF); }
inline uint16_t VyxHigh16(intptr_t parameter) { return static_cast<uint16_t>((parameter >> 16) & 0xFFFF); }
// tag | index << 16, sign-extended as a 32-bit value.
inline intptr_t VyxTagParam(uint16_t tag, uint16_t index = 0) {
  return static_cast<intptr_t>(static_cast<int32_t>(static_cast<uint32_t>(tag) | (static_cast<uint32_t>(index) << 16)));
}

struct VyxModuleStruct {
  VyxProc entry;   // 0: called with (value, message, lParam1, lParam2)
  intptr_t value;  // 8: the first argument of every call of entry
};
static_assert(sizeof(VyxModuleStruct) == 16);
static_assert(offsetof(VyxModuleStruct, entry) == 0);
static_assert(offsetof(VyxModuleStruct, value) == 8);

struct VyxModuleEntry {
  VyxProc entry;    // 0: null when the entry is empty
  intptr_t handle;  // 8: 0 when the entry is empty
};
static_assert(sizeof(VyxModuleEntry) == 16);
static_assert(offsetof(VyxModuleEntry, entry) == 0);
static_assert(offsetof(VyxModuleEntry, handle) == 8);

// The instance record the runtime passes to a filter module, one per module
// and level. The runtime owns it; a module reads and writes only its private
// block (record address + privateOffset, sized by the module's answer to the
// size query of the level) and never the filler fields.
//
// Final layout (pointer fields widened to 8 bytes, field order kept):
//   0 sendProc        8 sendUser          16 privateOffset (int32)
//   20..43 runtime    44 errorBase (u16)  46 runtime
//   48 inputHook      56 inputHookUser    64 downstreamProc
//   72 downstreamUser 80 parent           88 runtime word (uint32)
//   92 level (u16)    94 runtime          size 96
struct VyxInstanceStruct {
  VyxProc sendProc;            // a message sent here enters the chain at the module itself
  intptr_t sendUser;           // first argument of sendProc
  int32_t privateOffset;       // from the record's address to this level's private block
  uint32_t runtimeA[6];        // runtime's own
  uint16_t errorBase;          // low 16 bits of every composed error of the module
  uint16_t runtimeB;           // runtime's own
  VyxProc inputHook;           // called with the message as it arrived, before a rewrite
  intptr_t inputHookUser;      // 0: no hook
  VyxProc downstreamProc;      // hands a message (above all DATA) to what follows
  intptr_t downstreamUser;     // 0: nothing follows
  VyxInstanceStruct* parent;   // enclosing level's record of the same module; null at the driver level
  uint32_t runtimeWord;        // runtime's own; 0 on every record the runtime builds
  uint16_t level;              // VYX_LEVEL_*
  uint16_t runtimeC;           // runtime's own
};
static_assert(offsetof(VyxInstanceStruct, sendProc) == 0);
static_assert(offsetof(VyxInstanceStruct, sendUser) == 8);
static_assert(offsetof(VyxInstanceStruct, privateOffset) == 16);
static_assert(offsetof(VyxInstanceStruct, errorBase) == 44);
static_assert(offsetof(VyxInstanceStruct, inputHook) == 48);
static_assert(offsetof(VyxInstanceStruct, inputHookUser) == 56);
static_assert(offsetof(VyxInstanceStruct, downstreamProc) == 64);
static_assert(offsetof(VyxInstanceStruct, downstreamUser) == 72);
static_assert(offsetof(VyxInstanceStruct, parent) == 80);
static_assert(offsetof(VyxInstanceStruct, runtimeWord) == 88);
static_assert(offsetof(VyxInstanceStruct, level) == 92);
static_assert(sizeof(VyxInstanceStruct) == 96);

// The private block of a level, or null for a null record.
inline void* VyxPrivate(VyxInstanceStruct* instance) {
  return instance ? reinterpret_cast<char*>(instance) + instance->privateOffset : nullptr;
}

// Levels of the image stream.
inline constexpr uint16_t VYX_LEVEL_DRIVER = 0;
inline constexpr uint16_t VYX_LEVEL_STACK = 1;
inline constexpr uint16_t VYX_LEVEL_PAGE = 2;
inline constexpr uint16_t VYX_LEVEL_ZONE = 3;

// ---------------------------------------------------------------------------
// Rewrite bit. A module that rewrote a message and passes it on sets 0x1000
// in the code. Default processing strips it only from codes 0x1000 to
// 0x1FFF, so that the next module sees the plain message; codes above 0x1FFF
// that happen to carry the bit (VYX_DRV_SET_PRIVATE 30292, VYX_DRV_RAW_COMMAND
// 32760) pass unchanged. The bits above the low 16 travel on untouched.
inline constexpr uint32_t VYX_MSG_REWRITTEN = 0x1000;
inline constexpr uint32_t VyxMessageCode(uint32_t message) { return message & 0xFFFF; }
inline constexpr uint32_t VyxStripRewrite(uint32_t message) {
  const uint32_t code = message & 0xFFFF;
  return (code >= 0x1000 && code <= 0x1FFF) ? (message & ~VYX_MSG_REWRITTEN) : message;
}

// ---------------------------------------------------------------------------
// Driver operations.
inline constexpr uint32_t VYX_DRV_LOADED = 259;
inline constexpr uint32_t VYX_DRV_SETNEXT = 272;
inline constexpr uint32_t VYX_DRV_GETNEXT = 274;
inline constexpr uint32_t VYX_DRV_SET_DIALOG = 288;
inline constexpr uint32_t VYX_DRV_ABOUT_DIALOG = 289;
inline constexpr uint32_t VYX_DRV_CONFIGURE = 290;
inline constexpr uint32_t VYX_DRV_SET_MORE = 291;
inline constexpr uint32_t VYX_DRV_AREA_DIALOG = 292;
inline constexpr uint32_t VYX_DRV_EXTENDED_DIALOG = 293;
inline constexpr uint32_t VYX_DRV_SET_PAINT_CALLBACK = 294;
inline constexpr uint32_t VYX_DRV_WIA_DIALOG = 297;
inline constexpr uint32_t VYX_DRV_SWAP_WINDOWS = 304;
inline constexpr uint32_t VYX_DRV_SET_ERROR = 512;
inline constexpr uint32_t VYX_DRV_SET_HERROR = 528;
inline constexpr uint32_t VYX_DRV_GET_STRING = 544;
inline constexpr uint32_t VYX_DRV_GET_HINSTANCE = 545;  // lParam2 points to a pointer-sized cell (HINSTANCE)
inline constexpr uint32_t VYX_DRV_GET_EXTENDED_ERROR_LENGTH = 549;
inline constexpr uint32_t VYX_DRV_GET_EXTENDED_ERROR = 550;
inline constexpr uint32_t VYX_DRV_EXTRADRIVER = 1177;
inline constexpr uint32_t VYX_DRV_EXTRASTACK = 1280;
inline constexpr uint32_t VYX_DRV_EXTRAPAGE = 1281;
inline constexpr uint32_t VYX_DRV_EXTRAZONE = 1282;
inline constexpr uint32_t VYX_DRV_NDRIVER = 1296;
inline constexpr uint32_t VYX_DRV_NSTACK = 1297;
inline constexpr uint32_t VYX_DRV_NPAGE = 1298;
inline constexpr uint32_t VYX_DRV_NZONE = 1299;
inline constexpr uint32_t VYX_DRV_SDRIVER = 1312;
inline constexpr uint32_t VYX_DRV_SSTACK = 1313;
inline constexpr uint32_t VYX_DRV_SPAGE = 1314;
inline constexpr uint32_t VYX_DRV_SZONE = 1315;
inline constexpr uint32_t VYX_DRV_EDRIVER = 1328;
inline constexpr uint32_t VYX_DRV_ESTACK = 1329;
inline constexpr uint32_t VYX_DRV_EPAGE = 1330;
inline constexpr uint32_t VYX_DRV_EZONE = 1331;
inline constexpr uint32_t VYX_DRV_NEXTPAGE = 1332;
inline constexpr uint32_t VYX_DRV_GET_TYPE = 1344;
inline constexpr uint32_t VYX_DRV_NDATA = 1536;
inline constexpr uint32_t VYX_DRV_SDATA = 1537;
inline constexpr uint32_t VYX_DRV_DATA = 1538;
inline constexpr uint32_t VYX_DRV_FORWARD = 1539;
inline constexpr uint32_t VYX_DRV_STACK = 1540;
inline constexpr uint32_t VYX_DRV_STRIP = 1541;
inline constexpr uint32_t VYX_DRV_SCANAHEADCLEAR = 1542;
inline constexpr uint32_t VYX_DRV_SENDGAMMA = 1543;
inline constexpr uint32_t VYX_DRV_SENDDITHER = 1544;
inline constexpr uint32_t VYX_DRV_READGAMMAFILE = 1545;
inline constexpr uint32_t VYX_DRV_READDITHERFILE = 1546;
inline constexpr uint32_t VYX_DRV_GETREGIONS = 1547;
inline constexpr uint32_t VYX_DRV_CORE_MSG = 1548;
inline constexpr uint32_t VYX_DRV_BARDATAREADY = 1585;
inline constexpr uint32_t VYX_DRV_GET_COUNTER_TAGS = 1622;
inline constexpr uint32_t VYX_DRV_SET_COUNTER_TAGS = 1623;
inline constexpr uint32_t VYX_DRV_NETWORK_RESPOND = 1640;
inline constexpr uint32_t VYX_DRV_NETWORK_OPEN = 1641;
inline constexpr uint32_t VYX_DRV_ENDORSER_PRINT_STRING = 1642;
inline constexpr uint32_t VYX_DRV_NETWORK_OPENDIALOG = 1643;
inline constexpr uint32_t VYX_DRV_NETWORK_SHARE = 1644;
inline constexpr uint32_t VYX_DRV_NETWORK_STOP_SHARING = 1645;
inline constexpr uint32_t VYX_DRV_NETWORK_ADD_CONFIG = 1646;
inline constexpr uint32_t VYX_DRV_NETWORK_DELETE_CONFIG = 1647;
inline constexpr uint32_t VYX_DRV_PROFILE_SAVE = 1648;
inline constexpr uint32_t VYX_DRV_PROFILE_DELETE = 1649;
inline constexpr uint32_t VYX_DRV_PROFILE_IMPORT = 1650;
inline constexpr uint32_t VYX_DRV_ENDORSER_DATA_START = 1651;
inline constexpr uint32_t VYX_DRV_ENDORSER_DATA_READY = 1652;
inline constexpr uint32_t VYX_DRV_SET_PRIVATE = 30292;
inline constexpr uint32_t VYX_DRV_RAW_COMMAND = 32760;

// Answers of VYX_DRV_STACK (stored where lParam2 points).
inline constexpr int32_t VYX_DRV_STACKNOPAGE = 1;
inline constexpr int32_t VYX_DRV_STACKPAGE = 2;

// Tag access. lParam1 carries the tag number in its low 16 bits and an index
// (reads and sets) or an element count (array sets) in its high 16 bits.
inline constexpr uint32_t VYX_TAG_DECLARE = 768;
inline constexpr uint32_t VYX_TAG_DECLARE_START = 769;
inline constexpr uint32_t VYX_TAG_GET_LONG = 784;
inline constexpr uint32_t VYX_TAG_GET_RATIONAL = 785;
inline constexpr uint32_t VYX_TAG_GET_ASCII = 786;
inline constexpr uint32_t VYX_TAG_GET_LENGTH = 788;
inline constexpr uint32_t VYX_TAG_GET_TWAIN_INFO = 789;
inline constexpr uint32_t VYX_TAG_GET_UNICODE = 790;
inline constexpr uint32_t VYX_TAG_SET_ASCII = 800;
inline constexpr uint32_t VYX_TAG_SET_LONG = 801;
inline constexpr uint32_t VYX_TAG_SET_RATIONAL = 802;
inline constexpr uint32_t VYX_TAG_SET_LENGTH = 803;
inline constexpr uint32_t VYX_TAG_GET_LONG_DEF = 816;
inline constexpr uint32_t VYX_TAG_GET_RATIONAL_DEF = 817;
inline constexpr uint32_t VYX_TAG_GET_ASCII_DEF = 818;
inline constexpr uint32_t VYX_TAG_GET_LENGTH_DEF = 819;
inline constexpr uint32_t VYX_TAG_SET_DEFAULT = 832;
inline constexpr uint32_t VYX_TAG_GET_FLAGS = 833;
inline constexpr uint32_t VYX_TAG_GET_TYPE = 834;
inline constexpr uint32_t VYX_TAG_SAVE_VALUE = 835;
inline constexpr uint32_t VYX_TAG_FLUSH_VALUE = 836;
inline constexpr uint32_t VYX_TAG_RESTORE_VALUE = 837;
inline constexpr uint32_t VYX_TAG_SAVE_FILE = 838;
inline constexpr uint32_t VYX_TAG_RESTORE_FILE = 839;
inline constexpr uint32_t VYX_TAG_SAVE_FILEEX = 840;
inline constexpr uint32_t VYX_TAG_RESTORE_FILEEX = 841;
inline constexpr uint32_t VYX_TAG_SET_AFFECT_COUNT = 864;
inline constexpr uint32_t VYX_TAG_SET_AFFECT = 865;
inline constexpr uint32_t VYX_TAG_GET_AFFECT_COUNT = 866;
inline constexpr uint32_t VYX_TAG_GET_AFFECT = 867;
inline constexpr uint32_t VYX_TAG_SET_LONG_ARRAY = 880;
inline constexpr uint32_t VYX_TAG_SET_SHORT_ARRAY = 881;
inline constexpr uint32_t VYX_TAG_SET_BYTE_ARRAY = 882;
inline constexpr uint32_t VYX_TAG_GET_ARRAY = 896;

// Choice access. lParam1: tag in the low 16 bits, position in the high 16
// bits (0xFFFF the first choice, 0xFFFE the last, 0xFFFD the step of a range).
inline constexpr uint32_t VYX_CHOICE_DECLARE = 1024;
inline constexpr uint32_t VYX_CHOICE_BIND = 1025;
inline constexpr uint32_t VYX_CHOICE_DECLARE_START = 1026;
inline constexpr uint32_t VYX_CHOICE_GET_COUNT = 1040;
inline constexpr uint32_t VYX_CHOICE_GET_LONG = 1041;
inline constexpr uint32_t VYX_CHOICE_GET_RATIONAL = 1042;
inline constexpr uint32_t VYX_CHOICE_GET_ASCII = 1043;
inline constexpr uint32_t VYX_CHOICE_GET_ASCII_LEN = 1044;
inline constexpr uint32_t VYX_CHOICE_GET_FLAGS = 1045;
inline constexpr uint32_t VYX_CHOICE_SET_LONG = 1056;
inline constexpr uint32_t VYX_CHOICE_SET_RATIONAL = 1057;
inline constexpr uint32_t VYX_CHOICE_SET_ASCII = 1058;
inline constexpr uint32_t VYX_CHOICE_SET_NEXT = 1059;
inline constexpr uint32_t VYX_CHOICE_MODIFY_LONG = 1060;
inline constexpr uint32_t VYX_CHOICE_MODIFY_RATIONAL = 1061;
inline constexpr uint32_t VYX_CHOICE_MODIFY_ASCII = 1062;

inline constexpr uint16_t VYX_CHOICE_FIRST = 0xFFFF;
inline constexpr uint16_t VYX_CHOICE_LAST = 0xFFFE;
inline constexpr uint16_t VYX_CHOICE_STEP = 0xFFFD;

// ---------------------------------------------------------------------------
// Error codes: negative 16-bit numbers held in 32 bits.
inline constexpr int32_t VYX_ERR_LIBRARY = -4400;
inline constexpr int32_t VYX_ERR_NOPAGE = -4401;
inline constexpr int32_t VYX_ERR_NOEXTENDED = -4403;
inline constexpr int32_t VYX_ERR_TIMEOUT = -4410;
inline constexpr int32_t VYX_ERR_EOF = -4415;
inline constexpr int32_t VYX_ERR_SOFTWARE = -4433;
inline constexpr int32_t VYX_ERR_BADFORMAT = -4453;
inline constexpr int32_t VYX_ERR_UNSUPPORTED = -4456;
inline constexpr int32_t VYX_ERR_NOBLOCK = -4458;
inline constexpr int32_t VYX_ERR_BATCHSEP = -4464;
inline constexpr int32_t VYX_ERR_NOMEMORY = -4500;
inline constexpr int32_t VYX_ERR_PARAM = -4501;
inline constexpr int32_t VYX_ERR_BADTAG = -4502;
inline constexpr int32_t VYX_ERR_WRITE = -4505;
inline constexpr int32_t VYX_ERR_CLOSE = -4507;
inline constexpr int32_t VYX_ERR_CREATE = -4508;
inline constexpr int32_t VYX_ERR_DISKFULL = -4509;
inline constexpr int32_t VYX_ERR_BADHANDLE = -4510;
inline constexpr int32_t VYX_ERR_NOHANDLES = -4511;
inline constexpr int32_t VYX_ERR_NOWRITE = -4512;
inline constexpr int32_t VYX_ERR_ACCESS = -4513;
inline constexpr int32_t VYX_ERR_NOTFOUND = -4514;
inline constexpr int32_t VYX_ERR_OPEN = -4515;
inline constexpr int32_t VYX_ERR_SEEK = -4517;
inline constexpr int32_t VYX_ERR_NOFUNCTION = -4518;
inline constexpr int32_t VYX_ERR_ENDZONE = -4522;
inline constexpr int32_t VYX_ERR_SYSTEM = -4523;
inline constexpr int32_t VYX_ERR_DELETE = -4524;
inline constexpr int32_t VYX_ERR_CANCEL = -4526;
inline constexpr int32_t VYX_ERR_NODEVICE = -4536;
inline constexpr int32_t VYX_ERR_LOCKED = -4542;
inline constexpr int32_t VYX_ERR_SHARING = -4543;
inline constexpr int32_t VYX_ERR_READ = -4546;
inline constexpr int32_t VYX_ERR_TAGLIBVERSION = -4594;
inline constexpr int32_t VYX_ERR_PAGERANGE = -4607;
inline constexpr int32_t VYX_ERR_NOSTRIPS = -4617;
inline constexpr int32_t VYX_ERR_RECV = -4639;
inline constexpr int32_t VYX_ERR_HANDSHAKE = -4640;
inline constexpr int32_t VYX_ERR_BADNETSETUP = -4646;
inline constexpr int32_t VYX_ERR_SHAREFAILED = -4648;
inline constexpr int32_t VYX_ERR_COMMANDFAILED = -4769;
inline constexpr int32_t VYX_ERR_NOIMAGE = -4802;

// ---------------------------------------------------------------------------
// Composed errors. A plain code has all ones in its high 16 bits (-4500 is
// 0xFFFFEE6C). A composed code carries the plain number in its high 16 bits
// and the module's error base in its low 16 bits (-4500 with base 7 is
// 0xEE6C0007). Whoever reads a result accepts both forms.
//
// 0xFF800000 | base is not an error but a request to the runtime's error-text
// operation for the version text (string 128) of the module with that base.
inline constexpr uint32_t VYX_MODULE_TEXT_REQUEST = 0xFF800000u;

// True for a negative result in the plain form.
inline constexpr bool VyxIsPlainError(int32_t result) {
  return result < 0 && (static_cast<uint32_t>(result) >> 16) == 0xFFFF;
}
// True for a negative result in the composed form.
inline constexpr bool VyxIsComposedError(int32_t result) {
  return result < 0 && (static_cast<uint32_t>(result) >> 16) != 0xFFFF;
}
// code << 16 | base for a plain code; a composed code or a result that is not
// an error is answered unchanged.
inline constexpr int32_t VyxComposeError(int32_t code, uint16_t base) {
  return VyxIsPlainError(code)
             ? static_cast<int32_t>((static_cast<uint32_t>(code) << 16) | base)
             : code;
}
// The plain code of a result: a composed code gives its high 16 bits
// sign-extended; a plain code and a non-negative result are answered as they are.
inline constexpr int32_t VyxPlainError(int32_t result) {
  return VyxIsComposedError(result) ? static_cast<int32_t>(static_cast<int16_t>(static_cast<uint32_t>(result) >> 16))
                                    : result;
}
// The error base of a composed code, 0 for anything else.
inline constexpr uint16_t VyxErrorBase(int32_t result) {
  return VyxIsComposedError(result) ? static_cast<uint16_t>(static_cast<uint32_t>(result) & 0xFFFF) : 0;
}
// True for 0xFF800000 | base, the version-text request of a module.
inline constexpr bool VyxIsModuleTextRequest(int32_t code) {
  return (static_cast<uint32_t>(code) & 0xFFFF0000u) == VYX_MODULE_TEXT_REQUEST;
}
inline constexpr int32_t VyxModuleTextRequest(uint16_t base) {
  return static_cast<int32_t>(VYX_MODULE_TEXT_REQUEST | base);
}

// String numbers of a module's string table.
inline constexpr uint32_t VYX_STRING_VERSION = 128;
inline constexpr uint32_t VYX_STRING_DESCRIPTION = 129;
inline constexpr uint32_t VYX_STRING_NOTICE = 130;
