// The description of a simulated scanner model: what it offers (choices,
// ranges, supported features, languages, colour dropout, page sizes, its
// set-up dialog database and the contents of its report files).
//
// Kept as text files ("<name>.model"), one per model, built into the library
// and also read from a "models" folder beside it, so that a model can be
// changed without a rebuild. Format: '#' starts a comment; "[section]" lines
// open a section; a model may start from another with "include <name>" in
// its [model] section, and then each line of a later section replaces the
// entry of the same id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pages.h"

namespace scannerlib {

struct EnumSetting {
  std::string id;
  std::vector<std::string> values;  // the first one is the default
};

struct RangeSetting {
  std::string id;
  std::string form;  // "range" (a reportrange), "rangedefault" (a reportrangedefault)
  int64_t min = 0, max = 0, step = 1, def = 0;
};

struct EcdoEntry {
  std::string context, value, text;
};

struct PageSize {
  std::string name;
  int32_t width = 0, height = 0;  // 1/1200 inch
};

struct DialogItem {
  std::string term;
  std::string element;  // "m" or a camera "fb00", "rb00", "fc00", "rc00"
  std::vector<std::string> values;  // one text, or a list ("v" elements) when list
  bool list = false;
};

struct ModelDesc {
  std::string name;  // "T6100"
  std::string serialPrefix;
  bool duplex = true;
  std::vector<EnumSetting> enums;
  std::vector<RangeSetting> ranges;
  std::vector<std::string> supported;  // ids listed under "supported"
  std::vector<std::string> elements;   // bare capability elements (sortmultifeed ...)
  std::vector<std::string> settable;   // ids taken with any value
  std::vector<std::string> windowIds;  // ids that belong to the current window
  std::vector<std::string> languages;  // the first one is the default
  std::vector<EcdoEntry> ecdo;
  std::vector<PageSize> pageSizes;     // the first one is the default page
  std::vector<DialogItem> dialog;
  std::map<std::string, std::string> reports;  // report id -> file contents

  const EnumSetting* findEnum(const std::string& id) const;
  const RangeSetting* findRange(const std::string& id) const;
  bool isSupported(const std::string& id) const;
  bool isSettable(const std::string& id) const;  // enum, range, supported or settable
  bool isWindowId(const std::string& id) const;
  bool hasValue(const std::string& id, const std::string& value) const;
};

// The sheet a model's feeder holds (its first page size, Letter when it
// names none) placed in its paper path (the "sheetwidth" range's maximum),
// or on its flatbed glass.
SheetPlace feederSheet(const ModelDesc& model, bool flatbed = false);
// The width of the model's paper path: the widest sheet the feeder takes.
int32_t pathWidth(const ModelDesc& model);

// The text of a model file: from the folder when it holds one, else the
// built-in copy; nothing when the model is unknown.
std::optional<std::string> modelText(const std::string& folder, const std::string& name);

// Names of the built-in models.
std::vector<std::string> builtInModels();

// Reads a model by name (case-insensitive), following "include" lines.
// Answers false with a reason for an unknown model or a malformed file.
bool loadModel(const std::string& folder, const std::string& name, ModelDesc& out, std::string* error);

// Reads one model text into out (on top of what out holds).
bool parseModelText(const std::string& text, ModelDesc& out, std::string* error,
                    const std::string& folder = {}, int depth = 0);

// Built-in model texts, generated from models/*.model at configure time
// (builtin_models.cpp in the build folder).
struct BuiltInModel {
  const char* name;
  const char* text;
};
extern const BuiltInModel kBuiltInModels[];
extern const size_t kBuiltInModelCount;

}  // namespace scannerlib
