// The token language of imprinter, digital-stamp and image-address formats:
// the scanner, the token parsers with their numbered errors, the message
// pieces, the token XML, and the objects QorbTokenParser and
// QorbTokenParserEx.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "objects.h"
#include "sdklib/sax.h"
#include "tokens.h"

namespace {

// Character classes of the C locale for bytes 1 to 127; bytes 0x80 to 0xFF
// are neither digits, punctuation nor white space.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The cast keeps bytes from 0x80 up from turning negative; they lie past 126 and so in none of the
// ranges. '_' counts as punctuation, so after an opening '%' the scanner reads it as a delimiter,
// never as a specifier.
bool isPunct(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 33 && u <= 47) || (u >= 58 && u <= 64) || (u >= 91 && u <= 96) || (u >= 123 && u <= 126);
}
bool isSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// True when `text` is all digits and its value lies in [low, high].
bool digitsInRange(const std::string& text, int low, int high) {
  // Nine digits at most keep std::stoi from overflowing, since 999999999 still fits an int.
  // Leading zeros pass: "03" is read as 3.
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), isDigit)) return false;
  const int value = std::stoi(text);
  return value >= low && value <= high;
}

// One token as the scanner collects it. Validation and element names go by the first character of
// the specifier; an empty specifier is treated as '\0'.
struct TokenObject {
  bool allowed = true;  // the extended parser's callback answer
  std::string specifier, modifier, delimiter, text;
};
using TokenObjectEx = TokenObject;
using TokenList = std::vector<std::shared_ptr<TokenObject>>;

constexpr size_t kPieceLength = 20;
// Limits the distinct pieces of a whole format, not its message tokens: one long text can use up
// several, and a repeated text adds none.
constexpr int kMaxMessages = 6;

// Rewrites the texts into message pieces of at most 20 characters, sorted
// longest first without duplicates; answers their number.
int ProcessMessages(std::vector<std::string>& list) {
  std::vector<std::string> pieces;
  for (const std::string& text : list) {
    std::string_view rest(text);
    // Lengths are in bytes. A text of exactly 20 stays whole, and an empty text yields one empty
    // piece.
    while (rest.size() > kPieceLength) {
      size_t cut = kPieceLength;
      // Tries positions 19 down to 1 and cuts before the last blank or punctuation character,
      // which then opens the next piece. With its only blank at position 12, a text of 25 becomes
      // pieces of 12 and 13. Position 0 is left out because a cut there would remove nothing and
      // the loop would not end.
      for (size_t k = kPieceLength; k-- > 1;) {
        if (isSpace(rest[k]) || isPunct(rest[k])) {
          cut = k;
          break;
        }
      }
      pieces.emplace_back(rest.substr(0, cut));
      rest.remove_prefix(cut);
    }
    pieces.emplace_back(rest);
  }
  // std::unique drops only neighbouring duplicates, so the alphabetical sort has to come first.
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  // Being stable, this sort keeps pieces of equal length in alphabetical order. Longest first
  // matters to the template reader, which replaces pieces in list order: a short piece placed
  // earlier could break up a longer one that contains it.
  std::stable_sort(pieces.begin(), pieces.end(), [](const std::string& a, const std::string& b) {
    return a.size() > b.size();
  });
  list = std::move(pieces);
  return static_cast<int>(list.size());
}

[[noreturn]] void fail(int32_t code, int32_t position) { throw qorb_token_parser_exception(code, position); }

// The sink that the scanner drives.
class TokenParserInterface {
 public:
  virtual ~TokenParserInterface() = default;
  virtual void BeginFormat() = 0;
  virtual void EndFormat() = 0;
  virtual void BeginToken(char c) = 0;
  virtual void EndToken() = 0;
  virtual void AddModifierChar(char c) = 0;
  virtual void AddDelimiterChar(char c) = 0;
  virtual void SetSpecifier(char c) = 0;
  virtual void AddTextChar(char c) = 0;
  // Called from EndToken, not by the scanner; an implementation refuses a token by throwing.
  virtual void ValidateToken(const TokenObject& token) = 0;
  virtual int ProcessMessages(std::vector<std::string>& list) = 0;
};

