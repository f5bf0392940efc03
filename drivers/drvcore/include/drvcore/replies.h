// The report replies of the scanner that the start-up reads besides the
// capability lists: its language, enumeration reports, range reports, a
// range with its default, and the colour-dropout enumeration, which becomes
// the driver's colour-dropout list. Each handler is made on the caller's
// stack over the driver (or its XML device) and parsed with ParseString, or
// with ParseWithCallback where a callback takes the report's items.
//
// Numbers in reports are decimal texts read as C's atol reads them (a text
// that is no number gives 0). Handlers answer 3 to go on; an answer of 0 at
// an element's end says that the handler needs nothing more of the reply.
//
// Items that come before what they belong to: the keys of the enumeration
// handler start at -1 (no keyword), the range values at minimum 0, maximum
// 0, step 1, and the colour-dropout context at 1 (ordinary), so a "value",
// "range" or "text" element read before its "id", report, "valuecurrent" or
// "context" reaches the callback or the list with those values.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdkxml/wmqhandlers.h"

class SDK_DRIVERC;
class SDKXmlDeviceC;

// One entry of the driver's colour-dropout list.
struct ColorDropoutNode {
  // The contexts that offer the entry: 1 ordinary, 8 colour ("$color").
  uint32_t mask;
  // 0 "(none)", 1 red, 2 green, 3 blue, 4 and up the scanner's other entries.
  int32_t id;
  // The display text, a NUL, the value text, a NUL and a closing NUL.
  char* text;
  ColorDropoutNode* next;
};

// Frees a node and its text block (not the nodes behind it).
void FreeColorDropoutNode(ColorDropoutNode* node);

// Appends the text with its NUL at *position of the buffer and a closing NUL
// behind it; answers the new position (also stored in *position), the
// position of that closing NUL. Answers -1 when the text and both NULs do
// not fit, or for a null buffer, text or position, or a size below 0 or
// above 0x7FFFFFFE (the buffer's first byte then becomes 0, and the file's
// checked-string status 0x80070057).
int32_t MultiStringAppend(char* buffer, int32_t size, int32_t* position, const char* text);

// The scanner's current language: at the end of "valuecurrent" the driver's
// scanner language keyword becomes the key of its text, and the answer is 0.
class CWmqLanguageHandler : public CWmqStatusHandler {
 public:
  explicit CWmqLanguageHandler(SDK_DRIVERC* driver);
  ~CWmqLanguageHandler() override;
  const char* GetName() override { return "CWmqLanguageHandler"; }
  int OnElementEnd(const char* name) override;

 private:
  SDK_DRIVERC* m_pDriver;
};

// An enumeration report ("reportenum", "reportenumdefault"), handed value by
// value to the callback.
class CWmqReportEnumHandler : public CWmqStatusHandler {
 public:
  // (report key, id key, element key 228, value key, valuecurrent key): the
  // handler's answer at that "value" element.
  using Callback = std::function<int(int32_t report, int32_t id, int32_t element, int32_t value,
                                     int32_t valueCurrent)>;

  explicit CWmqReportEnumHandler(SDK_DRIVERC* driver);
  ~CWmqReportEnumHandler() override;
  const char* GetName() override { return "CWmqReportEnumHandler"; }
  int OnElementEnd(const char* name) override;
  // Stores the callback (it stays stored) and parses the text.
  HRESULT ParseWithCallback(const char* text, Callback callback);

 private:
  SDK_DRIVERC* m_pDriver;
  Callback m_Callback;
  int32_t m_nId = -1;
  int32_t m_nReport = -1;
  int32_t m_nValueCurrent = -1;
};

// A range report ("reportrange"), handed range by range to the callback.
class CWmqReportRangeHandler : public CWmqStatusHandler {
 public:
  // (id, minimum, maximum, step): the handler's answer at that "range".
  using Callback = std::function<int(int32_t id, int32_t minimum, int32_t maximum, int32_t step)>;

  explicit CWmqReportRangeHandler(SDK_DRIVERC* driver);
  ~CWmqReportRangeHandler() override;
  const char* GetName() override { return "CWmqReportRangeHandler"; }
  int OnElementStart(const char* name) override;
  int OnElementEnd(const char* name) override;
  HRESULT ParseWithCallback(const char* text, Callback callback);

