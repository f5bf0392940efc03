// The readers of token XML: TokenStringHandler and TokenTemplateHandler on
// the library's build of the kit SAX classes, and their twins on the
// library's own XML parser.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "objects.h"
#include "sdklib/sax.h"
#include "tokens.h"

namespace {

// The kit SAX classes as the library builds them.
class SDKSAXXMLParserC : public sdk::SAXParserC {
 public:
  SDKSAXXMLParserC() : SAXParserC(sdk::SAXFlavour::Tools) {}
};
using SDKSAXContentHandlerC = sdk::SAXContentHandlerC;

enum class Element {
  None, Unknown, ProcessedTokens, Tokens, Date, Time, Counter, Messages, Message, Newline, Blank,
  Specifier, Delimiter, Modifier, Index, Error, Level, FieldA, FieldB, FieldC, FieldD, FieldE, FieldF,
};

// The names of elements and attributes; the extended readers know the
// level and image-address field elements too.
class TokenElementTable {
 public:
  explicit TokenElementTable(bool extended) {
    map_ = {{"processedtokens", Element::ProcessedTokens}, {"tokens", Element::Tokens},
            {"date", Element::Date}, {"time", Element::Time}, {"counter", Element::Counter},
            {"messages", Element::Messages}, {"message", Element::Message}, {"newline", Element::Newline},
            {"blank", Element::Blank}, {"specifier", Element::Specifier}, {"delimiter", Element::Delimiter},
            {"modifier", Element::Modifier}, {"index", Element::Index}, {"error", Element::Error}};
    if (extended) {
      map_.insert({{"level", Element::Level}, {"iafielda", Element::FieldA}, {"iafieldb", Element::FieldB},
                   {"iafieldc", Element::FieldC}, {"iafieldd", Element::FieldD}, {"iafielde", Element::FieldE},
                   {"iafieldf", Element::FieldF}});
    }
  }
  Element find(const char* name) const {
    auto it = map_.find(name ? name : "");
    return it == map_.end() ? Element::Unknown : it->second;
  }

 private:
  std::map<std::string, Element> map_;
};

bool isField(Element e) { return e >= Element::FieldA && e <= Element::FieldF; }
char fieldLetter(Element e) { return static_cast<char>('A' + (static_cast<int>(e) - static_cast<int>(Element::FieldA))); }

// White space of the C locale; bytes 0x80 to 0xFF are not white space.
bool blankOnly(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
    if (*p != ' ' && (*p < 9 || *p > 13)) return false;
  return true;
}

// One part of a template: letters written for tokens, or the text of a
// message token (numbers replace its pieces at the end of the document).
struct Segment {
  bool message;
  std::string text;
};

// The reading shared by the four handlers. Answers false to stop the parse.
class TokenXmlReader {
 public:
  TokenXmlReader(utilkit::TokenXmlOutput output, bool extended) : table_(extended), output_(output) {}

  bool start(const char* name) {
    const Element id = table_.find(name);
    if (id == Element::Message) raw_.clear();
    if (output_ == utilkit::TokenXmlOutput::FormatString) {
      if (id == Element::Error) return false;
      stack_.push_back(id);
      if (id != Element::Message && id != Element::Tokens && id != Element::Unknown) {
        specifier_.clear();
        modifier_.clear();
        delimiter_.clear();
        text_.clear();
      }
      if (id == Element::Date) specifier_ = "Y";
      if (id == Element::Time) specifier_ = "T";
      if (id == Element::Counter) specifier_ = "S";
      if (id == Element::Level) specifier_ = "L";
    } else {
      stack_.push_back(id);
    }
    return true;
  }

  void attribute(const char* name, const char* value) {
    if (output_ != utilkit::TokenXmlOutput::FormatString || stack_.empty()) return;
    const Element top = stack_.back();
    if (top != Element::Date && top != Element::Time && top != Element::Counter && top != Element::Level) return;
    switch (table_.find(name)) {
      case Element::Specifier: specifier_ = value; break;
      case Element::Modifier: modifier_ = value; break;
      case Element::Delimiter: delimiter_ = value; break;
      default: break;
    }
  }

  // A message's text may come in pieces (the reader ends a piece at each
  // escaped '<' or '&'): they are joined and the whole text is taken at the
  // element's end.
  void characters(const char* text) {
    if (stack_.empty() || stack_.back() != Element::Message || !text) return;
    raw_ += text;
  }

