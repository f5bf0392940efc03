// The start-up tag limits: "qorb.xml" of the common "QORB Drivers" folder
// narrows the choices of tags per driver module and scanner model. The
// handler collects the "limit" elements of one "choicelimit" element; the
// driver (SDK_DRIVERC::ProcessStartupXML) applies them through its
// choice-modify operations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utilkit/utilkit.h"

// One collected limit. operation: 1 add a disabled value, 2 remove one,
// 3 remove all disabled values, 4 add a limit value, 5 remove one, 6 remove
// all limit values; 0 when none was given. Only the low 16 bits of tag find
// the tag.
struct CTagLimit {
  int32_t operation = 0;
  int32_t tag = 0;
  std::string value;
};

class CChoiceLimitHandler : public IQorbXmlContentHandler {
 public:
  // The element and attribute names the handler knows; other names are -1.
  enum NameId {
    kChoiceLimit = 0,
    kLimit = 1,
    kFunction = 2,
    kAddLimitValue = 3,
    kAddDisableValue = 4,
    kRemoveDisableValue = 5,
    kRemoveAllDisableValues = 6,
    kRemoveLimitValue = 7,
    kRemoveAllLimitValues = 8,
    kTag = 9,
    kValue = 10,
  };

  // tags: the tag store that translates tag names (not owned); without one
  // tags are read as numbers.
  explicit CChoiceLimitHandler(QorbTagManagerInterface* tags);
  ~CChoiceLimitHandler() override;

  int StartDocument() override;
  int EndDocument() override;
  int SetValue(int32_t value) override;
  int StartElement(const char* name) override;
  int Characters(const char* text) override;
  int EndElement(const char* name) override;
  int StartAttributes(const char* element) override;
  int Attribute(const char* name, const char* value) override;
  int EndAttributes(const char* element) override;
  int SetController(IQorbXmlContentController* controller) override;
  virtual const char* GetName();

  // The id of a name in the table (exact comparison), or -1.
  static int32_t NameToId(const char* name);
  // The limits collected so far, in document order (over several parses).
  const std::vector<std::shared_ptr<CTagLimit>>& Limits() const { return m_Limits; }

 private:
  int32_t Innermost() const { return m_Stack.empty() ? -1 : m_Stack.back(); }

  std::vector<int32_t> m_Stack;
  std::shared_ptr<CTagLimit> m_pCurrent;
  std::vector<std::shared_ptr<CTagLimit>> m_Limits;
  std::string m_Text;
  QorbTagManagerInterface* m_pTags;
};
