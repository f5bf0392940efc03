// The filter list: the filter types and their parameters, one filter entry,
// and the list of selected filters that the FiltersSelected tag holds, with
// its choice set and choice texts and the module's cache that the
// filter-list dialog keeps the list in while it runs.
#include "drvfilters/filterlist.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "drvfilters/driver.h"
#include "sdklib/choice.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdklib/stdtags.h"

// --- Types and their parameters ---------------------------------------------------

namespace {

constexpr const char* kFilterTypeNames[] = {
    "Barcode Detection", "Border Removal", "Dilation",  "Erosion",      "Halftone Removal",
    "Hole Removal",      "Invert Image",   "Line Removal", "Noise Removal", "Patchcode Detection",
    "Skeleton",          "Smoothing",      "Unknown"};
static_assert(sizeof kFilterTypeNames / sizeof *kFilterTypeNames == kFilterUnknown + 1);

// The parameter names by type code, made once for the module.
const std::vector<std::string>* FilterParameterTable() {
  static const std::vector<std::string> table[kFilterUnknown + 1] = {
      {"BarcodeAll", "Barcode3of9", "BarcodeInterleaved25", "BarcodeCode128", "BarcodeCodeABar", "BarcodeUPCA",
       "BarcodeEAN8", "BarcodeCode9of3", "BarcodeUPCE", "BarcodeEAN13", "BarcodeAddon2", "BarcodeAddon5",
       "BarcodeHorizontal", "BarcodeVertical", "BarcodeDiagonal", "BarcodeDecodeSymbol", "BarcodeModeEnhanced",
       "BarcodeUseChecksum"},
      {},
      {"DilationHorizontal", "DilationVertical", "DilationDiagonal", "DilationPassCount"},
      {"ErosionHorizontal", "ErosionVertical", "ErosionDiagonal", "ErosionPassCount"},
      {},
      {},
      {},
      {"LineModeRemove", "LineModeRepair", "LineModeReconstruct", "LineModeRemoveForm", "LineHEnable",
       "LineHStraightLine", "LineHMinLength", "LineHMaxGap", "LineHCurvature", "LineVEnable", "LineVStraightLine",
       "LineVMinLength", "LineVMaxGap", "LineVCurvature"},
      {"NoiseMaxHeight", "NoiseMaxWidth", "NoiseMaxAreaPercent", "NoiseMinSeparation"},
      {},
      {},
      {"SmoothingTrimFirst", "SmoothingCornerBlack", "SmoothingCornerWhite"},
      {},
  };
  return table;
}

}  // namespace

int32_t FilterTypeCode(const char* typeName) {
  if (!typeName) return kFilterUnknown;
  for (int32_t code = 0; code < kFilterUnknown; ++code)
    if (std::strcmp(typeName, kFilterTypeNames[code]) == 0) return code;
  return kFilterUnknown;
}

const char* FilterTypeName(int32_t code) {
  return code >= 0 && code <= kFilterUnknown ? kFilterTypeNames[code] : nullptr;
}

const std::vector<std::string>& FilterParameterNames(int32_t code) {
  const std::vector<std::string>* table = FilterParameterTable();
  return code >= 0 && code <= kFilterUnknown ? table[code] : table[kFilterUnknown];
}

bool FilterHasDialog(int32_t code) {
  switch (code) {
    case kFilterBarcode:
    case kFilterDilation:
    case kFilterErosion:
    case kFilterLineRemoval:
    case kFilterNoiseRemoval:
    case kFilterSmoothing:
      return true;
    default:
      return false;
  }
}

