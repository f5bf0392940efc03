// The naming engine's internal helpers, shared by the exports and the
// schema dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filenamer/filenamer.h"

namespace filenamer {

// Text buffers of the engine: the tags are read with 261 bytes, the
// argument lists with 256 and the schema with 1024.
inline constexpr int32_t kTextSize = 261;
inline constexpr int32_t kListSize = 256;
inline constexpr int32_t kSchemaSize = VYX_NAME_SCHEMA_MAX;
// The longest name, pattern side or root, without its terminator.
inline constexpr size_t kNameMax = 260;

// One row of the schema key table: it drives Save, Load and the dialogs'
// backup of the context.
struct SchemaKey {
  const char* key;
  bool required;
  bool persisted;
  int32_t tag;
};
extern const SchemaKey kSchemaKeys[12];

// Tags whose values are addresses (callbacks and the values passed to them).
bool isAddressTag(int32_t tag);

// A text tag read with an explicit buffer size (at most size - 1 bytes are
// kept): 0, VYX_ERR_BADTAG when the tag is absent, or the tag library's
// error.
int32_t readText(VYXNAMECTX ctx, int32_t tag, int32_t size, std::string& out);
// The text of a tag, or "" when it is absent or cannot be read.
std::string textOrEmpty(VYXNAMECTX ctx, int32_t tag, int32_t size = kTextSize);
// Find-or-create a text tag and set it.
int32_t writeText(VYXNAMECTX ctx, int32_t tag, const std::string& text);
// Number tags: 32-bit values, or pointer-sized for the address tags.
int32_t readNumber(VYXNAMECTX ctx, int32_t tag, intptr_t& value);
int32_t writeNumber(VYXNAMECTX ctx, int32_t tag, intptr_t value);
// NameLongNames present, readable and non-zero.
bool longNames(VYXNAMECTX ctx);

// The arguments of a pattern, bound by kind: each "%s" takes the next text,
// every other conversion (and each '*') the next number.
struct NameArgs {
  std::vector<int32_t> numbers;
  std::vector<std::string> texts;
};
// Parses an argument list: 0, VYX_ERR_NAMEEXPR or VYX_ERR_NAMEDIVZERO.
int32_t parseArguments(const std::string& list, const std::string& root, int32_t page, int32_t batch, NameArgs& args);
// Checks the conversions of a name format: 0, or VYX_ERR_NAMEEXPR for a
// conversion that is not one of d i o u x X c s with the flags - + 0 # and
// widths, precisions and sizes, or for more than 8 conversions.
int32_t checkFormat(const std::string& format);
// Prints a checked format with its arguments, at most kNameMax bytes. A
// conversion never reads more arguments than there are: a missing number
// prints as 0, a missing text as the empty text.
std::string printFormat(const std::string& format, const NameArgs& args);

// The simple-schema translation: "front,args;back,args". 0 or
// VYX_ERR_NAMEEXPR when a side grows beyond kNameMax characters.
int32_t translateSimple(const std::string& schema, std::string& out);

// Path rules.
bool validName(const std::string& name, bool longNames, bool extended);
// The parent directory of a path; false when it has none.
bool parentDirectory(const std::string& path, std::string& parent);

}  // namespace filenamer
