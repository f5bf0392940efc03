/*
 * Turns the text description of a scanner model into a ModelDesc and answers questions about it.
 * loadModel gets the text through modelText, from a file in the folder or from the built-in table,
 * and hands it to parseModelText, which fills the caller's ModelDesc line by line and calls itself
 * for included models. Lines take effect in reading order, so a model can include a base first and
 * then replace, extend or remove its entries. The lookups and the sheet geometry read the
 * resulting lists and change nothing.
 */
#include "model.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace scannerlib {

namespace {

std::string lower(std::string s) {
  // The cast to unsigned char is needed because tolower is undefined for negative char values.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> words(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// True when the text is a decimal number to its last character: stoll throws on non-numbers and
// overflow, and the count of used characters rejects "12x". In that last case v has already been
// set to 12, so use v after success alone.
bool number(const std::string& s, int64_t& v) {
  if (s.empty()) return false;
  size_t used = 0;
  try {
    v = std::stoll(s, &used, 10);
  } catch (...) {
    return false;
  }
  return used == s.size();
}

// A redefinition takes the place of the earlier entry with the same id, so the list keeps its
// order and holds one entry per id.
template <class T>
void replaceOrAdd(std::vector<T>& list, T item) {
  for (T& e : list)
    if (e.id == item.id) {
      e = std::move(item);
      return;
    }
  list.push_back(std::move(item));
}

void addUnique(std::vector<std::string>& list, const std::string& v) {
  if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
}

// The line number counts within the text being parsed, so an error inside an included model gives
// that model's own line.
bool bad(std::string* error, int lineNo, const std::string& why) {
  if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
  return false;
}

}  // namespace

// The pointer leads into the enums vector and holds until that list is changed; null means the id
// is no enum.
const EnumSetting* ModelDesc::findEnum(const std::string& id) const {
  for (const auto& e : enums)
    if (e.id == id) return &e;
  return nullptr;
}

const RangeSetting* ModelDesc::findRange(const std::string& id) const {
  for (const auto& r : ranges)
    if (r.id == id) return &r;
  return nullptr;
}

bool ModelDesc::isSupported(const std::string& id) const {
  return std::find(supported.begin(), supported.end(), id) != supported.end();
}

bool ModelDesc::isSettable(const std::string& id) const {
  return findEnum(id) || findRange(id) || isSupported(id) ||
         std::find(settable.begin(), settable.end(), id) != settable.end();
}

bool ModelDesc::isWindowId(const std::string& id) const {
  return std::find(windowIds.begin(), windowIds.end(), id) != windowIds.end();
}

bool ModelDesc::hasValue(const std::string& id, const std::string& value) const {
  const EnumSetting* e = findEnum(id);
  return e && std::find(e->values.begin(), e->values.end(), value) != e->values.end();
}

// The upper limit of the "sheetwidth" range wins when positive; otherwise the first page size
// gives the width, and 10200 stands in when there are no page sizes.
int32_t pathWidth(const ModelDesc& model) {
  const RangeSetting* width = model.findRange("sheetwidth");
  const int32_t sheet = model.pageSizes.empty() ? 10200 : model.pageSizes.front().width;
  return width && width->max > 0 ? static_cast<int32_t>(width->max) : sheet;
}

SheetPlace feederSheet(const ModelDesc& model, bool flatbed) {
  const PageSize page = model.pageSizes.empty() ? PageSize{"letter", 10200, 13200} : model.pageSizes.front();
  return placeSheet(pathWidth(model), page.width, page.height, !flatbed);
}

std::vector<std::string> builtInModels() {
  std::vector<std::string> out;
  for (size_t i = 0; i < kBuiltInModelCount; ++i) out.push_back(kBuiltInModels[i].name);
  return out;
}

// A file in the folder takes precedence over a built-in model of the same name, and case is
// ignored by lowering the name. An empty folder text skips the file lookup.
std::optional<std::string> modelText(const std::string& folder, const std::string& name) {
  std::string file = lower(name) + ".model";
  if (!folder.empty()) {
    std::ifstream in(folder + "/" + file, std::ios::binary);
    if (in) {
      std::ostringstream s;
      s << in.rdbuf();
      return s.str();
    }
  }
  for (size_t i = 0; i < kBuiltInModelCount; ++i)
    if (lower(kBuiltInModels[i].name) == lower(name)) return std::string(kBuiltInModels[i].text);
  return std::nullopt;
}

// Parsing adds to whatever out already holds, and a failure midway leaves the entries read so far
// in it.
bool loadModel(const std::string& folder, const std::string& name, ModelDesc& out, std::string* error) {
  auto text = modelText(folder, name);
  if (!text) {
    if (error) *error = "unknown model " + name;
    return false;
  }
  return parseModelText(*text, out, error, folder, 0);
}

bool parseModelText(const std::string& text, ModelDesc& out, std::string* error, const std::string& folder,
                    int depth) {
  // The outermost text has depth 0, so includes may nest four deep; this also ends a model that
  // includes itself.
  if (depth > 4) return bad(error, 0, "includes nested too deep");
  std::istringstream in(text);
  std::string line, section, report;
  int lineNo = 0;
  bool inReport = false;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Report lines are kept verbatim, with blank lines and '#', until a line that starts with '['
    // and ends with ']'. This test must therefore come before the comment stripping below.
    if (inReport && !(line.size() > 1 && line[0] == '[' && line.back() == ']')) {
      out.reports[report] += line + "\n";
      continue;
    }
    if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    auto w = words(line);
    if (w.empty()) continue;
    if (w[0].front() == '[') {
      std::string head = line.substr(line.find('[') + 1);
      head = head.substr(0, head.find(']'));
      auto hw = words(head);
      if (hw.empty()) return bad(error, lineNo, "empty section name");
      section = hw[0];
      inReport = section == "report";
      if (inReport) {
        // "[report <id>]", or "[report <id> <devicetype>]" for the report
        // of one device type.
        if (hw.size() != 2 && hw.size() != 3) return bad(error, lineNo, "a report section names one report");
        report = hw.size() == 3 ? hw[1] + " " + hw[2] : hw[1];
        // A report defined again, for instance after an include, replaces the earlier text instead
        // of extending it.
        out.reports[report].clear();
      }
      continue;
    }
    if (section == "model") {
      if (w[0] == "include") {
        if (w.size() != 2) return bad(error, lineNo, "include names one model");
        auto base = modelText(folder, w[1]);
        if (!base) return bad(error, lineNo, "unknown model " + w[1]);
        // The base is parsed into the same out with its own section state, so this text goes on in
        // its model section afterwards and its later lines override the base.
        if (!parseModelText(*base, out, error, folder, depth + 1)) return false;
      } else if (w[0] == "name" && w.size() == 2) {
        out.name = w[1];
      } else if (w[0] == "serialprefix" && w.size() == 2) {
        out.serialPrefix = w[1];
      } else if (w[0] == "duplex" && w.size() == 2) {
        out.duplex = w[1] == "true";
      } else {
        return bad(error, lineNo, "unknown model line");
      }
    } else if (section == "enum") {
      if (w.size() < 2) return bad(error, lineNo, "an enum needs an id and values");
      EnumSetting e{w[0], {w.begin() + 1, w.end()}};
      replaceOrAdd(out.enums, std::move(e));
    } else if (section == "range") {
      RangeSetting r;
      if (w.size() != 6) return bad(error, lineNo, "a range needs id, form, min, max, step, default");
      r.id = w[0];
      r.form = w[1];
      if (r.form != "range" && r.form != "rangedefault") return bad(error, lineNo, "unknown range form");
      if (!number(w[2], r.min) || !number(w[3], r.max) || !number(w[4], r.step) || !number(w[5], r.def) ||
          r.min > r.max || r.step <= 0)
        return bad(error, lineNo, "bad range numbers");
      replaceOrAdd(out.ranges, std::move(r));
    } else if (section == "supported") {
      for (auto& x : w) addUnique(out.supported, x);
    } else if (section == "unsupported") {
      // Removal affects what has been read up to here; a later line may add the id again.
      for (auto& x : w) {
        std::erase(out.supported, x);
        std::erase(out.elements, x);
        std::erase(out.settable, x);
        std::erase_if(out.enums, [&](const EnumSetting& e) { return e.id == x; });
        std::erase_if(out.ranges, [&](const RangeSetting& r) { return r.id == x; });
      }
    } else if (section == "elements") {
      for (auto& x : w) addUnique(out.elements, x);
    } else if (section == "settable") {
      for (auto& x : w) addUnique(out.settable, x);
    } else if (section == "window") {
      for (auto& x : w) addUnique(out.windowIds, x);
    } else if (section == "languages") {
      out.languages = w;
    } else if (section == "ecdo") {
      if (w.size() < 3) return bad(error, lineNo, "an ecdo entry needs context, value and text");
      // The search for the value starts behind the context, which may contain the same characters:
      // in "a1 1 Text" it starts at 2 and finds the value at 3, not the 1 inside "a1". The text
      // then starts at 5 and keeps its inner spacing.
      size_t p = line.find(w[1], line.find(w[0]) + w[0].size());
      p = line.find_first_not_of(" \t", p + w[1].size());
      std::string t = line.substr(p);
      while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.pop_back();
      std::erase_if(out.ecdo, [&](const EcdoEntry& e) { return e.context == w[0] && e.value == w[1]; });
      out.ecdo.push_back({w[0], w[1], t});
    } else if (section == "pagesizes") {
      int64_t wd = 0, ht = 0;
      if (w.size() != 3 || !number(w[1], wd) || !number(w[2], ht) || wd <= 0 || ht <= 0)
        return bad(error, lineNo, "a page size needs name, width, height");
      // A repeated size moves to the end of the list. That matters because pathWidth and
      // feederSheet use the first entry: after letter, a4 and letter again, a4 comes first.
      std::erase_if(out.pageSizes, [&](const PageSize& p) { return p.name == w[0]; });
      out.pageSizes.push_back({w[0], static_cast<int32_t>(wd), static_cast<int32_t>(ht)});
    } else if (section == "dialog") {
      if (w.size() < 3) return bad(error, lineNo, "a dialog item needs term, element and value");
      DialogItem d{w[0], w[1], {}, false};
      if (w[2] == "list") {
        d.list = true;
        d.values.assign(w.begin() + 3, w.end());
      } else {
        d.values.assign(w.begin() + 2, w.end());
      }
      // Dialog items are appended without a check for duplicates, so those of an included model
      // stay and come in reading order.
      out.dialog.push_back(std::move(d));
    } else {
      return bad(error, lineNo, "line outside a known section");
    }
  }
  // Checked at the end of each text, so an included model also fails unless a name has been set by
  // then.
  if (out.name.empty()) return bad(error, lineNo, "the model has no name");
  return true;
}

}  // namespace scannerlib
