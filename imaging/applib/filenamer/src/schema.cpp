// Schemas: the translation of a simple schema ('$' root characters, '#'
// digit runs) into printf-style patterns with argument lists, and the store
// of a translation into the pattern, variable and suffix tags.
#include <algorithm>
#include <string>

#include "engine.h"
#include "qorb/vyx.h"
#include "win32/format.h"

namespace filenamer {
namespace {

constexpr int kRootField = 2;
constexpr int kNumberField = 1;

struct Side {
  std::string text;
  int fields = 0;
  int kinds = 0;  // two bits per field, fields 1 to 3
  // Counts every field but stores a kind for the first three alone; a later field reads back as
  // kind 0 and gets no argument.
  void addField(int kind) {
    ++fields;
    if (fields <= 3) kinds |= kind << (2 * (fields - 1));
  }
  int kind(int field) const { return field <= 3 ? (kinds >> (2 * (field - 1))) & 3 : 0; }
};

// The arguments a side without its own list gets, one per field.
std::string fieldArguments(const Side& side, bool front, bool sidesDiffer) {
  int numbers = 0;
  for (int f = 1; f <= side.fields; ++f)
    if (side.kind(f) == kNumberField) ++numbers;
  std::string out;
  bool firstNumber = true;
  for (int f = 1; f <= side.fields; ++f) {
    const int kind = side.kind(f);
    if (kind == kRootField) {
      out += ",r";
    } else if (kind == kNumberField) {
      // With two or more numbers, the first takes the batch and the others the page. When both
      // sides have the same text, the page is doubled so their names don't collide: page 3 gives 5
      // on the front and 6 on the back.
      if (numbers > 1 && firstNumber)
        out += ",b";
      else if (sidesDiffer)
        out += ",p";
      else
        out += front ? ",p*2-1" : ",p*2";
      firstNumber = false;
    }
  }
  return out;
}

}  // namespace

// Gives "front;back", each side a pattern followed by its argument list. "$####.tif" becomes
// "%s%04d.tif,r,p*2-1;%s%04d.tif,r,p*2". Returns VYX_ERR_NAMEEXPR when a side outgrows kNameMax.
int32_t translateSimple(const std::string& schema, std::string& out) {
  Side sides[2];
  int side = 0;
  bool literal = false;
  bool escape = false;  // the last character copied was a '%' that escapes the next one
  int run = 0;
  bool split = false;
  for (size_t i = 0; i < schema.size(); ++i) {
    const char c = schema[i];
    const char next = i + 1 < schema.size() ? schema[i + 1] : '\0';
    Side& s = sides[side];
    if (c == ';') {
      // A second ';' ends the schema; the text after it is dropped.
      if (side == 1) break;
      side = 1;
      split = true;
      literal = escape = false;
      run = 0;
      continue;
    }
    if (literal) {
      s.text += c;
      continue;
    }
    switch (c) {
      case '#':
        if (escape) {
          // The '#' overwrites the '%' before it, so "%#" leaves a plain '#' and no field.
          s.text.back() = '#';
        } else if (++run, next != '#') {
          // A run of N digits prints with "%0Nd": "####" gives "%04d", twelve
          // give "%012d" (zero-padded, never blank-padded, at any length).
          s.addField(kNumberField);
          s.text += win32::format("%%0%dd", run);
          run = 0;
        }
        escape = false;
        break;
      case '$':
        if (escape) {
          s.text.back() = '$';
        } else if (next != '$') {
          // Only the last '$' of a run gets here, so "$$$" is one root field.
          s.addField(kRootField);
          s.text += "%s";
        }
        escape = false;
        break;
      case '%':
        s.text += c;
        // Toggling keeps "%%" as a pair, which printFormat turns into one percent sign, and lets a
        // '#' after the pair start a field again.
        escape = !escape;
        break;
      case ',':
        // From the first comma on, the side carries its own argument list, copied untranslated up
        // to the next ';'.
        literal = true;
        s.text += c;
        escape = false;
        break;
      default:
        s.text += c;
        escape = false;
        break;
    }
    if (s.text.size() > kNameMax) return VYX_ERR_NAMEEXPR;
  }
  if (!split) sides[1] = sides[0];
  const bool differ = sides[0].text != sides[1].text;
  out.clear();
  for (int k = 0; k < 2; ++k) {
    std::string text = sides[k].text;
    if (text.find(',') == std::string::npos) text += fieldArguments(sides[k], k == 0, differ);
    // Checked again because literal text skips the check in the loop and the generated arguments
    // add length.
    if (text.size() > kNameMax) return VYX_ERR_NAMEEXPR;
    out += text;
    if (k == 0) out += ';';
  }
  return 0;
}

}  // namespace filenamer

using namespace filenamer;

// The translation is complete before the first tag is written, so a rejected schema leaves the
// tags alone.
VYX_EXPORT int32_t VyxNameTranslateSchema(VYXNAMECTX ctx, const char* schema) {
  std::string text;
  if (schema) {
    text = schema;
    if (text.size() >= static_cast<size_t>(kSchemaSize)) text.resize(kSchemaSize - 1);
  } else {
    const int32_t r = readText(ctx, NameSchema, kSchemaSize, text);
    if (r < 0) return r;
  }
  std::string translated;
  int32_t r = translateSimple(text, translated);
  if (r < 0) return r;
  static const int32_t patterns[2] = {NamePatternFront, NamePatternBack};
  static const int32_t variables[2] = {NameVariableFront, NameVariableBack};
  size_t at = 0;
  for (int side = 0; side < 2; ++side) {
    const size_t end = std::min(translated.find(';', at), translated.size());
    const std::string part = translated.substr(at, end - at);
    const size_t comma = part.find(',');
    std::string pattern = part.substr(0, comma);
    const std::string list = comma == std::string::npos ? std::string() : part.substr(comma + 1);
    // Searched in the pattern only, so a dot in the argument list is never taken for a suffix.
    // Both sides write the same suffix tag: the back's replaces the front's, and a pattern without
    // a dot leaves it unchanged.
    const size_t dot = pattern.rfind('.');
    if (dot != std::string::npos) {
      if ((r = writeText(ctx, NameSuffix, pattern.substr(dot))) < 0) return r;
      pattern.resize(dot);
    }
    if ((r = writeText(ctx, patterns[side], pattern)) < 0) return r;
    if ((r = writeText(ctx, variables[side], list)) < 0) return r;
    if (end >= translated.size()) break;
    at = end + 1;
  }
  return 0;
}