// Collects the scanner's events into tokens and messages and throws on the first token that breaks
// a rule. One parser serves one format: BeginFormat resets messages, positions and the newline
// count, while tokens keeps growing.
class TokenParser : public TokenParserInterface {
 public:
  void BeginFormat() override {
    messages.clear();
    pos_ = start_ = specifierPos_ = modifierPos_ = delimiterPos_ = textPos_ = 0;
    modifierCount_ = 0;
    newlines_ = 0;
  }
  // Turns the raw message texts into the sorted pieces that the token XML lists.
  void EndFormat() override { ProcessMessages(messages); }
  void BeginToken(char c) override {
    // A blank token is not counted here, because SetSpecifier('_') counts its single character.
    if (c != ' ') start_ = pos_++;
    modifierCount_ = 0;
    token_ = TokenObject();
  }
  void EndToken() override {
    if (token_.specifier == "S") {
      // The scanner delivers all digits as modifier, so the counter's leading digit is split off
      // here, before validation. "%0S" becomes delimiter "0" without a modifier, "%05S" delimiter
      // "0" and modifier "5", while "%5S" keeps its modifier "5".
      if (token_.modifier == "0" && token_.delimiter.empty()) {
        token_.delimiter = "0";
        token_.modifier.clear();
      }
      if (token_.modifier.size() >= 2 && token_.delimiter.empty()) {
        token_.delimiter = token_.modifier.substr(0, 1);
        token_.modifier.erase(0, 1);
      }
      // The split-off digit stands just before the last modifier digit: in "%05S" the '5' is at 2,
      // so a delimiter error reports 1.
      delimiterPos_ = modifierPos_ == 0 ? 0 : modifierPos_ - 1;
    }
    // The virtual call reaches the extended rules in TokenParserEx. It throws before the push, so
    // a refused token is never stored.
    ValidateToken(token_);
    tokens.push_back(std::make_shared<TokenObject>(token_));
  }
  void AddModifierChar(char c) override {
    // The '#' of a counter was already counted by BeginToken.
    if (c != '#') modifierPos_ = pos_++;
    ++modifierCount_;
    token_.modifier += c;
  }
  void AddDelimiterChar(char c) override {
    delimiterPos_ = pos_++;
    token_.delimiter += c;
  }
  void SetSpecifier(char c) override {
    if (c == 'M') {
      // Takes back the step made by BeginToken: a text has no opening '%', and AddTextChar counts
      // its first character itself. The text "ab" thus has its characters at 0 and 1.
      --pos_;
    } else {
      specifierPos_ = pos_++;
      // Counted before EndToken validates, so the check there already includes this newline.
      if (c == 'N') ++newlines_;
    }
    token_.specifier += c;
  }
  void AddTextChar(char c) override {
    textPos_ = pos_++;
    token_.text += c;
  }
  void ValidateToken(const TokenObject& t) override {
    // The case decides the error numbers. Where both modifier and delimiter are wrong, the one
    // tested first is reported.
    switch (t.specifier.empty() ? '\0' : t.specifier[0]) {
      case 'Y':
        if (!t.modifier.empty() && !oneDigit(t.modifier)) fail(3, modifierPos_);
        // Fails when the delimiter holds none of the four characters: "%/Y" passes, "%:Y" is error
        // 2.
        if (!t.delimiter.empty() && t.delimiter.find_first_of("_/.-") == std::string::npos) fail(2, delimiterPos_);
        break;
      case 'T':
        if (!t.modifier.empty() && !oneDigit(t.modifier)) fail(6, modifierPos_);
        if (!t.delimiter.empty()) fail(5, delimiterPos_);
        break;
      case 'S':
        // Sees the parts after EndToken's split: "%012S" arrives as delimiter "0" and modifier
        // "12" and fails with 9, "%25S" has delimiter "2" and fails with 14. The "#" comes from
        // the scanner's single '#' token.
        if (!t.modifier.empty() && t.modifier != "#" && !digitsInRange(t.modifier, 1, 9)) fail(9, modifierPos_);
        if (!t.delimiter.empty() && !digitsInRange(t.delimiter, 0, 1)) fail(14, delimiterPos_);
        break;
      case 'M': {
        // ProcessMessages rewrites its argument, so the count is tried on a copy and messages
        // keeps whole texts until EndFormat. A text of 45 characters without a break takes three
        // of the six pieces (20, 20 and 5).
        std::vector<std::string> copy = messages;
        copy.push_back(t.text);
        if (ProcessMessages(copy) > kMaxMessages) fail(32, textPos_);
        messages.push_back(t.text);
        break;
      }
      case 'N':
        if (!t.delimiter.empty()) fail(24, delimiterPos_);
        if (!t.modifier.empty()) fail(24, modifierPos_);
        // The count runs over the whole format, so the third "%N" fails wherever it stands.
        if (newlines_ > 2) fail(23, start_);
        break;
      case '_':
        break;
      // Specifiers are case-sensitive here: "%y" ends up in this branch.
      default:
        fail(26, specifierPos_);
    }
  }
  // The leading :: picks the free function; without it the method would call itself without end.
  int ProcessMessages(std::vector<std::string>& list) override { return ::ProcessMessages(list); }

