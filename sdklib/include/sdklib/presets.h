// The process-wide list of presets that the preset selection offers, shared
// by every driver object of the process (the dialogs of one process run on
// one thread; nothing here is locked).
#pragma once

#include <cstdint>
#include <string>

#include "sdklib/tagvalues.h"

struct SDKProfileListC {
  static constexpr int32_t kEntries = 256;
  // At most 255 entries come from BuildProfileList; the last one is room for
  // a selection that has no preset file.
  SDKAsciiChoiceItemC entries[kEntries];
  // The entry count kept from the last build that added the selection, 0
  // after a build without it, -1 before the first build.
  int32_t keptCount = -1;
};

SDKProfileListC& SDKGetProfileList();

// The section of a preset file and the keys the kit writes beside the tags.
inline constexpr const char* SDK_PRESET_SECTION = "Preset";
inline constexpr const char* SDK_PRESET_DESCRIPTION = "Preset Description";
inline constexpr const char* SDK_PRESET_DRIVER = "Preset Driver";

// One folder of a path made from a text of outside origin (a scanner's model
// name): separators and colons become '_', and "." or ".." becomes "_", so
// the text never moves the folder it names.
std::string SDKPathComponent(const char* text);
// The separator a path continues with: a backslash for a path written with
// backslashes alone, else '/'.
char SDKPathSeparator(const std::string& path);
