// Reads the tag catalogue file (catalogue.tags) for the tests, so that the
// tests can hold the driver's tags against the data they were made from.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// The choice builder of a row: its source ("own:10.102", "std", "text", ...)
// and, for an own builder, the set kind (or para:N), values, default,
// default length and restriction switch as the file writes them.
struct CatalogueChoice {
  std::string source, set, values, def, length, restrict;
};

struct CatalogueRow {
  std::string name, kind, cls, gate, disabled, help, colour, hand;
  std::string saved, sticky;  // the IsSaved and IsSticky answers
  // The rule cells (IsApplicable, IsVisible, IsDisabled) and the choice
  // text map: "-" where the row ends before them.
  std::string applies = "-", shown = "-", disabledRule = "-";
  std::string texts = "-";
  CatalogueChoice choice;
  uint16_t number = 0;
  std::vector<std::string> index;
  bool indexFromClass = false;
  std::vector<int32_t> linked;
};

struct StdClassRow {
  std::string cls, kind, gate, disabled, applies, disabledRule;
  CatalogueChoice choice;  // source empty
  uint16_t number = 0;
  std::vector<std::string> index;
};

struct CatalogueFile {
  std::vector<CatalogueRow> tags;
  std::vector<StdClassRow> classes;
};

inline std::string CatTrim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

inline std::vector<std::string> CatSplit(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream in(s);
  std::string cell;
  while (std::getline(in, cell, sep)) out.push_back(CatTrim(cell));
  return out;
}

// The columns of a tag row: a lone '|' separates them, "||" belongs to a
// rule cell.
inline std::vector<std::string> CatColumns(const std::string& s) {
  std::vector<std::string> out;
  std::string cell;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '|' && i + 1 < s.size() && s[i + 1] == '|') {
      cell += "||";
      ++i;
    } else if (s[i] == '|') {
      out.push_back(CatTrim(cell));
      cell.clear();
    } else {
      cell += s[i];
    }
  }
  out.push_back(CatTrim(cell));
  return out;
}

inline std::vector<std::string> CatList(const std::string& cell) {
  if (cell == "-") return {};
  return CatSplit(cell, ',');
}

inline CatalogueFile ReadCatalogue(const char* path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error(std::string("cannot open ") + path);
  CatalogueFile file;
  bool classes = false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line == "[classes]") {
      classes = true;
      continue;
    }
    const std::vector<std::string> c = CatColumns(line);
    if (!classes) {
      if (c.size() != 19 && c.size() != 22 && c.size() != 23) throw std::runtime_error("bad tag line: " + line);
      CatalogueRow r;
      r.name = c[0];
      r.kind = c[1];
      r.cls = c[2];
      r.number = static_cast<uint16_t>(std::stoul(c[3]));
      r.gate = c[4];
      r.disabled = c[5];
      std::string ix = c[6];
      if (ix.rfind("class:", 0) == 0) {
        r.indexFromClass = true;
        ix = ix.substr(6);
      }
      r.index = CatList(ix);
      for (const std::string& id : CatList(c[7])) r.linked.push_back(std::stoi(id));
      r.help = c[8];
      r.colour = c[9];
      r.hand = c[10];
      r.choice = {c[11], c[12], c[13], c[14], c[15], c[16]};
      r.saved = c[17];
      r.sticky = c[18];
      if (c.size() >= 22) {
        r.applies = c[19];
        r.shown = c[20];
        r.disabledRule = c[21];
      }
      if (c.size() == 23) r.texts = c[22];
      file.tags.push_back(r);
    } else {
      if (c.size() != 13) throw std::runtime_error("bad class line: " + line);
      StdClassRow r;
      r.cls = c[0];
      r.kind = c[1];
      r.number = static_cast<uint16_t>(std::stoul(c[2]));
      r.gate = c[3];
      r.disabled = c[4];
      r.index = CatList(c[5]);
      r.applies = c[6];
      r.disabledRule = c[7];
      r.choice = {"", c[8], c[9], c[10], c[11], c[12]};
      file.classes.push_back(r);
    }
  }
  return file;
}

inline const CatalogueFile& Catalogue() {
  static const CatalogueFile file = ReadCatalogue(DRVCORE_CATALOGUE);
  return file;
}

// A number written in decimal or with 0x.
inline uint32_t CatNumber(const std::string& text) { return static_cast<uint32_t>(std::stoul(text, nullptr, 0)); }