  TokenList tokens;
  // Whole texts while scanning, sorted pieces after EndFormat.
  std::vector<std::string> messages;

 protected:
  static bool oneDigit(const std::string& s) { return s.size() == 1 && isDigit(s[0]) && s[0] != '0'; }
  // pos_ is the next position to hand out; the others hold the latest position of their kind. They
  // are reset per format, not per token, and go into the exceptions.
  int32_t pos_ = 0, start_ = 0, specifierPos_ = 0, modifierPos_ = 0, delimiterPos_ = 0, textPos_ = 0;
  int modifierCount_ = 0;
  int newlines_ = 0;
  TokenObject token_;
};

// The extended rules: the callback's consent, the image-address fields and
// the level token.
class TokenParserEx final : public TokenParser {
 public:
  explicit TokenParserEx(QorbTokenParserExCallback* callback = nullptr) : callback_(callback) {}
  void ValidateToken(const TokenObject& t) override {
    const char s = t.specifier.empty() ? '\0' : t.specifier[0];
    // Asked for every token, texts and blanks included, before any other rule. The callback gets
    // 'z' in place of the real modifier and delimiter, and a refusal ends the whole parse.
    if (callback_ && !callback_->IsTokenAllowed(s, 'z', 'z')) fail(27, specifierPos_);
    if (s >= 'A' && s <= 'F') {
      if (!t.delimiter.empty()) fail(21, delimiterPos_);
      if (!t.modifier.empty()) fail(27, modifierPos_);
      return;
    }
    if (s == 'L') {
      if (!t.delimiter.empty()) fail(21, delimiterPos_);
      if (!t.modifier.empty() && !digitsInRange(t.modifier, 1, 3)) fail(9, modifierPos_);
      return;
    }
    // Date, time, counter, message, newline and blank keep the plain rules, and unknown specifiers
    // still fail with 26.
    TokenParser::ValidateToken(t);
  }

 private:
  // May be null; it is not deleted here and must outlive the scan.
  QorbTokenParserExCallback* callback_;
};

// Splits a format string (up to its end or first NUL) into tokens.
class TokenScanner {
 public:
  // Only a view is kept, so the format must stay alive until Scan returns.
  explicit TokenScanner(const char* format) : text_(format ? format : "") {}

