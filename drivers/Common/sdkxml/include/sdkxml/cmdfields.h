// What the task writer reads of a command structure's fields, and the
// references a field can hold.
//
// A field of letter "c", "l" or "s" references a child command, an "xml_"
// field a text. Neither address fits the field's 16 or 32 packed bits, so
// the reference lives in the field record's pointer-sized `initial`, and
// the packed bytes hold a mark: 1 while a reference is held, 0 for none
// (NotSetValue until the field is set). Nothing with an address in it
// leaves the process: tasks go out as text.
#pragma once

#include <cstdint>

#include "sdklib/command.h"

// A field holding NotSetValue is not set and never written.
inline constexpr uint32_t NotSetValue = 14263;
// A keyword field holding EmptyElementValue is written as an element
// without text.
inline constexpr uint32_t EmptyElementValue = 14264;

// The field's type with bits 8 to 15 cleared.
uint32_t CMDGetType(const CMDField& field);
// The numeric value: bytes, words, three bytes and double words as packed
// (big-endian), bits through their mask; 0 for other types.
uint32_t CMDGetValue(const CMDField& field);
// A byte-array field's text (its packed bytes), null for other fields.
const char* CMDGetArrayText(const CMDField& field);

void CMDSetChild(CMDField& field, CMD* child);
// The referenced command; null while the field holds 0 or is not set.
CMD* CMDGetChild(const CMDField& field);
void CMDSetText(CMDField& field, const char* text);
const char* CMDGetText(const CMDField& field);
