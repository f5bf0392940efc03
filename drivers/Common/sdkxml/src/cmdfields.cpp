// Field values and references of command structures.
#include "sdkxml/cmdfields.h"

namespace {

// Reads and writes command fields through their type code, which picks the width for the numeric
// accessors. A text or child pointer lives in the field's initial member, while the field's number
// acts as a mark: 1 for a pointer, 0 for null. The setters store both parts, and the getters
// return the pointer only when the mark is neither 0 nor NotSetValue.
void SetNumber(CMDField& field, uint32_t value) {
  switch (CMDGetType(field)) {
    case CMD_BYTE: field.SetByte(value); break;
    case CMD_WORD: field.SetWord(value); break;
    case CMD_3BYTE: field.Set3Byte(value); break;
    case CMD_DWORD: field.SetDword(value); break;
    default: break;
  }
}

}  // namespace

// Bits 8 to 15 are dropped before comparing, so 0x0203 and 0x0003 count as the same type.
uint32_t CMDGetType(const CMDField& field) { return static_cast<uint32_t>(field.type) & ~0xFF00u; }

uint32_t CMDGetValue(const CMDField& field) {
  switch (CMDGetType(field)) {
    case CMD_BYTE: return field.GetByte();
    case CMD_WORD: return field.GetWord();
    case CMD_3BYTE: return field.Get3Byte();
    case CMD_DWORD: return field.GetDword();
    case CMD_BIT: return field.GetBit();
    default: return 0;
  }
}

const char* CMDGetArrayText(const CMDField& field) {
  const uint32_t type = CMDGetType(field);
  if ((type != CMD_ARRAY && type != CMD_ARRAY2) || !field.place) return nullptr;
  return reinterpret_cast<const char*>(field.place);
}

void CMDSetChild(CMDField& field, CMD* child) {
  field.initial = reinterpret_cast<intptr_t>(child);
  SetNumber(field, child ? 1 : 0);
}

CMD* CMDGetChild(const CMDField& field) {
  const uint32_t mark = CMDGetValue(field);
  if (mark == 0 || mark == NotSetValue) return nullptr;
  return reinterpret_cast<CMD*>(field.initial);
}

void CMDSetText(CMDField& field, const char* text) {
  field.initial = reinterpret_cast<intptr_t>(text);
  SetNumber(field, text ? 1 : 0);
}

const char* CMDGetText(const CMDField& field) {
  const uint32_t mark = CMDGetValue(field);
  if (mark == 0 || mark == NotSetValue) return nullptr;
  return reinterpret_cast<const char*>(field.initial);
}