  void Scan(TokenParserInterface& sink) {
    // Between tokens the next character decides what starts. After '%', Opened consumes nothing
    // and only picks the state for the current character, so digits and punctuation may alternate
    // until a specifier closes the token. "%05S" runs Opened, Digits for '0' and '5', Opened,
    // Specifier.
    enum State { Between, Opened, Digits, Punctuation, Specifier, Text } state = Between;
    sink.BeginFormat();
    const size_t n = text_.size();
    size_t i = 0;
    auto next = [&](size_t at) { return at + 1 < n ? text_[at + 1] : '\0'; };
    while (i < n) {
      const char c = text_[i];
      if (state == Between) {
        // Must be tested before the single characters, or "%%" would open a format token instead
        // of starting a text with a literal '%'.
        if ((c == '%' || c == '#') && next(i) == c) {
          sink.BeginToken(c);
          sink.SetSpecifier('M');
          sink.AddTextChar(c);
          i += 2;
          state = Text;
        } else if (c == '%') {
          sink.BeginToken(c);
          ++i;
          state = Opened;
        } else if (c == '#') {
          // A single '#' is a complete counter token, with '#' as its modifier and no specifier
          // letter to wait for.
          sink.BeginToken(c);
          sink.SetSpecifier('S');
          sink.AddModifierChar('#');
          sink.EndToken();
          ++i;
        } else if (c == ' ') {
          blank(sink);
          ++i;
        } else {
          sink.BeginToken(c);
          sink.SetSpecifier('M');
          sink.AddTextChar(c);
          ++i;
          state = Text;
        }
      } else if (state == Opened) {
        state = isDigit(c) ? Digits : isPunct(c) ? Punctuation : Specifier;
      } else if (state == Digits) {
        sink.AddModifierChar(c);
        ++i;
        // At the end of the format the state stays Digits, the loop ends and the unfinished token
        // is never passed to EndToken.
        if (i < n && !isDigit(text_[i])) state = Opened;
      } else if (state == Punctuation) {
        sink.AddDelimiterChar(c);
        ++i;
        if (i < n && !isPunct(text_[i])) state = Opened;
      } else if (state == Specifier) {
        sink.SetSpecifier(c);
        sink.EndToken();
        ++i;
        state = Between;
      } else {  // Text
        if (c == '%' || c == '#') {
          if (next(i) == c) {
            sink.AddTextChar(c);
            i += 2;
          } else if (c == '%' && i + 1 >= n) {
            // Leaves the loop with the state still Text, so the text before the '%' is still
            // stored below.
            break;  // a lone '%' that ends the format is dropped
          } else {
            // i stays put, so the same '%' or '#' is read again as the start of a token.
            sink.EndToken();
            state = Between;
          }
        } else if (c == ' ' && (next(i) == '%' || next(i) == '#' || next(i) == ' ')) {
          // A blank becomes a token of its own only before '%', '#' or another blank; otherwise it
          // belongs to the text. "a b" is one text, "a  b" gives text, two blanks and text, and a
          // single blank at the very end stays in the text.
          sink.EndToken();
          blank(sink);
          ++i;
          state = Between;
        } else {
          sink.AddTextChar(c);
          ++i;
        }
      }
    }
    // An opened format token without its specifier is dropped.
    if (state == Text) sink.EndToken();
    sink.EndFormat();
  }

 private:
  static void blank(TokenParserInterface& sink) {
    sink.BeginToken(' ');
    sink.SetSpecifier('_');
    sink.EndToken();
  }
  std::string_view text_;
};

// --- Token XML ---------------------------------------------------------------

// Where the token XML goes: the kit writer or the library's own.
class TokenXmlOut {
 public:
  using Attributes = std::vector<std::pair<const char*, std::string>>;
  virtual ~TokenXmlOut() = default;
  virtual void start(const char* name) = 0;
  // An element with its attributes and, unless empty, its text as CDATA.
  virtual void element(const char* name, const Attributes& attributes, const std::string& text) = 0;
  virtual void end() = 0;
  // Closes the document and returns it, so it comes last, after each start has had its end.
  virtual std::string output() = 0;
};

