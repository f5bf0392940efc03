// The operation kinds with their options, and the pipeline and parameter
// texts (their format is told in ipengine.h).
#include <algorithm>
#include <charconv>
#include <cstdio>

#include "engine.h"

namespace ipengine {
namespace {

// Describes each operation kind in constant tables and turns operations into text and back. A
// kind's option table fixes the slots of OperationData::values: entry i of one belongs to entry i
// of the other, so values must be sized to the table before use. Reading goes from parsePipeline
// or parseParameters through readWords, which checks names and values against the table; writing
// goes from formatPipeline through formatParameters and escape. Both parsers work on a separate
// result and hand it over only when the whole text has been read.
constexpr OptionInfo kBarcodeOptions[] = {{"Symbologies", 20, false, false},
                                          {"Orientation", 22, false, false},
                                          {"DecodeSymbol", 24, false, false},
                                          {"UseChecksum", 26, false, false},
                                          {"Mode", 31, false, false}};
// Position 0 matches no numbered setter call, so this option can be set only through a parameter
// or pipeline text.
constexpr OptionInfo kPatchOptions[] = {{"Types", 0, true, false}};
constexpr OptionInfo kMorphologyOptions[] = {{"Direction", 20, false, false}, {"Passes", 22, false, false}};
constexpr OptionInfo kSmoothingOptions[] = {{"Corners", 20, false, false}};
// The last flag marks a measurement: it is kept as the text given, such as 1/4in, after
// readMeasure has accepted it.
constexpr OptionInfo kNoiseOptions[] = {{"MaxWidth", 20, true, false, true},
                                        {"MaxHeight", 22, true, false, true},
                                        {"MinSeparation", 24, true, false, true},
                                        {"MaxAreaPercent", 26, false, false}};
// Mode adds bits when set by position: setting 1 and then 4 holds 5. A text replaces the value
// instead, so Mode=4 holds 4.
constexpr OptionInfo kLineOptions[] = {
    {"Mode", 20, false, true},        {"HEnable", 22, false, false},   {"VEnable", 24, false, false},
    {"HStraightLine", 26, false, false}, {"VStraightLine", 28, false, false}, {"HMinLength", 30, true, false, true},
    {"VMinLength", 32, true, false, true},  {"HMaxGap", 34, true, false, true},    {"VMaxGap", 36, true, false, true}};
constexpr OptionInfo kDeskewOptions[] = {
    {"Enable", 22, false, false}, {"FillColor", 27, false, false}, {"Direction", 29, false, false}};
constexpr OptionInfo kBlackBorderOptions[] = {{"Mode", 23, false, false},
                                              {"ColorThreshold", 25, false, false},
                                              {"GreyThreshold", 27, false, false},
                                              {"ColorContrast", 29, false, false},
                                              {"GreyContrast", 31, false, false}};

constexpr uint32_t kTakesAll = kFormatAll;
constexpr uint32_t kTakesBilevel = kFormatBilevel;

// Operations keep pointers into this table, so its entries must stay in place for the life of the
// module. The last string of an entry is what newOperation parses as the starting options, so it
// must read under the entry's own option table.
const KindInfo kKinds[] = {
    {"Barcode", &CLSID_IPBarcode, &IID_IIPBarcode, Role::Barcode, kTakesAll, kBarcodeOptions,
     "DecodeSymbol=1 Mode=1"},
    {"Barcode1", &CLSID_IPBarcode1, &IID_IIPBarcode1, Role::Barcode, kTakesAll, kBarcodeOptions,
     "DecodeSymbol=1 Mode=1"},
    {"Patchcode", &CLSID_IPPatchcode, &IID_IIPPatchcode, Role::Patchcode, kTakesAll, kPatchOptions, "Types=12346T"},
    {"BorderRemoval", &CLSID_IPBorderRemoval, &IID_IIPBorderRemoval, Role::Cleanup, kTakesBilevel, {}, ""},
    {"Dilation", &CLSID_IPDilation, &IID_IIPDilation, Role::Cleanup, kTakesBilevel, kMorphologyOptions, ""},
    {"Erosion", &CLSID_IPErosion, &IID_IIPErosion, Role::Cleanup, kTakesBilevel, kMorphologyOptions, ""},
    {"HalftoneRemoval", &CLSID_IPHalftoneRemoval, &IID_IIPHalftoneRemoval, Role::Cleanup, kTakesBilevel, {}, ""},
    {"HoleRemoval", &CLSID_IPHoleRemoval, &IID_IIPHoleRemoval, Role::Cleanup, kTakesBilevel, {}, ""},
    {"LineRemoval", &CLSID_IPLineRemoval, &IID_IIPLineRemoval, Role::Cleanup, kTakesBilevel, kLineOptions, ""},
    {"NoiseRemoval", &CLSID_IPNoiseRemoval, &IID_IIPNoiseRemoval, Role::Cleanup, kTakesBilevel, kNoiseOptions, ""},
    {"Skeleton", &CLSID_IPSkeleton, &IID_IIPSkeleton, Role::Cleanup, kTakesBilevel, {}, ""},
    {"Smoothing", &CLSID_IPSmoothing, &IID_IIPSmoothing, Role::Cleanup, kTakesBilevel, kSmoothingOptions, ""},
    {"Deskew", &CLSID_IPDeskew, &IID_IIPDeskew, Role::Cleanup, kTakesAll, kDeskewOptions, ""},
    {"BlackBorderRemoval", &CLSID_IPBlackBorderRemoval, &IID_IIPBlackBorderRemoval, Role::Cleanup, kTakesAll,
     kBlackBorderOptions, ""},
};

// Texts bigger than these are refused.
constexpr size_t kMostText = 1 << 20;
constexpr size_t kMostLine = 1 << 16;
// Blank and comment lines do not count towards this.
constexpr size_t kMostOperations = 1024;

bool blank(char c) { return c == ' ' || c == '\t'; }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes escape, so 1/4%20in gives "1/4 in". A percent sign needs two hex digits after it: "%4"
// and "%4G" are refused, and out then holds only part of the value.
bool unescape(std::string_view in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return false;
    const int hi = hexDigit(in[i + 1]), lo = hexDigit(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

void escape(std::string_view in, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  for (char c : in) {
    const auto u = static_cast<unsigned char>(c);
    // Blanks and line breaks would end the word or the line when read back, and a bare percent
    // sign would start an escape. Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it is.
    if (u <= 0x20 || u == 0x7F || c == '%' || c == '=') {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
}

// Sets key=value words of a line into op; false when one does not read.
bool readWords(std::string_view line, OperationData& op) {
  // A key given twice in one line is refused rather than letting the last one win. On failure the
  // words before the bad one are already in op, so callers pass an object they can throw away.
  std::vector<bool> seen(op.values.size(), false);
  size_t i = 0;
  std::string value;
  while (i < line.size()) {
    while (i < line.size() && blank(line[i])) ++i;
    if (i == line.size()) break;
    size_t end = i;
    while (end < line.size() && !blank(line[end])) ++end;
    const std::string_view word = line.substr(i, end - i);
    i = end;
    const size_t eq = word.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    const std::string_view key = word.substr(0, eq);
    const auto& options = op.kind->options;
    const auto it = std::find_if(options.begin(), options.end(), [&](const OptionInfo& o) { return key == o.key; });
    if (it == options.end()) return false;
    const auto index = static_cast<size_t>(it - options.begin());
    if (seen[index]) return false;
    seen[index] = true;
    if (!unescape(word.substr(eq + 1), value)) return false;
    if (!it->text && !value.empty()) {
      int32_t number = 0;
      if (!readNumber(value, number)) return false;
      // Numbers are stored in one decimal form, so 0x10 and +16 both become 16 and are written
      // back that way. An empty value skips the checks and leaves the option unset.
      value = std::to_string(number);
    }
    double inches = 0;
    if (it->measure && !value.empty() && !readMeasure(value, inches)) return false;
    op.values[index] = value;
  }
  return true;
}

}  // namespace

std::span<const KindInfo> kinds() { return kKinds; }

const KindInfo* kindByName(std::string_view name) {
  for (const KindInfo& k : kKinds)
    if (name == k.name) return &k;
  return nullptr;
}

const KindInfo* kindByClass(REFCLSID clsid) {
  for (const KindInfo& k : kKinds)
    if (*k.clsid == clsid) return &k;
  return nullptr;
}

// Reads a decimal or 0x number with an optional sign; value changes only on success. Blanks, a
// second sign and trailing characters are refused.
bool readNumber(std::string_view text, int32_t& value) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  // Positive numbers may use all 32 bits, so bit masks can be written unsigned: 4294967295 becomes
  // -1. Negative ones stop at -2147483648, whose magnitude 0x80000000 is its own negation in 32
  // bits.
  if (negative ? magnitude > 0x80000000u : magnitude > 0xFFFFFFFFu) return false;
  const uint32_t bits = negative ? 0u - static_cast<uint32_t>(magnitude) : static_cast<uint32_t>(magnitude);
  value = static_cast<int32_t>(bits);
  return true;
}

// Accepts a decimal or a fraction of two decimals, then an optional "in" in either case: "0.5",
// "1/4 in" and "1.5/2IN" read as 0.5, 0.25 and 0.75. Signs and mixed numbers such as "1 1/2" are
// refused, and inches is set only on success.
bool readMeasure(std::string_view text, double& inches) {
  size_t i = 0;
  auto skipBlanks = [&] {
    while (i < text.size() && blank(text[i])) ++i;
  };
  // digits with an optional fraction; at least one digit
  auto decimal = [&](double& out) {
    const size_t start = i;
    double value = 0, scale = 1;
    bool fraction = false, digits = false;
    for (; i < text.size(); ++i) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        digits = true;
        // scale shrinks before it is used, so in 0.25 the 2 counts 0.1 and the 5 counts 0.01.
        if (fraction) value += (c - '0') * (scale /= 10);
        else value = value * 10 + (c - '0');
      } else if (c == '.' && !fraction) {
        fraction = true;
      } else {
        break;
      }
    }
    out = value;
    return digits && i > start;
  };
  skipBlanks();
  double value = 0;
  if (!decimal(value)) return false;
  skipBlanks();
  if (i < text.size() && text[i] == '/') {
    ++i;
    skipBlanks();
    double denominator = 0;
    if (!decimal(denominator) || denominator == 0) return false;
    value /= denominator;
    skipBlanks();
  }
  if (text.size() - i >= 2 && (text[i] == 'i' || text[i] == 'I') &&
      (text[i + 1] == 'n' || text[i + 1] == 'N')) {
    i += 2;
    skipBlanks();
  }
  if (i != text.size()) return false;
  inches = value;
  return true;
}

OperationData newOperation(const KindInfo& kind) {
  OperationData op;
  op.kind = &kind;
  op.values.resize(kind.options.size());
  // The result is not looked at: defaults that did not read would leave every value empty.
  parseParameters(kind.defaults, op);
  return op;
}

// An unset option and a key the kind does not have both give an empty string.
std::string optionValue(const OperationData& op, std::string_view key) {
  for (size_t i = 0; i < op.kind->options.size(); ++i)
    if (key == op.kind->options[i].key) return op.values[i];
  return {};
}

int32_t optionNumber(const OperationData& op, std::string_view key, int32_t fallback) {
  int32_t n = 0;
  const std::string v = optionValue(op, key);
  // The fallback stands in for an unset or unreadable value only; a stored 0 is returned as 0.
  return !v.empty() && readNumber(v, n) ? n : fallback;
}

HRESULT parseParameters(std::string_view text, OperationData& op) {
  if (text.size() > kMostLine || text.find_first_of("\r\n") != std::string_view::npos) return E_INVALIDARG;
  // Working on a copy makes the change all or nothing. Options the text does not name keep their
  // values.
  OperationData changed = op;
  if (!readWords(text, changed)) return E_INVALIDARG;
  op = std::move(changed);
  return S_OK;
}

std::string formatParameters(const OperationData& op) {
  std::string out;
  for (size_t i = 0; i < op.values.size(); ++i) {
    // Unset options are left out; the others follow the order of the option table, not the order
    // in which they were set.
    if (op.values[i].empty()) continue;
    if (!out.empty()) out += ' ';
    out += op.kind->options[i].key;
    out += '=';
    escape(op.values[i], out);
  }
  return out;
}

HRESULT parsePipeline(std::string_view text, std::vector<OperationData>& out) {
  if (text.size() > kMostText) return E_INVALIDARG;
  std::vector<OperationData> ops;
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    // Lines may end in CR LF or LF alone, and the last one needs no ending.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMostLine) return E_INVALIDARG;
    size_t start = 0;
    while (start < line.size() && blank(line[start])) ++start;
    // A # starts a comment only as the first character after blanks; later in a line it is part of
    // a word.
    if (start == line.size() || line[start] == '#') continue;
    size_t end = start;
    while (end < line.size() && !blank(line[end])) ++end;
    const KindInfo* kind = kindByName(line.substr(start, end - start));
    if (!kind || ops.size() == kMostOperations) return E_INVALIDARG;
    OperationData op;
    op.kind = kind;
    // Values start empty here, without the kind's defaults that newOperation applies. As
    // formatParameters leaves out empty values, adding defaults would bring back an option that
    // had been cleared before the text was written.
    op.values.resize(kind->options.size());
    if (!readWords(line.substr(end), op)) return E_INVALIDARG;
    ops.push_back(std::move(op));
  }
  out = std::move(ops);
  return S_OK;
}

std::string formatPipeline(const std::vector<OperationData>& ops) {
  std::string out;
  for (const OperationData& op : ops) {
    out += op.kind->name;
    const std::string parameters = formatParameters(op);
    if (!parameters.empty()) {
      out += ' ';
      out += parameters;
    }
    // Every operation ends its line, so texts can be joined, and no operations give an empty text,
    // which parsePipeline reads back as none.
    out += '\n';
  }
  return out;
}

}  // namespace ipengine