  void end() {
    if (stack_.empty()) return;
    const Element id = stack_.back();
    if (id == Element::Message) takeMessage();
    stack_.pop_back();
    const Element parent = stack_.empty() ? Element::None : stack_.back();
    if (output_ == utilkit::TokenXmlOutput::FormatString)
      endFormat(id, parent);
    else
      endTemplate(id, parent);
  }

  std::string result() {
    if (output_ == utilkit::TokenXmlOutput::FormatString) return out_;
    return replaceMessages();
  }

 private:
  // A blank text keeps the text before it.
  void takeMessage() {
    if (blankOnly(raw_.c_str())) return;
    if (output_ == utilkit::TokenXmlOutput::Template) {
      message_ = raw_;
      return;
    }
    // Both escape characters of literal text are doubled, so that the
    // format string reads back as the same text.
    text_.clear();
    for (char c : raw_) {
      text_ += c;
      if (c == '%' || c == '#') text_ += c;
    }
  }

  void endFormat(Element id, Element parent) {
    switch (id) {
      case Element::Counter:
        // The fill flag goes before the width, as the scanner reads them.
        if (modifier_ == "#") out_ += '#';
        else out_ += '%' + delimiter_ + modifier_ + specifier_;
        break;
      case Element::Date:
      case Element::Time:
      case Element::Level:
        out_ += '%' + modifier_ + delimiter_ + specifier_;
        break;
      case Element::Message:
        if (parent == Element::Tokens) out_ += text_;
        break;
      case Element::Newline: out_ += "%N"; break;
      case Element::Blank: out_ += ' '; break;
      default:
        if (isField(id)) {
          out_ += '%';
          out_ += fieldLetter(id);
        }
        break;
    }
  }

  void letter(char c) {
    if (segments_.empty() || segments_.back().message) segments_.push_back({false, std::string()});
    segments_.back().text += c;
  }

  void endTemplate(Element id, Element parent) {
    switch (id) {
      case Element::Date: letter('Y'); break;
      case Element::Time: letter('T'); break;
      case Element::Counter: letter('S'); break;
      case Element::Newline: letter('N'); break;
      case Element::Blank: letter(' '); break;
      case Element::Message:
        if (parent == Element::Tokens) segments_.push_back({true, message_});
        else if (parent == Element::Messages) pieces_.push_back(message_);
        break;
      default:
        if (isField(id)) letter(fieldLetter(id));
        break;
    }
  }

  // Each message piece, in list order and numbered from 1, replaces its
  // occurrences inside the texts of message tokens only: never inside a
  // number already written, nor in the letters of other tokens. An empty
  // piece replaces nothing but keeps its number.
  std::string replaceMessages() const {
    struct Part {
      std::string text;
      int number;  // 0: text still to search
    };
    std::vector<std::vector<Part>> texts;
    for (const auto& s : segments_)
      if (s.message) texts.push_back({{s.text, 0}});
    for (size_t k = 0; k < pieces_.size(); ++k) {
      const std::string& piece = pieces_[k];
      if (piece.empty()) continue;
      for (auto& parts : texts) {
        std::vector<Part> next;
        for (auto& part : parts) {
          if (part.number) {
            next.push_back(part);
            continue;
          }
          size_t from = 0, at;
          while ((at = part.text.find(piece, from)) != std::string::npos) {
            if (at > from) next.push_back({part.text.substr(from, at - from), 0});
            next.push_back({std::string(), static_cast<int>(k + 1)});
            from = at + piece.size();
          }
          if (from < part.text.size()) next.push_back({part.text.substr(from), 0});
        }
        parts = std::move(next);
      }
    }
    std::string out;
    size_t t = 0;
    for (const auto& s : segments_) {
      if (!s.message) {
        out += s.text;
        continue;
      }
      for (const auto& part : texts[t]) out += part.number ? std::to_string(part.number) : part.text;
      ++t;
    }
    return out;
  }