class KitXmlOut final : public TokenXmlOut {
 public:
  KitXmlOut() { check(writer_.StartDocument(nullptr)); }
  void start(const char* name) override { check(writer_.StartElement(name, nullptr)); }
  void element(const char* name, const Attributes& attributes, const std::string& text) override {
    sdk::SAXAttributeC list;
    for (const auto& [n, v] : attributes) list.AddAttribute(n, v.c_str());
    if (text.empty()) {
      check(writer_.StartElement(name, attributes.empty() ? nullptr : &list));
      check(writer_.EndElement(nullptr));
    } else {
      check(writer_.WriteElement(name, text.c_str(), true, attributes.empty() ? nullptr : &list));
    }
  }
  void end() override { check(writer_.EndElement(nullptr)); }
  std::string output() override {
    check(writer_.EndDocument());
    std::string out;
    check(writer_.GetOutput(out));
    return out;
  }

 private:
  static void check(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
  }
  sdk::SAXWriterC writer_;
};

class LibraryXmlOut final : public TokenXmlOut {
 public:
  LibraryXmlOut() : writer_(utilkit::newXmlWriter()) { check(writer_->StartDocument()); }
  void start(const char* name) override { check(writer_->StartElement(name, 0)); }
  void element(const char* name, const Attributes& attributes, const std::string& text) override {
    // Set number 0 stands for no attributes; otherwise the writer creates a set and is given its
    // number.
    uint32_t set = 0;
    if (!attributes.empty()) {
      set = writer_->CreateAttribute();
      for (const auto& [n, v] : attributes) writer_->Attribute(set)->Add(n, v.c_str());
    }
    if (text.empty()) {
      check(writer_->StartElement(name, set));
      check(writer_->EndElement());
    } else {
      check(writer_->WriteElement(name, text.c_str(), true, set));
    }
  }
  void end() override { check(writer_->EndElement()); }
  std::string output() override {
    check(writer_->EndDocument());
    char* text = nullptr;
    check(writer_->GetOutput(&text));
    std::string out = text ? text : "";
    // The writer hands over the buffer, which must be freed with delete[].
    delete[] text;
    return out;
  }

 private:
  // The library's writer answers 1 when it has no platform writer.
  static void check(HRESULT hr) {
    // 1 is a success code to FAILED, so it needs its own test.
    if (hr == 1) _com_issue_error(E_POINTER);
    if (FAILED(hr)) _com_issue_error(hr);
  }
  std::unique_ptr<QorbXmlWriterInterface> writer_;
};

const char* elementName(const std::string& specifier, bool extended) {
  // toupper needs an unsigned char value; a negative char would be undefined behaviour.
  const char s = specifier.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(specifier[0])));
  switch (s) {
    case 'Y': return "date";
    case 'T': return "time";
    case 'S': return "counter";
    case 'M': return "message";
    case 'N': return "newline";
    case '_': return "blank";
    default: break;
  }
  if (extended) {
    static const char* const fields[] = {"iafielda", "iafieldb", "iafieldc", "iafieldd", "iafielde", "iafieldf"};
    if (s == 'L') return "level";
    if (s >= 'A' && s <= 'F') return fields[s - 'A'];
  }
  return "error";
}

// The token XML: the message pieces, then the tokens (the extended parser
// leaves out those its callback refused).
std::string WriteTokenXml(TokenXmlOut& out, const TokenList& tokens, const std::vector<std::string>& messages,
                          bool extended) {
  out.start("processedtokens");
  if (!messages.empty()) {
    out.start("messages");
    // The index starts at 1 and follows the sorted order, matching the number the template reader
    // writes in place of the piece.
    for (size_t i = 0; i < messages.size(); ++i)
      out.element("message", {{"index", std::to_string(i + 1)}, {"length", std::to_string(messages[i].size())}},
                  messages[i]);
    out.end();
  }
  out.start("tokens");
  for (const auto& token : tokens) {
    // The message pieces were built during the scan, so those of a refused text are still listed
    // above.
    if (extended && !token->allowed) continue;
    TokenXmlOut::Attributes attributes;
    if (!token->modifier.empty()) attributes.emplace_back("modifier", token->modifier);
    if (!token->delimiter.empty()) attributes.emplace_back("delimiter", token->delimiter);
    out.element(elementName(token->specifier, extended), attributes, token->text);
  }
  out.end();
  out.end();
  return out.output();
}

