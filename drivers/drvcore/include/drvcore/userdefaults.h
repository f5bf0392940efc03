// The user defaults: "userdefaults.xml" of the driver's work folder is
// translated while it is parsed into the tag file "defaults.ini" of the
// temporary folder, which the driver then restores its tags from. Camera
// sides and colour streams become the image-window numbers of the tags; a
// "streams" element can reassign which window carries which image.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sdklib/sax.h"
#include "win32/types.h"

class SDK_DRIVERC;
class SDKTagBaseC;

class CDefaultTagsHandler : public sdk::SAXContentHandlerC {
 public:
  // The element and attribute names the handler knows; other names are -1.
  // 13 (no stream kind) and 15 (both sides) are also the reset values.
  enum NameId {
    kQorb = 0,
    kDriver = 1,
    kBootOnly = 2,
    kFalse = 3,
    kTrue = 4,
    kStreams = 5,
    kStream = 6,
    kUserDefaults = 7,
    kCamera = 8,
    kValue = 9,
    kName = 10,
    kSide = 11,
    kFront = 12,
    kNoStream = 13,
    kBack = 14,
    kBoth = 15,
    kPrimary = 16,
    kColor = 18,
    kBitonal = 19,
    kBw = 20,
    kRgb = 21,
    kGray = 22,
  };

  // tag: a tag whose name alone is taken as a tag element (0: every tag).
  // Fills the stream table from the formats of the four image windows.
  CDefaultTagsHandler(SDK_DRIVERC* driver, uint16_t tag);
  ~CDefaultTagsHandler() override;

  const char* GetName() override;
  int OnStartDocument() override;
  int OnEndDocument() override;
  int OnUnused(int32_t value) override;
  int OnElementStart(const char* name) override;
  int OnCharacters(const char* text) override;
  int OnElementEnd(const char* name) override;
  int OnAttribute(const char* name, const char* value) override;

  // Creates "defaults.ini" in the temporary folder and writes its section
  // line; false when the file could not be created.
  bool CreateDefaultsIni();
  // The value lines of the tag of that name, with the text as the value.
  void WriteTagLine(const char* name);
  // One "stream" element of "front" or "back": the next window of that
  // side carries the image kind of the text ("bw", "rgb", "gray").
  void AddStream(const char* text);
  // The SamplesPerPixel and BitsPerSample lines of the stream table.
  void WriteStreamFormats();
  // The window of a stream key (kind << 8 | side), 0 when absent.
  int32_t StreamWindow(uint16_t key) const;
  // "(n)" for each index tag after the first, with that index tag's first
  // choice.
  static std::string IndexSuffix(SDKTagBaseC* tag);
  // The innermost element id (-1 when none); traces "stack::peek(%d)".
  int32_t Peek() const;
  int32_t Pop();
  void Push(int32_t id);

  static int32_t NameToId(const char* name);
  // Whether "defaults.ini" was created by the last document.
  bool CreatedFile() const { return m_bCreated; }
  const std::map<uint16_t, int32_t>& StreamTable() const { return m_Streams; }

 private:
  void Write(const std::string& line);
  void CloseFile();

  SDK_DRIVERC* m_pDriver;
  SDKTagBaseC* m_pTag = nullptr;
  std::string m_TagName;
  int32_t m_lFilterId = -1;
  HANDLE m_hFile;
  bool m_bCreated = false;
  std::vector<int32_t> m_Stack;
  std::string m_Text;
  std::string m_Section;
  bool m_bInBlock = false;
  int32_t m_lSide = kBoth;
  int32_t m_lStream = kNoStream;
  bool m_bValueAttribute = false;
  // Stream key (kind << 8 | side) to (window << 16 | stream id).
  std::map<uint16_t, int32_t> m_Streams;
  int32_t m_lStreamCounter = 1;
  int32_t m_lStreamKind = kBitonal;
};