  TokenElementTable table_;
  utilkit::TokenXmlOutput output_;
  std::vector<Element> stack_{Element::None};
  std::string specifier_, modifier_, delimiter_, text_;
  std::string raw_;  // the current message's text so far
  std::string out_;
  std::string message_;
  std::vector<std::string> pieces_;
  std::vector<Segment> segments_;
};

// --- The plain parser's handlers, on the kit SAX classes -------------------

class TokenXmlHandler : public SDKSAXContentHandlerC {
 public:
  TokenXmlHandler(SDKSAXXMLParserC* parser, utilkit::TokenXmlOutput output)
      : SDKSAXContentHandlerC(parser), reader(output, false) {}
  int OnElementStart(const char* name) override { return reader.start(name) ? sdk::kSAXContinue : 0; }
  int OnCharacters(const char* text) override {
    reader.characters(text);
    return sdk::kSAXContinue;
  }
  int OnElementEnd(const char*) override {
    reader.end();
    return sdk::kSAXContinue;
  }
  int OnAttribute(const char* name, const char* value) override {
    reader.attribute(name, value);
    return sdk::kSAXContinue;
  }
  TokenXmlReader reader;
};

class TokenStringHandler final : public TokenXmlHandler {
 public:
  explicit TokenStringHandler(SDKSAXXMLParserC* parser)
      : TokenXmlHandler(parser, utilkit::TokenXmlOutput::FormatString) {}
  const char* GetName() override { return "TokenStringHandler"; }
};

class TokenTemplateHandler final : public TokenXmlHandler {
 public:
  explicit TokenTemplateHandler(SDKSAXXMLParserC* parser) : TokenXmlHandler(parser, utilkit::TokenXmlOutput::Template) {}
  const char* GetName() override { return "TokenTemplateHandler"; }
};

// --- The extended parser's handlers, on the library's XML parser -----------

// Every event answers 0 (go on).
class QorbXmlContentHandler : public IQorbXmlContentHandler {
 public:
  int StartDocument() override { return 0; }
  int EndDocument() override { return 0; }
  int SetValue(int32_t) override { return 0; }
  int StartElement(const char*) override { return 0; }
  int Characters(const char*) override { return 0; }
  int EndElement(const char*) override { return 0; }
  int StartAttributes(const char*) override { return 0; }
  int Attribute(const char*, const char*) override { return 0; }
  int EndAttributes(const char*) override { return 0; }
  int SetController(IQorbXmlContentController*) override { return 0; }
  virtual const char* GetName() = 0;
  virtual int Unused() { return 0; }
};

class TokenXmlHandlerEx : public QorbXmlContentHandler {
 public:
  explicit TokenXmlHandlerEx(utilkit::TokenXmlOutput output) : reader(output, true) {}
  int StartElement(const char* name) override { return reader.start(name) ? 0 : 1; }
  int Characters(const char* text) override {
    reader.characters(text);
    return 0;
  }
  int EndElement(const char*) override {
    reader.end();
    return 0;
  }
  int Attribute(const char* name, const char* value) override {
    reader.attribute(name, value);
    return 0;
  }
  TokenXmlReader reader;
};

class TokenStringHandlerEx final : public TokenXmlHandlerEx {
 public:
  TokenStringHandlerEx() : TokenXmlHandlerEx(utilkit::TokenXmlOutput::FormatString) {}
  const char* GetName() override { return "TokenStringHandler"; }
};

class TokenTemplateHandlerEx final : public TokenXmlHandlerEx {
 public:
  TokenTemplateHandlerEx() : TokenXmlHandlerEx(utilkit::TokenXmlOutput::Template) {}
  const char* GetName() override { return "TokenTemplateHandler"; }
};

template <class String, class Template>
std::unique_ptr<TokenXmlHandler> kitHandler(utilkit::TokenXmlOutput output, SDKSAXXMLParserC* parser) {
  if (output == utilkit::TokenXmlOutput::FormatString) return std::make_unique<String>(parser);
  return std::make_unique<Template>(parser);
}

}  // namespace

std::string utilkit::readTokenXml(const char* xml, TokenXmlOutput output) {
  if (!xml) return std::string();
  SDKSAXXMLParserC parser;
  auto handler = kitHandler<TokenStringHandler, TokenTemplateHandler>(output, &parser);
  if (FAILED(handler->ParseString(xml))) return std::string();
  return handler->reader.result();
}

std::string utilkit::readTokenXmlEx(const char* xml, TokenXmlOutput output) {
  if (!xml) return std::string();
  std::unique_ptr<QorbXmlParserInterface> parser(newXmlParser());
  std::unique_ptr<TokenXmlHandlerEx> handler;
  if (output == TokenXmlOutput::FormatString) handler = std::make_unique<TokenStringHandlerEx>();
  else handler = std::make_unique<TokenTemplateHandlerEx>();
  if (FAILED(parser->ParseString(xml, handler.get(), nullptr))) return std::string();
  return handler->reader.result();
}
