// The naming context: a tag set of the tag library holding every setting
// and result of the engine; the schema key table and its INI section.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine.h"
#include "qorb/vyx.h"
#include "runtime.h"
#include "win32/profile.h"

namespace filenamer {

// One row for each text tag of a schema. The flags sort them into three groups: seven that
// VyxNameLoad demands, NameSchema and NameFileRoot, which are saved without being demanded, and
// three results that stay out of the INI file. The schema dialog walks the same rows for its
// backup, so a new row also needs tag + 30 to be free.
const SchemaKey kSchemaKeys[12] = {
    {"NamePrefix", true, true, NamePrefix},
    {"NameSuffix", true, true, NameSuffix},
    {"NameTempSuffix", true, true, NameTempSuffix},
    {"NamePatternFront", true, true, NamePatternFront},
    {"NamePatternBack", true, true, NamePatternBack},
    {"NameVariableFront", true, true, NameVariableFront},
    {"NameVariableBack", true, true, NameVariableBack},
    {"NameSchema", false, true, NameSchema},
    {"NameFileRoot", false, true, NameFileRoot},
    {"DirName", false, false, DirName},
    {"FileName", false, false, FileName},
    {"TempName", false, false, TempName},
};

// Decides for readNumber and writeNumber whether a value goes through the address accessors or the
// 32-bit ones. A new tag that holds a pointer has to be listed here, or a 64-bit build would keep
// only its low half.
bool isAddressTag(int32_t tag) {
  switch (tag) {
    case NameVarCallback:
    case NameVarUser:
    case NameListCallback:
    case NameListUser:
    case NameInsertCallback:
    case NameInsertUser:
    case NameWriteCallback:
    case NameReadCallback:
    case NameProfileUser:
      return true;
    default:
      return false;
  }
}

namespace {

// Find-or-create: the tag's item, created with the given type and added to
// the set when absent. `created` tells the caller to destroy it when setting
// its value fails.
int32_t findOrCreate(const Runtime* rt, VYXNAMECTX ctx, int32_t tag, int32_t type, VyxtItem*& item,
                     bool& created) {
  // Stays false until the item is in the set, so a caller does not try to remove an item that was
  // there before.
  created = false;
  item = rt->setFind(ctx, tag);
  if (item) return 0;
  item = rt->itemCreate(tag, type, 0);
  if (!item) return VYX_ERR_NOMEMORY;
  const int32_t r = rt->setAdd(ctx, item);
  if (r < 0) {
    // The set did not take the item, so it still belongs to this function and is destroyed here.
    // After a successful add the set owns it.
    rt->itemDestroy(item);
    return r;
  }
  created = true;
  return 0;
}

// Removes an item this call created after setting its value failed; the
// set owns it by then, and removing it destroys it.
void dropCreated(const Runtime* rt, VYXNAMECTX ctx, int32_t tag) { rt->setRemove(ctx, tag); }

}  // namespace

// Copies a text tag into out, shortened to fit a buffer of size bytes with its terminator:
// "report" read with size 4 gives "rep". An existing item with no characters is an empty text and
// a success, while a missing item is VYX_ERR_BADTAG. On an error out is empty.
int32_t readText(VYXNAMECTX ctx, int32_t tag, int32_t size, std::string& out) {
  out.clear();
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_LIBRARY;
  if (!ctx) return VYX_ERR_BADTAG;
  VyxtItem* item = rt->setFind(ctx, tag);
  if (!item) return VYX_ERR_BADTAG;
  const int32_t count = rt->itemCount(item);
  if (count < 0) return count;
  if (count == 0) return 0;
  // The extra zero byte keeps the data terminated even when the stored characters have no
  // terminator of their own.
  std::vector<char> data(static_cast<size_t>(count) + 1, '\0');
  const int32_t r = rt->itemRead(item, 0, VYXT_ASCII, count, data.data());
  if (r < 0) return r;
  // The stored count includes the terminator that writeText adds, so the length is measured up to
  // the first zero byte instead of being taken from the count.
  const size_t length = strnlen(data.data(), static_cast<size_t>(count));
  out.assign(data.data(), std::min(length, static_cast<size_t>(size > 0 ? size - 1 : 0)));
  return 0;
}

// For callers to whom a missing tag and an empty text mean the same. The error code is lost here.
std::string textOrEmpty(VYXNAMECTX ctx, int32_t tag, int32_t size) {
  std::string text;
  if (readText(ctx, tag, size, text) < 0) text.clear();
  return text;
}

// Stores the text with its terminator, so "abc" has a count of 4 and an empty text a count of 1.
// If the value cannot be set, a tag created by this call is removed again, so that no tag without
// a value stays behind.
int32_t writeText(VYXNAMECTX ctx, int32_t tag, const std::string& text) {
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_LIBRARY;
  if (!ctx) return VYX_ERR_BADTAG;
  VyxtItem* item = nullptr;
  bool created = false;
  int32_t r = findOrCreate(rt, ctx, tag, VYXT_ASCII, item, created);
  if (r < 0) return r;
  const int32_t count = static_cast<int32_t>(text.size()) + 1;
  // The count comes first because the write that follows covers the whole new length.
  r = rt->itemSetCount(item, count);
  if (r >= 0) r = rt->itemWrite(item, 0, VYXT_ASCII, count, text.c_str());
  if (r < 0 && created) dropCreated(rt, ctx, tag);
  return r < 0 ? r : 0;
}

int32_t readNumber(VYXNAMECTX ctx, int32_t tag, intptr_t& value) {
  // Zeroed before the checks, because several callers ignore the error of a user-value tag and
  // pass on what they got.
  value = 0;
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_LIBRARY;
  if (!ctx) return VYX_ERR_BADTAG;
  VyxtItem* item = rt->setFind(ctx, tag);
  if (!item) return VYX_ERR_BADTAG;
  if (isAddressTag(tag)) return rt->itemGetAddress(item, &value);
  int32_t v = 0;
  const int32_t r = rt->itemGetLong(item, &v);
  if (r < 0) return r;
  value = v;
  return 0;
}

// Creates the tag when it is absent. The item type is VYXT_LONG for address tags too; the accessor
// chosen below makes the difference. For other tags the cast keeps the low 32 bits.
int32_t writeNumber(VYXNAMECTX ctx, int32_t tag, intptr_t value) {
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_LIBRARY;
  if (!ctx) return VYX_ERR_BADTAG;
  VyxtItem* item = nullptr;
  bool created = false;
  int32_t r = findOrCreate(rt, ctx, tag, VYXT_LONG, item, created);
  if (r < 0) return r;
  r = isAddressTag(tag) ? rt->itemSetAddress(item, value) : rt->itemSetLong(item, static_cast<int32_t>(value));
  if (r < 0 && created) dropCreated(rt, ctx, tag);
  return r < 0 ? r : 0;
}

// A context without the tag counts as one with 8.3 names. VyxNameInit sets the tag to 1, so a new
// context has long names.
bool longNames(VYXNAMECTX ctx) {
  intptr_t value = 0;
  return readNumber(ctx, NameLongNames, value) >= 0 && value != 0;
}

}  // namespace filenamer

