// A token parser that converts every template to one fixed text and whose
// display is always short, for the set-up commands that copy the converted
// text into their fields; and a run of "Z", the filler of those fields.
#pragma once

#include <string>
#include <utility>

#include "drvcore/tokens.h"

inline std::string Z(size_t n) { return std::string(n, 'Z'); }

class FixedParser : public QorbTokenParserExInterface {
 public:
  explicit FixedParser(std::string converted) : m_Converted(std::move(converted)) {}
  int ParseFormat(const char*, std::string& result, QorbTokenParserExCallback*) override {
    result = "<processedtokens><tokens/></processedtokens>";
    return static_cast<int>(result.size());
  }
  int ParseTokenXml(const char*, std::string& result, QorbTokenParserExCallback*) override {
    result.clear();
    return 0;
  }
  int Convert(const char*, std::string& result, QorbTokenParserExCallback*) override {
    result = m_Converted;
    return static_cast<int>(result.size());
  }
  int ProcessTemplate(const char*, std::string& result, QorbTokenParserExCallback*) override {
    result = "short";
    return 5;
  }
  [[noreturn]] void Throw(int32_t code, int32_t value) override { throw qorb_token_parser_exception(code, value); }

 private:
  std::string m_Converted;
};
