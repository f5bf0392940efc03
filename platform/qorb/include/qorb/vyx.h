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
// Sub-codes of VYX_DRV_CORE_MSG (lParam1) with which the device-selection
// driver hands its connection over to the main driver; lParam2 carries the
// value (a text, the sender's device object, or a flag).
inline constexpr intptr_t CORE_MSG_DEVICE = 2;         // the sender's device object (the start-driver key)
inline constexpr intptr_t CORE_MSG_DEVICEXML = 3;      // the host connection description (XML text)
inline constexpr intptr_t CORE_MSG_SECTION = 4;        // the sender's settings section name
inline constexpr intptr_t CORE_MSG_SECTION2 = 5;       // a second section name
inline constexpr intptr_t CORE_MSG_CITRIX = 6;         // non-zero: connect through the remote session
inline constexpr intptr_t CORE_MSG_CONNECTION = 7;     // the model key of the scanner library folder
inline constexpr intptr_t CORE_MSG_NETWORKCLIENT = 8;  // non-zero: the sender is a network client
// Sub-codes with which the main driver tells its filter-configuration
// module about its property sheet (lParam2: 272 opened, 1 accepted, 2
// cancelled) and about a reset of all its tags.
inline constexpr intptr_t CORE_MSG_SHEETSTART = 273;
inline constexpr intptr_t CORE_MSG_SETDEFAULT = 832;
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

// The record of VYX_DRV_RAW_COMMAND (lParam2): one SCSI command block with
// its data, shared with the application as fixed little-endian bytes without
// pointers. The data follows the header, dataLength bytes long.
#pragma pack(push, 1)
struct VyxRawCommandStruct {
  int16_t cdbLength;    // 0: 6 selects a 6-byte block, any other value a 10-byte one
  uint8_t cdb[10];      // 2
  int16_t direction;    // 12: 0 no data, 1 data out (write), other values data in (read)
  int16_t senseLength;  // 14: sense bytes wanted back
  uint8_t sense[36];    // 16: filled only when the command fails
  int16_t dataLength;   // 52
  uint8_t data[1];      // 54: the first of dataLength bytes
};
#pragma pack(pop)
static_assert(offsetof(VyxRawCommandStruct, cdb) == 2);
static_assert(offsetof(VyxRawCommandStruct, direction) == 12);
static_assert(offsetof(VyxRawCommandStruct, senseLength) == 14);
static_assert(offsetof(VyxRawCommandStruct, sense) == 16);
static_assert(offsetof(VyxRawCommandStruct, dataLength) == 52);
static_assert(offsetof(VyxRawCommandStruct, data) == 54);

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
inline constexpr uint32_t VYX_TAG_GET_UNICODE_LENGTH = 791;
inline constexpr uint32_t VYX_TAG_SET_ASCII = 800;
inline constexpr uint32_t VYX_TAG_SET_LONG = 801;
inline constexpr uint32_t VYX_TAG_SET_RATIONAL = 802;
inline constexpr uint32_t VYX_TAG_SET_LENGTH = 803;
inline constexpr uint32_t VYX_TAG_SET_UNICODE = 804;
inline constexpr uint32_t VYX_TAG_GET_LONG_DEF = 816;
inline constexpr uint32_t VYX_TAG_GET_RATIONAL_DEF = 817;
inline constexpr uint32_t VYX_TAG_GET_ASCII_DEF = 818;
inline constexpr uint32_t VYX_TAG_GET_LENGTH_DEF = 819;
inline constexpr uint32_t VYX_TAG_GET_UNICODE_DEF = 820;
inline constexpr uint32_t VYX_TAG_GET_UNICODE_LENGTH_DEF = 821;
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

// Flag of VYX_TAG_DECLARE: the tag's value is an address (see "Tag and
// choice store" below).
inline constexpr uint32_t VYX_TAG_ADDRESS = 0x40000000u;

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

