// The imprinter and digital-stamp texts: the callback that writes what each
// token of a template stands for (through the tools library's extended token
// parser), the text form of the stamp's specific date and time, and the
// handler that collects the message texts of the token XML.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "sdklib/sax.h"
#include "utilkit/utilkit.h"
#include "win32/time.h"

// The window system's headers rename GetMessage to GetMessageA; the message
// handler's GetMessage keeps its name whatever was included before.
#pragma push_macro("GetMessage")
#undef GetMessage

class SDK_DRIVERC;

// The driver's callback for one conversion of one imprinter or stamp
// template: made on the stack, handed to the parser, read afterwards (the
// used-token mask, the message pieces). The counter, date and time tokens
// store the arguments the template gives in the driver's tags, with their
// usage marks (SDKBitFlagsC m_DisabledMask of the tag: a bit per imprinter
// method, set when the template gave the value, cleared when the setting
// was used).
class TokenCallbackEx : public QorbTokenParserExCallback {
 public:
  explicit TokenCallbackEx(SDK_DRIVERC* driver);

  // False for the letters A to F in mode 1; without image address support
  // false for L, A, B, C and D; true otherwise.
  bool IsTokenAllowed(char specifier, char second, char third) override;
  // Writes the value of the token `specifier` (its first argument the
  // modifier, its second the delimiter, its third the text) and answers 0; a
  // name not in the token table writes nothing.
  int WriteToken(const std::string& specifier, const std::string& modifier, const std::string& delimiter,
                 const std::string& text, std::ostream& out) override;
  virtual ~TokenCallbackEx();

  // The date of format `index` (0 to 8; another index "%m/%d/%y") with its
  // '/' replaced by `delimiter` ('/' keeps them, '_' gives blanks, 0 removes
  // them): today, or StampSpecificDate while StampSpecificDateActive is set
  // (empty when its time value is 0 or less).
  std::string FormatDate(int32_t index, char delimiter);
  // The time of format `index` (0 to 8; another index format 0): now, or
  // StampSpecificTime while StampSpecificTimeActive is set (empty when its
  // time value is 0 or less).
  std::string FormatTime(int32_t index);

  // The token codes: "S" 1, "Y" 2, "T" 3, "M" 4, "_" 5, "L" 6, "N" 7, "A" 8
  // to "D" 11, "E" 12, "F" 13.
  enum : int32_t { kCounter = 1, kDate, kTime, kMessage, kBlank, kLevel, kNewLine, kFieldA, kFieldB, kFieldC, kFieldD,
                   kDocCounter, kPageCounter };

  // ImprinterMethod when made (UpdateImprinterExample sets 1 on the stamp
  // text page: no image-address fields).
  int32_t m_lMode;
  std::map<std::string, int32_t> m_Tokens;
  // Each piece (at most 20 characters) of the message texts written, with
  // its message id '1' to '6'.
  std::map<std::string, char> m_MessagePieces;
  char m_cNextMessageId = '1';
  SDK_DRIVERC* m_pDriver;
  // Bit c set once a token of code c was written.
  uint32_t m_dwUsedTokens = 0;

 private:
  std::string Format(int64_t timeValue, const char* format);
  void WriteCounter(const std::string& width, const std::string& fill, std::ostream& out);
  void WriteDate(const std::string& format, const std::string& delimiter, std::ostream& out);
  void WriteTime(const std::string& format, std::ostream& out);
  void AddMessagePieces(const std::string& text);
};

// The text form of a date and time kept in StampSpecificDate and
// StampSpecificTime: year, month, day, day of week, hour, minute, second and
// milliseconds as decimal numbers joined by '.' (2024.3.15.5.14.30.0.0): the
// day before the day of week.
// Reads the eight fields, one character of any kind between two; fields
// missing from a short or broken text read as 0.
void DateTimeFromText(const char* text, SYSTEMTIME& out);
std::string DateTimeToText(const SYSTEMTIME& time);
// The date ("%4d/%02d/%02d") and the time ("%02d:%02d") of such a text, as
// the imprinter's and the stamp's set-ups send them (a null text reads as "").
std::string DateTimeDatePart(const char* text);
std::string DateTimeTimePart(const char* text);

// Copies a text into a command's byte-array field of `size` bytes, cut to the
// field so that it always ends inside it; a null field or size 0 takes nothing.
void PutFieldText(unsigned char* place, uint32_t size, const std::string& text);
// The length of a text as a printer shows it: without its line feeds.
size_t DisplayLength(const std::string& text);
// The local time of the first seven fields (the milliseconds are not read),
// as mktime gives it (-1 when it cannot be represented).
int64_t TimeValueFromText(const char* text);
int64_t DateTimeToTimeValue(const SYSTEMTIME& time);

// Collects the texts of the "message" elements inside "messages" of the
// token XML, in the order first met, without duplicates; a parse ends at the
// end of "messages".
class MessageHandler : public sdk::SAXContentHandlerC {
 public:
  explicit MessageHandler(sdk::SAXParserC* parser = nullptr) : SAXContentHandlerC(parser) {}
  ~MessageHandler() override;
  const char* GetName() override { return "MessageHandler"; }
  int OnElementStart(const char* name) override;
  int OnCharacters(const char* text) override;
  int OnElementEnd(const char* name) override;
  int OnAttribute(const char* name, const char* value) override;

  size_t GetMessageCount() const { return m_Messages.size(); }
  // The message at `index`, or the empty text (GetMessageOr: `otherwise`)
  // past the last.
  std::string GetMessage(uint32_t index) const { return GetMessageOr(index, ""); }
  std::string GetMessageOr(uint32_t index, const std::string& otherwise) const {
    return index < m_Messages.size() ? m_Messages[index] : otherwise;
  }

  std::string m_sText;
  bool m_bInMessages = false;
  std::vector<std::string> m_Messages;
};

// What one call of SDK_DRIVERC::BuildEndorserString works on: one level of
// the imprinter's template, expanded into the printer write sequence. The
// record lives for the whole imprinter set-up, so that its message list
// gathers the messages of every level.
struct EndorserStringRequest {
  const char* pTemplate = nullptr;
  // 0 for the single text, 1 to 3 for an image-address level.
  int32_t lLevel = 0;
  // The converted text of this level (at most 40 characters are kept).
  std::string sText;
  // The printer write sequence: 160 characters "Z" with the text in its
  // 40-character slot (slot level - 1, the fourth for the single text; the
  // first, ended after 40 characters, without image address support).
  char* pOutput = nullptr;
  uint32_t dwOutputSize = 0;
  bool bImageAddress = false;
  MessageHandler* pHandler = nullptr;
  TokenCallbackEx* pCallback = nullptr;
  // Every message text met so far, in the order first met, without
  // duplicates.
  std::vector<std::string> Messages;
  // How many times the calls initialised COM on this thread; the owner
  // releases COM that many times.
  int32_t nComInits = 0;
};

#pragma pop_macro("GetMessage")
