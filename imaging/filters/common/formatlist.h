// The format lists of the file filters (fileinput, filepack): the
// manager's list filled from "*" or from the folder a chain entry names, the
// entries of one kind across the list's libraries, and the formats that a
// selection (a count tag and an array of format identifiers) names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qorb/rttags.h"

struct FormatEntry {
  std::string description;  // or the name, for kinds of one text
  std::string pattern;
  int32_t id = 0;
};

// True when entry begins with prefix (compared without case).
bool HasEntryPrefix(const char* entry, const char* prefix);

// Fills a new format list: "*", or when the chain entry begins with prefix
// ("FILEINPUT,*"), the text behind it followed by "\*". 0 or the manager's
// failure; *list is made in every case (0 when its creation failed).
int32_t MakeFormatList(int32_t* list, const char* entry, const char* prefix);

// The entries of one kind of the query's library.
std::vector<FormatEntry> QueryEntries(const VyxtQuery& query, int32_t kind);
// The entries of one kind of every library of the list.
std::vector<FormatEntry> FormatEntries(int32_t list, int32_t kind);

// The formats a selection lists: every one when the count tag reads 0, else
// those of the first count identifiers of the array tag, in its order. The
// tags are read through the module's sendProc.
std::vector<const FormatEntry*> SelectedFormats(VyxInstanceStruct* inst, const std::vector<FormatEntry>& all,
                                                uint16_t countTag, uint16_t idsTag);