// Kinds of a declared choice set (high 16 bits of lParam1 of
// VYX_CHOICE_DECLARE) and the flags VYX_CHOICE_GET_FLAGS answers.
inline constexpr uint16_t VYX_CHOICE_KIND_SELECTOR = 1;
inline constexpr uint16_t VYX_CHOICE_KIND_RANGE = 2;
inline constexpr uint16_t VYX_CHOICE_KIND_LIST = 4;  // a list of one value is a single value
inline constexpr uint16_t VYX_CHOICE_KIND_ANY = 8;
inline constexpr uint32_t VYX_CHOICE_FLAG_ANY = 0x80000;
inline constexpr uint32_t VYX_CHOICE_FLAG_LIST = 0x40000;
inline constexpr uint32_t VYX_CHOICE_FLAG_RANGE = 0x20000;
// Value indexes of a range in VYX_CHOICE_SET_LONG.
inline constexpr int16_t VYX_CHOICE_RANGE_MIN = -1;
inline constexpr int16_t VYX_CHOICE_RANGE_MAX = -2;
inline constexpr int16_t VYX_CHOICE_RANGE_STEP = -3;
// lParam1 of the choice value messages (VYX_CHOICE_SET_LONG, _RATIONAL,
// _ASCII, VYX_CHOICE_SET_NEXT): the set number in the high 16 bits (0: the
// set declared last) and the value index in the low 16 bits.
inline intptr_t VyxChoiceIndex(uint16_t set, int16_t index) {
  return VyxTagParam(static_cast<uint16_t>(index), set);
}