using namespace filenamer;

// Makes the set and gives it its twelve empty texts and three numbers. The other callback tags and
// NameSchemaKind are not created, and their readers take VYX_ERR_BADTAG as "not installed" or as
// kind 0. When a later write fails, the set stays in *ctx for the caller to release with
// VyxNameDone.
VYX_EXPORT int32_t VyxNameInit(VYXNAMECTX* ctx) {
  if (!ctx) return VYX_ERR_PARAM;
  *ctx = nullptr;
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_LIBRARY;
  VyxtTagSet* set = nullptr;
  int32_t r = rt->setCreate(&set);
  if (r < 0) return r;
  if (!set) return VYX_ERR_NOMEMORY;
  *ctx = set;
  static const int32_t texts[] = {NamePrefix,        NameSuffix,       NameTempSuffix, NamePatternFront,
                                  NamePatternBack,   NameVariableFront, NameVariableBack, NameSchema,
                                  NameFileRoot,      DirName,          FileName,       TempName};
  for (int32_t tag : texts)
    if ((r = writeText(set, tag, "")) < 0) return r;
  if ((r = writeNumber(set, NameVarCallback, 0)) < 0) return r;
  if ((r = writeNumber(set, NameVarUser, 0)) < 0) return r;
  if ((r = writeNumber(set, NameLongNames, 1)) < 0) return r;
  return 0;
}

