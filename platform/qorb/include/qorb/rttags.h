// The tag library `rttags`: tag sets and items for the file-format libraries
// and the applications, and the file-format manager that loads the format
// libraries and drives documents and pages through them. Every operation is
// exported as Vyxt<name> and published by ordinal (rttags.def); two more are
// exported by name only: "VyxtTagUnicodeGetCount" (also ordinal 130) and
// "GetFormatNameProcExW".
//
// Items. An item is one tag: number (any non-negative 32-bit number), TIFF field type (1 BYTE, 2 ASCII, 3
// SHORT, 4 LONG, 5 RATIONAL, 6 SBYTE, 7 UNDEFINED, 8 SSHORT, 9 SLONG, 10
// SRATIONAL, 11 FLOAT, 12 DOUBLE), element count, data and flags. A text
// item (type 2) counts bytes with its terminator. A wide text (flag
// VYXT_WIDE, written by TagUnicodeSet) answers ItemCount with the bytes of
// its UTF-8 form with terminator, TagUnicodeGetCount with its characters
// without terminator; a read as type 2 gives the UTF-8 form, a read as type 7
// gives the UTF-16 characters. Typed reads (12) convert between the integer
// types, between the two rational types, and from any number to FLOAT and
// DOUBLE; a rational element is two 32-bit numbers; type 7 reads the stored
// bytes as they are. A read beyond the element count answers VYX_ERR_PARAM; a
// write beyond it grows the item (the elements between are zero).
// ItemGetLong reads element 0 as a 32-bit number (an empty item: VYX_ERR_PARAM);
// ItemSetLong makes the item hold that one value. Keep (4) copies the
// item's type, count, data and address; Restore (5) puts the copy back and
// drops it; Drop (6) drops it; Restore and Drop without a copy answer
// VYX_ERR_PARAM.
//
// Tag sets keep their items in the order they were added. Adding an item
// whose tag the set holds already replaces (and destroys) the old item; an
// item belongs to one set at a time. Removing (22) destroys the item. Freeing
// a set destroys its items. An item or set that is not live answers
// VYX_ERR_PARAM (or null).
//
// Format manager. A format list (25) is filled (27) with the format
// libraries found by a pattern: "*" is every library "fmt*" of the modules
// folder, "<folder>\<pattern>" the libraries of that folder whose base names
// match the pattern (case-insensitive). A library is loaded, set up through
// VyxIFSetupEx (else VyxIFSetup) and asked for its format descriptors through
// GetFormatCount and GetFormatName, which call back 78 and 79. A library
// without either set-up entry is unloaded and skipped. Lists, documents and
// pages are 32-bit handles of this library (never 0).
//
// Kind queries (71, 72) on the library of the query block: 101 save file
// types and 104 open file types (text: description, NUL, pattern, NUL; value:
// the entry's open-mode value), 102 the image kinds of the entry whose
// open-mode value is the query's format (text: name; value: kind code), 103
// the compressions of that kind (query colour) (text: name; value: code), 105
// runs the entry's kind callback with the query's kind and compression
// (text, when given: the VyxTagList it filled; value: its count of pairs),
// 106 the entry's capabilities (value: option bits; bit 0 multi-page files).
// The names of 102 and 103 come from the format libraries and are cut to
// VYXT_KIND_NAME_MAX bytes with their terminator, the least a caller's text
// buffer holds.
// 107 to 109: see VYXT_KIND_BITS below.
// The list operations 82 to 89 have no effect in this runtime: they answer 0
// for a live list and VYX_ERR_BADHANDLE otherwise.
//
// Documents (32) are created on a list with the document tags of its first
// library; DocOpen picks the library whose format entry has the open-mode
// value of the document's tag 2311 (0x30000 and others alike); when no
// library offers it, the libraries are tried in order. Page numbers count from 1.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qorb/vyx.h"
#include "qorb/vyxif.h"
#include "win32/types.h"

// Item flags.
inline constexpr uint32_t VYXT_WRITTEN = 0x01;
inline constexpr uint32_t VYXT_CHANGED = 0x04;
inline constexpr uint32_t VYXT_INFILE = 0x08;
inline constexpr uint32_t VYXT_WIDE = 0x10;

// TIFF field types.
inline constexpr int32_t VYXT_BYTE = 1;
inline constexpr int32_t VYXT_ASCII = 2;
inline constexpr int32_t VYXT_SHORT = 3;
inline constexpr int32_t VYXT_LONG = 4;
inline constexpr int32_t VYXT_RATIONAL = 5;
inline constexpr int32_t VYXT_SBYTE = 6;
inline constexpr int32_t VYXT_UNDEFINED = 7;
inline constexpr int32_t VYXT_SSHORT = 8;
inline constexpr int32_t VYXT_SLONG = 9;
inline constexpr int32_t VYXT_SRATIONAL = 10;
inline constexpr int32_t VYXT_FLOAT = 11;
inline constexpr int32_t VYXT_DOUBLE = 12;

// Kinds of the kind queries.
inline constexpr int32_t VYXT_KIND_SAVE = 101;
inline constexpr int32_t VYXT_KIND_COLOUR = 102;
inline constexpr int32_t VYXT_KIND_COMPRESSION = 103;
inline constexpr int32_t VYXT_KIND_OPEN = 104;
inline constexpr int32_t VYXT_KIND_APPLY = 105;
inline constexpr int32_t VYXT_KIND_CAPS = 106;
// Kinds the file packaging filter asks for (ours): 109 one entry, the bits
// per sample of the query's colour (its kind code's high byte + 1; text: the
// number) when the query's format entry offers that kind; 107 and 108 no
// entries.
inline constexpr int32_t VYXT_KIND_OPTION_BYTE = 107;
inline constexpr int32_t VYXT_KIND_OPTION_BITS = 108;
inline constexpr int32_t VYXT_KIND_BITS = 109;
inline constexpr int32_t VYXT_KIND_NAME_MAX = 64;

// The query block of the kind queries.
struct VyxtQuery {
  int32_t list;        // the format list
  uint8_t optionB;
  uint8_t optionA;
  uint8_t optionC;     // low two bits
  uint8_t reserved;
  int32_t library;     // index of the library in the list, from 0
  int32_t format;      // open-mode value of the chosen format entry
  int32_t colour;      // kind code
  int32_t compression; // compression code
};

#define VYXT_OP(ord, name, ret, params, args) VYX_EXPORT ret Vyxt##name params;
#include "qorb/rttags.def"
#undef VYXT_OP

// Wide format names: as 79, the entry text written as UTF-16.
VYX_EXPORT int32_t GetFormatNameProcExW(intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, int32_t entries,
                                        const VyxFormatDescriptor* descriptor, VyxKindCallback callback, int32_t wide);