// ---------------------------------------------------------------------------
// Tag and choice store
// ---------------------------------------------------------------------------
// Default processing (rtdispatch 23) keeps the tags and choice sets that the
// modules of a chain declare, per level of the chain (driver, stack, page,
// zone) and per module position, and answers the tag and choice messages
// from them. A module sends its declarations and announcements through its
// own sendProc (they reach its own VyxMain first, which passes them on).
//
// Declaring tags (kept for the module that sent them through its own
// sendProc, then passed on like a set; a refused declaration answers
// VYX_ERR_PARAM and goes no further):
//   VYX_TAG_DECLARE_START (0, 0)     forget the module's tags at this level.
//   VYX_TAG_DECLARE (flags, type << 16 | tag)
//       declare an output tag; type 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG,
//       5 RATIONAL, 7 wide text; the flags word is kept and read back with
//       VYX_TAG_GET_FLAGS. The value starts as 0 (0/1, an empty text). A
//       declaration again resets the tag. The default value
//       (VYX_TAG_SET_DEFAULT, the _DEF reads) is what the module announces
//       itself until the first set from elsewhere reaches the tag.
//       Flag VYX_TAG_ADDRESS (0x40000000, ours; the modules' own flags are
//       0, 1 and 17) declares an integer tag whose value is an address (an
//       I/O table, a callback and its value, a handle of this process): its
//       VYX_TAG_SET_LONG keeps the whole pointer-sized lParam2 and its
//       VYX_TAG_GET_LONG (and _DEF) writes a pointer-sized cell (intptr_t);
//       other sets give it their 32-bit values. The flag belongs to the
//       declaration, not to the number: the same number declared without it
//       by another module is a plain 32-bit LONG there. The store never
//       writes values to files; address values never leave the process.
// Affects and choice sets are answered where they arrive (not passed on):
//   VYX_TAG_SET_AFFECT_COUNT (count << 16 | tag, 0)   size the affect list
//   VYX_TAG_SET_AFFECT (index << 16 | tag, affected tag)
//
// Tag sets travel down the chain; each is recorded, at every module it
// passes, in the tags that module declared, and is then passed on:
//   VYX_TAG_SET_LONG (index << 16 | tag, value)       integer types
//   VYX_TAG_SET_RATIONAL (index << 16 | tag, int32_t[2] numerator, denominator)
//   VYX_TAG_SET_ASCII (tag, UTF-8 text); VYX_TAG_SET_UNICODE (tag, UTF-16)
//       (a text sets a number or a rational as its decimal display text)
//   VYX_TAG_SET_LENGTH (tag, element count)
//   VYX_TAG_SET_LONG_ARRAY / _SHORT_ARRAY / _BYTE_ARRAY
//       (count << 16 | tag, int32_t / uint16_t / uint8_t elements)
// A set of another type than the tag's (a LONG or array set of a rational
// or text tag, a RATIONAL set of an integer or text tag, a wide text of a
// number) answers VYX_ERR_TAGTYPE and goes no further; the runtime's text of
// that error then names the tag, the module that declared it and both types
// (ErrorDetail). A text that does not read as the tag's number answers
// VYX_ERR_PARAM. At the driver level a set of a tag that no module declared
// is ignored (it passes on); at the stack, page and zone levels it is kept as
// a tag of the image.
//
// Tags of a driver and of the chain behind it. A driver passes its tag sets
// on to the chain linked behind it, as every module does, except where the
// chain has the same number as a tag of another type (the driver asks it
// with VYX_TAG_GET_TYPE): the set then stays on the driver's side and the
// chain's module keeps its own value, so that a driver setting never fails on
// a module that uses the number for something else (drvcore's rational
// LongestDocument 5845, filepack's LONG 5845). A chain linked after the set
// never sees it. A set that reaches a module directly with the wrong type
// (from the application, or a file's tag forwarded by a source) answers
// VYX_ERR_TAGTYPE as above.
//
// One array message carries at most 65535 elements (the count is the high
// half of lParam1) and an index reaches 65535 at most: a value of more
// elements cannot travel down a chain, and its sender refuses it with
// VYX_ERR_TAGSIZE, naming the tag, instead of sending part of it.
//
// Reads (lParam1 = index << 16 | tag, lParam2 = the result):
//   VYX_TAG_GET_LONG -> int32_t; VYX_TAG_GET_RATIONAL -> int32_t[2];
//   VYX_TAG_GET_ASCII (buffer size << 16 | tag) -> bounded UTF-8 text;
//   VYX_TAG_GET_UNICODE (buffer size in characters << 16 | tag) -> UTF-16;
//   VYX_TAG_GET_LENGTH -> int32_t element count (a text: length + 1);
//   VYX_TAG_GET_UNICODE_LENGTH -> int32_t; the _DEF forms read the default;
//   VYX_TAG_GET_FLAGS -> uint32_t; VYX_TAG_GET_TYPE -> uint16_t;
//   VYX_TAG_GET_ARRAY (count << 16 | tag) -> a pointer-sized cell receives a
//       pointer to the elements in the tag's type (at least count of them),
//       valid until the tag changes or its level ends;
//   VYX_TAG_GET_AFFECT_COUNT -> uint16_t; VYX_TAG_GET_AFFECT -> uint16_t.
//   Tag 0: VYX_TAG_GET_LENGTH gives the number of tags, VYX_TAG_GET_LONG
//   with index i the number of the i-th (each tag once, upstream first).
// A read that a module sends through its own sendProc is answered with the
// value as it leaves that module (from the nearest module at or before it
// that has the tag; for a LONG tag the module rewrote, the value that came
// to its input hook). A read from the application travels down the chain so
// that each module may answer it; at the end the store answers with the
// chain's output value. Errors: VYX_ERR_BADTAG for a tag nobody has,
// VYX_ERR_PARAM for an index past the values or a read of the wrong type.
//
// Save, flush, restore, default (lParam1 = tag, or 0 for every tag): each
// module position applies it to its own tags and passes it on. A value that
// a restore or a reset changed is sent again as a tag set through the
// module's own sendProc first (the module sees it at its VyxMain, and what
// follows records it). Restore and flush without a saved value answer
// VYX_ERR_PARAM (not with tag 0).
//
// Choice sets of a module, numbered from 1 in declaration order:
//   VYX_CHOICE_DECLARE_START (0, 0)  forget the module's sets.
//   VYX_CHOICE_DECLARE (kind << 16, count << 16 | type) -> the set number;
//       it becomes the current set. A range holds three values.
//   VYX_CHOICE_BIND (tag << 16 | set, next set)  (set 0: the current one;
//       next 0: nothing follows)
//   VYX_CHOICE_SET_LONG (VyxChoiceIndex(set, index), value)
//   VYX_CHOICE_SET_RATIONAL (VyxChoiceIndex(set, index), int32_t[2])
//   VYX_CHOICE_SET_ASCII (VyxChoiceIndex(set, index), text) for text lists
//   VYX_CHOICE_SET_NEXT (VyxChoiceIndex(set, index), set)  selectors only
// A set number in the high half lets a module change a value of any of its
// sets later, for example VyxChoiceIndex(20, 4) for index 4 of set 20.
// Which set answers for a tag: the walk starts at set 1 and goes from each
// set to its next set; a selector looks at the current value of its bound
// tag and goes to the set given for the index whose value equals it (else
// to its own next set); the first list, range or any set of the tag on the
// walk answers. A tag the walk does not reach is answered by its first set.
// The nearest module at or before the asking position with such a set
// answers; a tag without a set has one choice, its current value.
//   VYX_CHOICE_GET_COUNT (tag) -> uint16_t; VYX_CHOICE_GET_FLAGS -> uint32_t
//   VYX_CHOICE_GET_LONG / _RATIONAL (position << 16 | tag) -> int32_t / [2]
//   VYX_CHOICE_GET_ASCII -> the text copied whole (size the buffer with
//   VYX_CHOICE_GET_ASCII_LEN -> uint16_t length + 1).
// Positions: VYX_CHOICE_FIRST, VYX_CHOICE_LAST, VYX_CHOICE_STEP (ranges
// only); a position past the last choice answers VYX_ERR_PARAM. A range of
// minimum a, maximum b and step s has (b - a) / s + 1 choices (1201 evenly
// spread ones when s is 0).