std::vector<std::string> SplitFilterText(const std::string& text, char delimiter) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (size_t at = text.find(delimiter); at != std::string::npos; at = text.find(delimiter, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  if (start < text.size() || pieces.empty()) pieces.push_back(text.substr(start));
  return pieces;
}

int32_t ParseFilterDecimal(const char* text) {
  if (!text) return 0;
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
    value = value * 10 + (*text - '0');
    if (value > static_cast<int64_t>(INT32_MAX) + 1) value = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// --- One entry ---------------------------------------------------------------------------

FilterEntry::FilterEntry(std::string typeName, std::string displayName)
    : m_TypeName(std::move(typeName)),
      m_DisplayName(std::move(displayName)),
      m_lTypeCode(FilterTypeCode(m_TypeName.c_str())) {}

bool FilterEntry::SetParameterNames(const std::vector<std::string>& names) {
  m_ParameterNames.insert(m_ParameterNames.end(), names.begin(), names.end());
  m_bHasParameters = !m_ParameterNames.empty();
  return m_bHasParameters;
}

void FilterEntry::CollectParameters(SDKDriverBaseC* driver) {
  std::string text;
  for (const std::string& name : m_ParameterNames) {
    if (!text.empty()) text += ';';
    SDKTagBaseC* tag = driver ? driver->FindTagByName(name.c_str()) : nullptr;
    if (!tag) continue;
    const char* own = tag->GetName();
    text += own ? own : "";
    switch (tag->GetType()) {
      case SDK_TYPE_ASCII: {
        const char* value = tag->GetAscii();
        text += '=';
        text += value ? value : "";
        break;
      }
      case 1:
      case 3:
      case SDK_TYPE_LONG:
        text += '=';
        text += std::to_string(tag->GetLong(0));
        break;
      case SDK_TYPE_RATIONAL: {
        const SDKRatC value = tag->GetRational(0);
        text += '=' + std::to_string(value.num) + '/' + std::to_string(value.den);
        break;
      }
      default:
        break;
    }
  }
  m_Parameters = std::move(text);
}

void FilterEntry::ApplyParameters(SDKDriverBaseC* driver) {
  if (!driver) return;
  // A copy: setting a tag may come back to this entry.
  const std::string parameters = m_Parameters;
  for (const std::string& piece : SplitFilterText(parameters, ';')) {
    const size_t equals = piece.find('=');
    if (equals == std::string::npos) continue;
    SDKTagBaseC* tag = driver->FindTagByName(piece.substr(0, equals).c_str());
    if (!tag) continue;
    const std::string value = piece.substr(equals + 1);
    switch (tag->GetType()) {
      case SDK_TYPE_ASCII:
        tag->SetAscii(value.c_str());
        break;
      case 1:
      case 3:
      case SDK_TYPE_LONG:
        tag->SetLong(0, ParseFilterDecimal(value.c_str()));
        break;
      default:
        break;
    }
  }
}

void FilterEntry::SetParameters(SDKDriverBaseC* driver, const std::string& text) {
  if (&text != &m_Parameters) m_Parameters = text;
  ApplyParameters(driver);
}

// --- The list of selected filters -------------------------------------------------------

namespace {

const SDKDebugCategoryC& kListTrace = SDKDebugCategory::DRIVER;

// The module's cache of the filter-list dialog, shared by every driver object
// of the process: the saved order (one empty name until the first save) and
// what each saved name's entry was.
struct FilterListCacheC {
  struct KeptC {
    std::string typeName;
    std::string displayName;
    std::string parameters;
  };
  std::vector<std::string> order{std::string()};
  std::map<std::string, KeptC> kept;
};

FilterListCacheC& FilterListCache() {
  static FilterListCacheC cache;
  return cache;
}

void EraseAll(std::vector<std::string>& order, const std::string& name) {
  order.erase(std::remove(order.begin(), order.end(), name), order.end());
}

}  // namespace

FilterEntry* SDK_DRIVERC::FiltersSelectedC::Add(const char* typeName, const char* displayName) {
  SDKDebugCategoryScopeC scope(kListTrace, "SDK_DRIVERC::FiltersSelectedC::Add");
  if (m_Order.size() >= kMaxFilters) return nullptr;
  const std::string type = typeName ? typeName : "";
  std::string name;
  if (displayName) {
    // One entry per name: a name listed already is refused, so that the
    // entry it names and its parameters stay.
    name = displayName;
    if (m_Index.count(name)) return nullptr;
  } else {
    const auto sameType = [&](const std::string& listed) { return listed.compare(0, type.size(), type) == 0; };
    int64_t number = std::count_if(m_Order.begin(), m_Order.end(), sameType) + 1;
    do {
      name = type + ' ' + std::to_string(number++);
    } while (m_Index.count(name));
  }
  auto entry = std::make_unique<FilterEntry>(type, name);
  // A new entry starts from the current values of its tags.
  if (entry->SetParameterNames(FilterParameterNames(entry->GetTypeCode()))) entry->CollectParameters(m_pDriver);
  FilterEntry* added = entry.get();
  m_Order.push_back(name);
  m_Index[name] = std::move(entry);
  SDKDebugPrintCategory(kListTrace, "Added: [%s] , [%s]", type.c_str(), displayName ? displayName : "");
  return added;
}

FilterEntry* SDK_DRIVERC::FiltersSelectedC::Find(const char* displayName) {
  SDKDebugCategoryScopeC scope(kListTrace, "SDK_DRIVERC::FiltersSelectedC::Find");
  if (!displayName) return nullptr;
  const auto at = m_Index.find(displayName);
  return at == m_Index.end() ? nullptr : at->second.get();
}

FilterEntry* SDK_DRIVERC::FiltersSelectedC::Current() {
  SDKDebugCategoryScopeC scope(kListTrace, "SDK_DRIVERC::FiltersSelectedC::Current");
  return Find(GetAscii());
}

void SDK_DRIVERC::FiltersSelectedC::MoveUp(const char* name) {
  SDKDebugCategoryScopeC scope(kListTrace, "SDK_DRIVERC::FiltersSelectedC::MoveUp");
  MoveBy(name, false);
}

void SDK_DRIVERC::FiltersSelectedC::MoveDown(const char* name) {
  SDKDebugCategoryScopeC scope(kListTrace, "SDK_DRIVERC::FiltersSelectedC::MoveDown");
  MoveBy(name, true);
}

// The neighbour leaves the order (the open dialogs' controls are refreshed
// meanwhile) and comes back on the other side of the moved name, which
// becomes the tag's text. A name not listed is refused with a trace when it
// moves up, quietly when it moves down.
void SDK_DRIVERC::FiltersSelectedC::MoveBy(const char* name, bool down) {
  const char* given = name ? name : GetAscii();
  const std::string moved = given ? given : "";
  if (m_Order.size() < 2) {
    SDKDebugPrintCategory(kListTrace, "The list is empty. Nothing to move.");
    return;
  }
  auto at = std::find(m_Order.begin(), m_Order.end(), moved);
  if (down && at == m_Order.end()) return;
  if (at == m_Order.end() || at == (down ? m_Order.end() - 1 : m_Order.begin())) {
    SDKDebugPrintCategory(kListTrace, "Cannot move. Nowhere to go.");
    return;
  }
  const std::string neighbour = down ? *(at + 1) : *(at - 1);
  EraseAll(m_Order, neighbour);
  m_pDriver->UpdateControls(0);
  at = std::find(m_Order.begin(), m_Order.end(), moved);
  m_Order.insert(down ? at : at + 1, neighbour);
  SetAscii(moved.c_str());
  SDKDebugPrintCategory(kListTrace, "moved: [%s]", moved.c_str());
}

void SDK_DRIVERC::FiltersSelectedC::Remove(const char* name) {
  SDKDebugCategoryScopeC scope(kListTrace, "SDK_DRIVERC::FiltersSelectedC::Remove");
  if (m_Order.empty()) {
    SDKDebugPrintCategory(kListTrace, "List is empty. Nothing to remove.");
    return;
  }
  const std::string removed = name ? name : "";
  EraseAll(m_Order, removed);
  const auto at = m_Index.find(removed);
  if (at == m_Index.end()) return;
  m_Index.erase(at);
  SDKDebugPrintCategory(kListTrace, "removed [%s]", removed.c_str());
}

void SDK_DRIVERC::FiltersSelectedC::Reset() {
  SDKDebugCategoryScopeC scope(kListTrace, "SDK_DRIVERC::FiltersSelectedC::Reset");
  Cleanup();
  m_Index.clear();
  m_Order.clear();
}

void SDK_DRIVERC::FiltersSelectedC::Cleanup() {
  SDKDebugCategoryScopeC scope(kListTrace, "SDK_DRIVERC::FiltersSelectedC::Cleanup");
  for (auto& named : m_Index) named.second.reset();
}

void SDK_DRIVERC::FiltersSelectedC::CacheChoices(bool save) {
  SDKDebugCategoryScopeC scope(kListTrace, "SDK_DRIVERC::FiltersSelectedC::CacheChoices");
  FilterListCacheC& cache = FilterListCache();
  if (save) {
    cache.order = m_Order;
    cache.kept.clear();
    for (const std::string& name : cache.order)
      if (const FilterEntry* entry = Find(name.c_str()))
        cache.kept[name] = {entry->GetTypeName(), entry->GetDisplayName(), entry->GetParameters()};
    return;
  }
  Reset();
  for (const std::string& name : cache.order) {
    const auto kept = cache.kept.find(name);
    if (kept == cache.kept.end()) continue;
    if (FilterEntry* entry = Add(kept->second.typeName.c_str(), kept->second.displayName.c_str()))
      entry->SetParameters(m_pDriver, kept->second.parameters);
  }
}

// --- Choices and texts of the list ------------------------------------------------------

// The display names in list order, or the one choice "<empty>"; the first is
// the default. Each set holds its own copies of the names, so that a set
// handed out earlier keeps its texts whatever the list becomes.
SDKChoiceBaseC* SDK_DRIVERC::FiltersSelectedC::GetChoice() {
  std::vector<SDKAsciiChoiceItemC> items;
  items.reserve(m_Order.empty() ? 1 : m_Order.size());
  for (const std::string& name : m_Order) items.emplace_back(name.c_str());
  if (items.empty()) items.emplace_back("<empty>");
  return SDKNewAsciiList(static_cast<int32_t>(items.size()), items.data(), items.front(), Restrictions());
}

bool SDK_DRIVERC::FiltersSelectedC::IsApplicable() { return !m_Order.empty(); }

void SDK_DRIVERC::FiltersSelectedC::SetDefaultOne() {
  SDKTagAsciiC::SetDefaultOne();
  Reset();
}

// The type part of a display name (before its last space) in the user's
// language, the number part as it is: "Dilation 2" shows as the localised
// "Dilation" and " 2". A name without a space (possible only for names read
// from the filter list file) is localised whole.
const char* SDK_DRIVERC::FiltersSelectedC::GetChoiceText(int32_t position, uint32_t mask) {
  (void)mask;
  ChoiceSetOwner choice(GetChoice());
  const char* text = choice ? choice->GetAscii(position) : "";
  if (!text || !*text) return "";
  const std::string name = text;
  const size_t space = name.rfind(' ');
  const std::string type = space == std::string::npos ? name : name.substr(0, space);
  const char* rest = space == std::string::npos ? "" : name.c_str() + space;
  const char* localised = SDKLocalisedText(type.c_str(), m_pDriver);
  char* buffer = SDKNextTextBuffer();
  std::snprintf(buffer, 1024, "%s%s", localised ? localised : type.c_str(), rest);
  return buffer;
}

// The kit's value text with a percent sign.
const char* SDK_DRIVERC::NoiseMaxAreaPercentC::GetValueText(int32_t element, uint32_t mask) {
  const char* text = SDKTagLongC::GetValueText(element, mask);
  char* buffer = SDKNextTextBuffer();
  std::snprintf(buffer, 1024, "%s%%", text ? text : "");
  return buffer;
}
