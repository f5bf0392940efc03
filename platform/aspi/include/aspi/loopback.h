// The loopback SCSI target behind the pass-through stand-ins (the ASPI bus
// of this folder and the still-image devices of platform/sti), and the
// reading of their settings lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace loopback {

// A scanner on the loopback: INQUIRY answers its inquiry data (at most the
// allocation length, byte 4), READ(6) its data (at most the three-byte
// transfer length, bytes 2 to 4), REQUEST SENSE its sense bytes; SEND(6)
// replaces its data. Any other command moves nothing.
struct Target {
  std::vector<uint8_t> inquiry = StandardInquiry(6, "VARNU", "T6100", "1.00");
  std::vector<uint8_t> data;
  std::vector<uint8_t> sense;

  // What a data-in command sends, before it is cut to the data phase.
  std::vector<uint8_t> DataIn(const uint8_t* command) const;
  // A data-out command's data phase.
  void DataOut(const uint8_t* command, const uint8_t* bytes, size_t length);
  // The sense bytes: fixed format without sense when none were given.
  const std::vector<uint8_t>& Sense() const;
  // Standard 36-byte inquiry data from "type=", "vendor=", "product=" and
  // "revision=" words (from `first` on; other words are left to the caller,
  // who gets their indexes); false with the reason for a bad value.
  bool SetInquiry(const std::vector<std::string>& words, size_t first, std::vector<size_t>* others,
                  std::string* error);

  static std::vector<uint8_t> StandardInquiry(uint8_t type, const std::string& vendor, const std::string& product,
                                              const std::string& revision);
};

// The opcodes the target answers.
inline constexpr uint8_t kOpRequestSense = 0x03;
inline constexpr uint8_t kOpRead6 = 0x08;
inline constexpr uint8_t kOpSend6 = 0x0A;
inline constexpr uint8_t kOpInquiry = 0x12;

// --- Settings lines: "key = value", '#' starts a comment --------------------------
std::string Trim(const std::string& text);
// Splits "key = words..." (false when there is no '='); an empty line
// (after the comment is cut) gives an empty key.
bool SplitLine(const std::string& line, std::string* key, std::string* value);
// Words separated by blanks; a double-quoted part (which may hold blanks)
// belongs to its word without the quotes. False for an unbalanced quote.
bool SplitWords(const std::string& text, std::vector<std::string>* words);
// A decimal or 0x hexadecimal number up to the limit.
bool ParseNumber(const std::string& text, uint32_t limit, uint32_t* value);
// Hexadecimal bytes of words[first...], with or without blanks between them.
bool ParseHex(const std::vector<std::string>& words, size_t first, std::vector<uint8_t>* bytes);
// A settings line as its key and words (an empty line: an empty key); false
// with the reason for a line without '=', with an unbalanced quote or
// without a value.
bool ParseLine(const std::string& line, std::string* key, std::vector<std::string>* words, std::string* error);
// Applies every line of a settings file (a missing file applies nothing);
// false at the first line refused, with "<path>:<line>: <reason>".
bool LoadFile(const std::string& path, const std::function<bool(const std::string&, std::string*)>& apply,
              std::string* error);
// "name=value" split at the first '='.
void SplitAssignment(const std::string& word, std::string* name, std::string* value);
// Bytes as "12 ab 00".
std::string Hex(const uint8_t* bytes, size_t count);

}  // namespace loopback