// ---------------------------------------------------------------------------
// Error codes: negative 16-bit numbers held in 32 bits.
inline constexpr int32_t VYX_ERR_LIBRARY = -4400;
inline constexpr int32_t VYX_ERR_NOPAGE = -4401;
inline constexpr int32_t VYX_ERR_NOEXTENDED = -4403;
inline constexpr int32_t VYX_ERR_TIMEOUT = -4410;
inline constexpr int32_t VYX_ERR_EOF = -4415;
inline constexpr int32_t VYX_ERR_PAPERJAM = -4426;
inline constexpr int32_t VYX_ERR_COVEROPEN = -4429;
inline constexpr int32_t VYX_ERR_SOFTWARE = -4433;
inline constexpr int32_t VYX_ERR_BADFORMAT = -4453;
inline constexpr int32_t VYX_ERR_UNSUPPORTED = -4456;
inline constexpr int32_t VYX_ERR_NOBLOCK = -4458;
inline constexpr int32_t VYX_ERR_BATCHSEP = -4464;
inline constexpr int32_t VYX_ERR_NOMEMORY = -4500;
inline constexpr int32_t VYX_ERR_PARAM = -4501;
inline constexpr int32_t VYX_ERR_BADTAG = -4502;
// A tag set whose type is not the type its module declared (a rational set
// of a LONG tag); the error's detail names the tag, the module and both types.
inline constexpr int32_t VYX_ERR_TAGTYPE = -4503;
// A tag with more values than one tag message can carry (65535).
inline constexpr int32_t VYX_ERR_TAGSIZE = -4504;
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
inline constexpr int32_t VYX_ERR_OPENDRIVER = -4538;  // a driver instance could not be opened
inline constexpr int32_t VYX_ERR_BUSY = -4539;
inline constexpr int32_t VYX_ERR_LOCKED = -4542;
inline constexpr int32_t VYX_ERR_SHARING = -4543;
inline constexpr int32_t VYX_ERR_READ = -4546;
inline constexpr int32_t VYX_ERR_TAGLIBVERSION = -4594;
inline constexpr int32_t VYX_ERR_PAGERANGE = -4607;
inline constexpr int32_t VYX_ERR_NOSTRIPS = -4617;
// The network stream (TCP sockets and the remote-session channel).
inline constexpr int32_t VYX_ERR_SOCKET = -4632;      // no socket could be made
inline constexpr int32_t VYX_ERR_BIND = -4633;
inline constexpr int32_t VYX_ERR_LISTEN = -4634;
inline constexpr int32_t VYX_ERR_ACCEPT = -4635;
inline constexpr int32_t VYX_ERR_CONNECT = -4636;
inline constexpr int32_t VYX_ERR_NOSOCKET = -4637;    // the stream has no socket handle
inline constexpr int32_t VYX_ERR_SEND = -4638;
inline constexpr int32_t VYX_ERR_RECV = -4639;
inline constexpr int32_t VYX_ERR_HANDSHAKE = -4640;
inline constexpr int32_t VYX_ERR_PEERCLOSED = -4641;  // the peer closed the connection
inline constexpr int32_t VYX_ERR_PROTOCOL = -4642;    // protocol version or header size differs
inline constexpr int32_t VYX_ERR_BADNETSETUP = -4646;
inline constexpr int32_t VYX_ERR_SHAREFAILED = -4648;
inline constexpr int32_t VYX_ERR_RECVTIMEOUT = -4649;  // no data within the time-out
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

// ---------------------------------------------------------------------------
// Completion callback of a module: the function (TAG_DONECALLBACK) and the
// value passed to it (TAG_DONECALLBACKDATA), LONG tags that the module
// declares at the driver level and calls once at its close when the function
// is not 0. Both hold addresses: a module declares them with VYX_TAG_ADDRESS,
// so that the store keeps their whole pointer-sized values, and reads them
// back into pointer-sized cells (a set that reaches the module passes on to
// the store; the module keeps no copy of its own).
inline constexpr uint16_t TAG_DONECALLBACKDATA = 1897;
inline constexpr uint16_t TAG_DONECALLBACK = 1898;
typedef void (*VyxDoneProc)(intptr_t data);

// Page-done callback of the file packaging filter (its tags 4864 and 4865,
// address tags): called before a written page closes with the record of the
// filter's inner module, to which the callback sends tag declarations (they
// go into the page) and tag reads and sets (they go to the filter) as
// entry(value, message, lParam1, lParam2), and with the value of 4865.
typedef int32_t (*VyxPageDoneProc)(const VyxModuleStruct* module, intptr_t data);