VYX_EXPORT int32_t VyxNameDone(VYXNAMECTX ctx) {
  const Runtime* rt = runtime();
  if (!rt) return VYX_ERR_LIBRARY;
  return rt->setFree(ctx);
}

VYX_EXPORT int32_t VyxNameSetAsciiTag(VYXNAMECTX ctx, int32_t tag, const char* text) {
  return writeText(ctx, tag, text ? text : "");
}

// Cuts a longer text to size - 1 characters and still answers 0, so a caller cannot tell from the
// answer that the text was shortened.
VYX_EXPORT int32_t VyxNameGetAsciiTag(VYXNAMECTX ctx, int32_t tag, int32_t size, char* buffer) {
  if (!buffer || size <= 0) return VYX_ERR_PARAM;
  // Leaves an empty string for callers that go on after an error.
  buffer[0] = '\0';
  std::string text;
  const int32_t r = readText(ctx, tag, size, text);
  if (r < 0) return r;
  // readText was given the same size and holds the text to size - 1 characters, so the copy with
  // its terminator fits.
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return 0;
}

VYX_EXPORT int32_t VyxNameSetLongTag(VYXNAMECTX ctx, int32_t tag, intptr_t value) {
  return writeNumber(ctx, tag, value);
}

VYX_EXPORT int32_t VyxNameGetLongTag(VYXNAMECTX ctx, int32_t tag, intptr_t* value) {
  if (!value) return VYX_ERR_PARAM;
  return readNumber(ctx, tag, *value);
}

// Writes the persisted rows one by one and stops at the first failure, with the keys before it
// already written. A tag missing from the context is stored as an empty text.
VYX_EXPORT int32_t VyxNameSave(VYXNAMECTX ctx, const char* iniFile, const char* section) {
  for (const SchemaKey& row : kSchemaKeys) {
    if (!row.persisted) continue;
    const std::string text = textOrEmpty(ctx, row.tag);
    if (!WritePrivateProfileStringA(section, row.key, text.c_str(), iniFile)) return VYX_ERR_NAMEINIWRITE;
  }
  return 0;
}

// Reads the persisted rows straight into the context. A missing required key ends the load, and
// the rows before it have then already replaced their tags. A section whose required keys are all
// present but empty is also answered with VYX_ERR_NAMEINIKEY.
VYX_EXPORT int32_t VyxNameLoad(VYXNAMECTX ctx, const char* iniFile, const char* section) {
  // Passed as the default, so that a missing key can be told from a key whose value is empty.
  static const char kNotFound[] = "*not found*";
  bool anyRequired = false;
  for (const SchemaKey& row : kSchemaKeys) {
    if (!row.persisted) continue;
    char value[kTextSize] = {};
    GetPrivateProfileStringA(section, row.key, kNotFound, value, sizeof value, iniFile);
    if (row.required && std::strcmp(value, kNotFound) == 0) return VYX_ERR_NAMEINIKEY;
    if (row.required && value[0]) anyRequired = true;
    const int32_t r = writeText(ctx, row.tag, value);
    if (r < 0) return r;
  }
  return anyRequired ? 0 : VYX_ERR_NAMEINIKEY;
}

VYX_EXPORT int32_t VyxNameValidateNameTag(VYXNAMECTX ctx, int32_t tag) {
  if (!ctx) return VYX_ERR_BADTAG;
  std::string text;
  const int32_t r = readText(ctx, tag, kTextSize, text);
  if (r < 0) return r;
  return VyxNameValidateNameEx(ctx, text.c_str());
}