// Calls the callback for every token with one shared stream; the result is
// the stream's text up to its first NUL.
template <class Callback>
std::string expand(const TokenList& tokens, Callback* callback) {
  std::ostringstream stream;
  for (const auto& t : tokens) callback->WriteToken(t->specifier, t->modifier, t->delimiter, t->text, stream);
  std::string text = stream.str();
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

int store(std::string& result, std::string text) {
  result = std::move(text);
  return static_cast<int>(result.size());
}

class QorbTokenParser final : public QorbTokenParserInterface {
 public:
  int ParseFormat(const char* format, std::string& result) override {
    TokenParser parser;
    // If the scan throws, result keeps its old value.
    TokenScanner(format).Scan(parser);
    KitXmlOut out;
    return store(result, WriteTokenXml(out, parser.tokens, parser.messages, false));
  }
  int ParseTokenXml(const char* xml, std::string& result) override {
    return store(result, utilkit::readTokenXml(xml, utilkit::TokenXmlOutput::FormatString));
  }
  int Convert(const char* xml, std::string& result) override {
    return store(result, utilkit::readTokenXml(xml, utilkit::TokenXmlOutput::Template));
  }
  int ProcessTemplate(const char* format, std::string& result, QorbTokenParserCallback* callback) override {
    // Without a callback the format is not even scanned, so a faulty one raises no error and the
    // answer is 0.
    if (!callback) return store(result, std::string());
    TokenParser parser;
    TokenScanner(format).Scan(parser);
    return store(result, expand(parser.tokens, callback));
  }
  [[noreturn]] void Throw(int32_t code, int32_t value) override { throw qorb_token_parser_exception(code, value); }
};

class QorbTokenParserEx final : public QorbTokenParserExInterface {
 public:
  int ParseFormat(const char* format, std::string& result, QorbTokenParserExCallback* callback) override {
    // Made without the callback on purpose: a refusal then only marks the token below and leaves
    // it out of the XML, instead of failing the format with 27.
    TokenParserEx parser;
    TokenScanner(format).Scan(parser);
    // Without a callback every token is allowed.
    if (callback) {
      for (auto& token : parser.tokens) {
        auto first = [](const std::string& s) { return s.empty() ? '\0' : s[0]; };
        token->allowed = callback->IsTokenAllowed(first(token->specifier), first(token->modifier),
                                                  first(token->delimiter));
      }
    }
    LibraryXmlOut out;
    return store(result, WriteTokenXml(out, parser.tokens, parser.messages, true));
  }
  int ParseTokenXml(const char* xml, std::string& result, QorbTokenParserExCallback*) override {
    return store(result, utilkit::readTokenXmlEx(xml, utilkit::TokenXmlOutput::FormatString));
  }
  int Convert(const char* xml, std::string& result, QorbTokenParserExCallback*) override {
    return store(result, utilkit::readTokenXmlEx(xml, utilkit::TokenXmlOutput::Template));
  }
  int ProcessTemplate(const char* format, std::string& result, QorbTokenParserExCallback* callback) override {
    if (!callback) return store(result, std::string());
    // Here the parser gets the callback, so one refusal throws before any token is written, and
    // expand need not look at the allowed flag.
    TokenParserEx parser(callback);
    TokenScanner(format).Scan(parser);
    return store(result, expand(parser.tokens, callback));
  }
  [[noreturn]] void Throw(int32_t code, int32_t value) override { throw qorb_token_parser_exception(code, value); }
};

}  // namespace

QorbTokenParserInterface* utilkit::newTokenParser() { return new QorbTokenParser; }
QorbTokenParserExInterface* utilkit::newTokenParserEx() { return new QorbTokenParserEx; }
