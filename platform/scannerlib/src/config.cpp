/*
 * Fills a Config from lines of the form "key = value". load hands a file line by line to apply,
 * which cuts comments and blanks, chooses the setting by its key and checks the value before it is
 * stored or, for a list, while it is read. The first refused line ends the load with its number in
 * the error, and what earlier lines set stays. A repeated key replaces its value, but faults add
 * up until "faults = none".
 */
#include "config.h"

#include <fstream>
#include <sstream>

#include "failure.h"

namespace scannerlib {

namespace {

// The carriage return is cut too, since getline leaves it on lines that end in CR LF.
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// Nine digits at most: 999999999 fits 32 bits, so stoul can neither throw nor be cut short. Signs
// and blanks are refused, and v is then left as it was.
bool toNumber(const std::string& s, uint32_t& v) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  v = static_cast<uint32_t>(std::stoul(s));
  return true;
}

// Empty items are skipped and duplicates merge: "3, 1,,3" gives {1, 3}, and an empty value gives
// the empty set.
bool numberSet(const std::string& s, std::set<uint32_t>& out) {
  out.clear();
  std::stringstream in(s);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = trim(item);
    if (item.empty()) continue;
    uint32_t v = 0;
    if (!toNumber(item, v)) return false;
    out.insert(v);
  }
  return true;
}

}  // namespace

bool Config::apply(const std::string& rawLine, std::string* error) {
  std::string line = rawLine;
  // Cuts at the first '#' wherever it stands, so no value can contain one.
  if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
  line = trim(line);
  if (line.empty()) return true;
  // The first '=' divides the line; later ones belong to the value.
  size_t eq = line.find('=');
  if (eq == std::string::npos) return bad(error, "no '=' in \"" + line + "\"");
  std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
  uint32_t n = 0;
  if (key == "model") {
    if (value.empty()) return bad(error, "empty model");
    model = value;
  } else if (key == "serialnumber") {
    serialNumber = value;
  } else if (key == "sheets") {
    if (!toNumber(value, sheets)) return bad(error, "sheets must be a number");
  } else if (key == "pagefolder") {
    pageFolder = value;
  } else if (key == "barcodesheets") {
    if (!numberSet(value, barcodeSheets)) return bad(error, "barcodesheets must be numbers");
  } else if (key == "patchsheets") {
    if (!numberSet(value, patchSheets)) return bad(error, "patchsheets must be numbers");
  } else if (key == "barcodetype") {
    barcodeType = value;
  } else if (key == "delivery") {
    if (value != "file" && value != "osmem" && value != "genimage")
      return bad(error, "delivery is file, osmem or genimage");
    delivery = value;
  } else if (key == "demcompression") {
    if (value != "none" && value != "lzw") return bad(error, "demcompression is none or lzw");
    demCompression = value;
  } else if (key == "slow") {
    if (!toNumber(value, slow)) return bad(error, "slow must be a number");
  } else if (key == "unplug") {
    // "unplug = sheet N"
    std::istringstream in(value);
    std::string word, num;
    in >> word >> num;
    if (word != "sheet" || !toNumber(num, n)) return bad(error, "unplug = sheet N");
    unplugAtSheet = n;
  } else if (key == "fault") {
    // "fault = <status> <request> <n> [times]", or "fault = <status> sheet <n> [times]"
    std::istringstream in(value);
    Fault f;
    std::string at, times;
    in >> f.status >> f.request >> at >> times;
    // The number counts from 1. A missing one reads as empty text, which toNumber refuses.
    if (f.status.empty() || f.request.empty() || !toNumber(at, f.at) || f.at == 0)
      return bad(error, "fault = <status> <request> <n> [times]");
    if (!times.empty() && (!toNumber(times, f.times) || f.times == 0)) return bad(error, "bad fault count");
    // Reached after the checks, so a refused line adds no fault.
    faults.push_back(f);
  } else if (key == "faults" && value == "none") {
    faults.clear();
  } else {
    return bad(error, "unknown key " + key);
  }
  return true;
}

bool Config::load(const std::string& path, std::string* error) {
  std::ifstream in(path);
  // A file that cannot be opened is no error: the settings stay as they are.
  if (!in) return true;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::string why;
    if (!apply(line, &why)) return bad(error, path + ":" + std::to_string(lineNo) + ": " + why);
  }
  return true;
}

}  // namespace scannerlib