 private:
  SDK_DRIVERC* m_pDriver;
  Callback m_Callback;
  int32_t m_nId = -1;
  int32_t m_nMinimum = 0;
  int32_t m_nMaximum = 0;
  int32_t m_nStep = 1;
  uint8_t m_bInReport = 0;
};

// The value of one report element (given by its key): while inside that
// element, "readonly" (true when its text is "true"), "stringmaxlength" and
// a copy of "valuecurrent" are kept; the copy is freed at the next document
// start. Every element answers 3.
class CWmqReportHandler : public CWmqStatusHandler {
 public:
  CWmqReportHandler(SDKXmlDeviceC* device, int32_t reportKey);
  ~CWmqReportHandler() override;
  const char* GetName() override { return "CWmqReportHandler"; }
  int OnStartDocument() override;
  int OnElementStart(const char* name) override;
  int OnElementEnd(const char* name) override;

  int32_t m_nReportKey;
  // The "valuecurrent" text, or null.
  std::unique_ptr<char[]> m_pValue;
  int32_t m_nStringMaxLength = 0;
  bool m_bReadOnly = false;
  bool m_bInReport = false;
};

// The value of a single setting a "get" answers: the text of each
// "valuecurrent" that ends inside the reply's root element replaces the
// value; a reply without one keeps the value of the earlier parses. The
// status of a "status" element is recorded as the status handler does.
class CWmqIAHandler : public CWmqStatusHandler {
 public:
  explicit CWmqIAHandler(SDKXmlDeviceC* device);
  ~CWmqIAHandler() override;
  const char* GetName() override { return "CWmqIAHandler"; }
  // 0 at the end of a "valuecurrent" inside the root (the value is all this
  // handler needs), else 3.
  int OnElementEnd(const char* name) override;
  // A copy of the value.
  virtual std::string GetValue();

 private:
  SDKXmlDeviceC* m_pDevice;
  std::string m_Value;
};

// An image address as the scanner reports it, cut at its dots: the spaces
// removed, every non-empty piece before a dot and the non-empty rest after
// the last dot are the parts (an address without a dot has none). The fixed
// field is present unless the address starts with a dot.
struct IAAddressPartsC {
  std::vector<std::string> parts;
  bool fixedField = true;
};
IAAddressPartsC SplitImageAddress(const char* address);

// A counter part of an image address as a number: true only for a text of
// decimal digits whose value fits a signed 32-bit number.
bool ParseIACounterPart(const std::string& part, int32_t& value);

// A range with its default ("reportrangedefault") of the wanted id; the
// values are kept to 16 bits.
class CWmqReportRangeDefaultHandler : public CWmqReportHandler {
 public:
  CWmqReportRangeDefaultHandler(SDKXmlDeviceC* device, int32_t wantedId);
  ~CWmqReportRangeDefaultHandler() override;
  int OnElementStart(const char* name) override;
  int OnElementEnd(const char* name) override;

  int16_t GetMinimum() const { return m_nMinimum; }
  int16_t GetMaximum() const { return m_nMaximum; }
  int16_t GetStep() const { return m_nStep; }
  int16_t GetDefault() const { return m_nDefault; }
  // Whether a reply named the wanted id (its range was read).
  bool IsMatched() const { return m_bMatched != 0; }

 private:
  int32_t m_nWantedId;
  int16_t m_nMinimum = 0;
  int16_t m_nMaximum = 0;
  int16_t m_nStep = 1;
  int16_t m_nDefault = 0;
  uint8_t m_bMatched = 0;
};

// The colour-dropout enumeration: each "text" of a "reportenum" read in the
// language "en_usa" (275) adds an entry to the driver's colour-dropout list,
// or ORs its context into the entry of the same id.
class CWmqECDOListHandler : public CWmqStatusHandler {
 public:
  explicit CWmqECDOListHandler(SDK_DRIVERC* driver);
  ~CWmqECDOListHandler() override;
  const char* GetName() override { return "CWmqECDOListHandler"; }
  int OnElementStart(const char* name) override;
  int OnElementEnd(const char* name) override;
  void SetLanguage(uint32_t language) { m_nLanguage = language; }

 private:
  void AddEntry();

  SDK_DRIVERC* m_pDriver;
  char m_szValue[128] = {};
  char m_szEntry[128] = {};
  int32_t m_nNextCustomId = 4;
  uint32_t m_nContextMask = 1;
  uint8_t m_bInEnum = 0;
  uint32_t m_nLanguage = 275;
};
