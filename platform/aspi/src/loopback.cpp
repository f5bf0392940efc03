// The loopback SCSI target and the settings-line helpers of the stand-ins.
#include "aspi/loopback.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace loopback {

namespace {

// The sense bytes of a target that was given none: fixed format, no sense.
const std::vector<uint8_t> kNoSense = {0x70, 0, 0, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The length is 24 bits with the high byte first: 01 02 03 at indexes 2 to 4 give 0x010203. The
// command must have at least five readable bytes.
uint32_t TransferLength(const uint8_t* command) {
  return static_cast<uint32_t>(command[2]) << 16 | static_cast<uint32_t>(command[3]) << 8 | command[4];
}

// A count past the end is cut to the size, so a target may answer fewer bytes than asked.
std::vector<uint8_t> First(const std::vector<uint8_t>& bytes, uint32_t count) {
  return std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), count));
}

}  // namespace

// Inquiry and request sense take their length from byte 4 alone, at most 255, while a read takes
// three bytes. Reading copies the held data from its start and leaves it in place, so a second
// read gives the same bytes.
std::vector<uint8_t> Target::DataIn(const uint8_t* command) const {
  switch (command[0]) {
    case kOpInquiry:
      return First(inquiry, command[4]);
    case kOpRead6:
      return First(data, TransferLength(command));
    case kOpRequestSense:
      return First(Sense(), command[4]);
    default:
      return {};
  }
}

void Target::DataOut(const uint8_t* command, const uint8_t* bytes, size_t length) {
  if (command[0] != kOpSend6 || !bytes) return;
  // The smaller length counts: a command for 5 bytes with a buffer of 3 stores 3.
  const size_t count = std::min<size_t>(TransferLength(command), length);
  // A send replaces what an earlier one left; it does not append, and one of length 0 empties the
  // data.
  data.assign(bytes, bytes + count);
}

// The reference is to the member itself when it holds bytes, so it follows later changes of the
// target.
const std::vector<uint8_t>& Target::Sense() const { return sense.empty() ? kNoSense : sense; }

bool Target::SetInquiry(const std::vector<std::string>& words, size_t first, std::vector<size_t>* others,
                        std::string* error) {
  uint32_t type = 6;
  std::string vendor = "VARNU", product = "T6100", revision = "1.00";
  for (size_t i = first; i < words.size(); ++i) {
    std::string name, value;
    SplitAssignment(words[i], &name, &value);
    if (name == "type") {
      if (!ParseNumber(value, 0xFF, &type)) {
        if (error) *error = "type takes a number up to 255: " + value;
        return false;
      }
    } else if (name == "vendor") {
      vendor = value;
    } else if (name == "product") {
      product = value;
    } else if (name == "revision") {
      revision = value;
    } else if (others) {
      // Words of other names go back to the caller as indexes into words, to be read or refused
      // there.
      others->push_back(i);
    }
  }
  // Built after all words are read, so a bad type leaves the previous inquiry data unchanged.
  inquiry = StandardInquiry(static_cast<uint8_t>(type), vendor, product, revision);
  return true;
}

std::vector<uint8_t> Target::StandardInquiry(uint8_t type, const std::string& vendor, const std::string& product,
                                             const std::string& revision) {
  // Filling with blanks first pads the three texts, which are copied without a terminator.
  std::vector<uint8_t> bytes(36, ' ');
  bytes[0] = type;
  bytes[1] = 0;
  bytes[2] = 2;   // SCSI-2
  bytes[3] = 2;   // response data format
  // The bytes that follow this one: 36 - 5 = 31.
  bytes[4] = 31;  // additional length
  bytes[5] = bytes[6] = bytes[7] = 0;
  std::memcpy(bytes.data() + 8, vendor.data(), std::min<size_t>(vendor.size(), 8));
  std::memcpy(bytes.data() + 16, product.data(), std::min<size_t>(product.size(), 16));
  std::memcpy(bytes.data() + 32, revision.data(), std::min<size_t>(revision.size(), 4));
  return bytes;
}

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

bool SplitLine(const std::string& line, std::string* key, std::string* value) {
  // The comment is cut before anything else is read, so a '#' inside quotes ends the line too.
  const std::string text = Trim(line.substr(0, line.find('#')));
  key->clear();
  value->clear();
  // A blank or comment line succeeds with an empty key, which ParseLine takes as nothing to do.
  if (text.empty()) return true;
  const size_t equals = text.find('=');
  if (equals == std::string::npos) return false;
  *key = Trim(text.substr(0, equals));
  *value = Trim(text.substr(equals + 1));
  return true;
}

bool SplitWords(const std::string& text, std::vector<std::string>* words) {
  words->clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i >= text.size()) break;
    std::string word;
    while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i]))) {
      // Quotes may open in the middle of a word: name="a b" becomes the one word name=a b. An
      // empty pair still makes a word, an empty one.
      if (text[i] == '"') {
        const size_t close = text.find('"', i + 1);
        if (close == std::string::npos) return false;
        word += text.substr(i + 1, close - i - 1);
        i = close + 1;
      } else {
        word += text[i++];
      }
    }
    words->push_back(word);
  }
  return true;
}

bool ParseNumber(const std::string& text, uint32_t limit, uint32_t* value) {
  if (text.empty()) return false;
  int base = 10;
  size_t i = 0;
  // A bare "0x" is too short for this branch and fails below at the 'x'.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
  }
  uint64_t v = 0;
  for (; i < text.size(); ++i) {
    const int c = std::tolower(static_cast<unsigned char>(text[i]));
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return false;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    // Checking after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the text is. The caller's value is written on
    // success alone.
    if (v > limit) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

bool ParseHex(const std::vector<std::string>& words, size_t first, std::vector<uint8_t>* bytes) {
  std::string digits;
  // The words are joined before pairing, so "70 00" and "7000" read the same, and "123" fails for
  // its odd count before the old bytes are cleared.
  for (size_t i = first; i < words.size(); ++i) digits += words[i];
  if (digits.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < digits.size(); i += 2) {
    uint32_t value;
    if (!ParseNumber("0x" + digits.substr(i, 2), 0xFF, &value)) return false;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

bool ParseLine(const std::string& line, std::string* key, std::vector<std::string>* words, std::string* error) {
  auto fail = [error](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  std::string value;
  words->clear();
  if (!SplitLine(line, key, &value)) return fail("expected \"key = value\": " + Trim(line));
  if (key->empty()) return true;
  if (!SplitWords(value, words)) return fail("unbalanced quotes: " + Trim(line));
  if (words->empty()) return fail("no value for " + *key);
  return true;
}

bool LoadFile(const std::string& path, const std::function<bool(const std::string&, std::string*)>& apply,
              std::string* error) {
  std::ifstream file(path);
  // A file that cannot be opened counts as one without settings.
  if (!file) return true;
  std::string line;
  int number = 0;
  while (std::getline(file, line)) {
    ++number;
    std::string why;
    if (!apply(line, &why)) {
      // Reading stops at the first refused line, counted from 1; the lines before it have already
      // been applied.
      if (error) *error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

void SplitAssignment(const std::string& word, std::string* name, std::string* value) {
  // Without '=' the whole word is the name and the value is empty; with several, the first one
  // splits.
  const size_t eq = word.find('=');
  *name = word.substr(0, eq);
  *value = eq == std::string::npos ? std::string() : word.substr(eq + 1);
}

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string text;
  // Room for a blank, two digits and the terminator.
  char pair[4];
  for (size_t i = 0; i < count; ++i) {
    std::snprintf(pair, sizeof pair, i ? " %02x" : "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

}  // namespace loopback
