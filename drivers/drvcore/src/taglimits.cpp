// The start-up tag limits: the "choicelimit" elements of "qorb.xml" that
// apply to every driver, to this driver module and to this scanner model add
// values to, or remove them from, the disabled and limit lists of tags.
#include "drvcore/taglimits.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "drvcore/driver.h"
#include "drvcore/logs.h"
#include "drvcore/utilkitlib.h"
#include "sdklib/debug.h"
#include "sdklib/settings.h"
#include "sdkxml/dictionary.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handle.h"
#include "win32/folders.h"

namespace {

// A number as a 32-bit C long reads it in base 0 (leading blanks, a sign,
// "0x" hexadecimal, a leading 0 octal, else decimal), ending at the first
// character that does not fit. read tells whether any digit was read and the
// number fits 32 bits; a number out of range is held at the nearer end.
int32_t ReadNumber(const char* text, bool* read = nullptr) {
  char* end = nullptr;
  // strtoll sets errno on overflow but does not clear it on success, so an earlier ERANGE would
  // make a good number look out of range.
  errno = 0;
  long long value = std::strtoll(text, &end, 0);
  // Text after the number is accepted: "12abc" reads as 12 and "010" as 8. "3000000000" fits a
  // long long but not 32 bits, so it reports false and is held at 2147483647. Text without digits
  // also reports false and gives 0.
  bool ok = end != text && errno != ERANGE && value >= INT32_MIN && value <= INT32_MAX;
  if (value > INT32_MAX) value = INT32_MAX;
  if (value < INT32_MIN) value = INT32_MIN;
  if (read) *read = ok;
  return static_cast<int32_t>(value);
}

}  // namespace

// The file of the "QORB Drivers" folder of the common application-data
// folder, or empty when that folder cannot be had.
// Decision: without the common application-data folder the files are not
// read at all; a name relative to the current folder could pick up files
// that no installation put there.
std::string QorbDriversFile(const char* name) {
  char path[1024] = {};
  if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_COMMON_APPDATA, FALSE) || !path[0]) return std::string();
  // A negative result from either append gives up the whole path, so a caller has to test for the
  // empty string and does not get a partly built name.
  if (cch::path_append(path, sizeof path, "QORB Drivers") < 0 || cch::path_append(path, sizeof path, name) < 0)
    return std::string();
  return path;
}

namespace {

bool CanOpenForReading(const std::string& path) {
  // The share flags let this open succeed while another process has the file open for reading or
  // writing, provided that process shares reading. The handle serves only as a test and is closed
  // at once.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a replacement that contains the placeholder
  // itself is not expanded again. The placeholder must not be empty, because find would match it
  // at every position and the loop would not end.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// The three elements read, the general one first.
const char* const kQueries[] = {
    "//qorb/driver[@name='any']/model[@name='any']/choicelimit",
    "//qorb/driver[@name='__driver__']/model[@name='any']/choicelimit",
    "//qorb/driver[@name='__driver__']/model[@name='__model__']/choicelimit",
};

}  // namespace

// --- The handler -------------------------------------------------------------

CChoiceLimitHandler::CChoiceLimitHandler(QorbTagManagerInterface* tags) : m_pTags(tags) {}
CChoiceLimitHandler::~CChoiceLimitHandler() = default;

int32_t CChoiceLimitHandler::NameToId(const char* name) {
  // The index of a name is its id, compared with constants such as kLimit and kFunction, so the
  // order here must stay in step with them. Elements, attributes and function values share this
  // one table.
  static const char* const kNames[] = {
      "choicelimit",
      "limit",
      "function",
      "MODIFY_CHOICE_ADD_LIMIT_VALUE",
      "MODIFY_CHOICE_ADD_DISABLE_VALUE",
      "MODIFY_CHOICE_REMOVE_DISABLE_VALUE",
      "MODIFY_CHOICE_REMOVE_ALL_DISABLE_VALUES",
      "MODIFY_CHOICE_REMOVE_LIMIT_VALUE",
      "MODIFY_CHOICE_REMOVE_ALL_LIMIT_VALUES",
      "tag",
      "value",
  };
  // Null and unknown names both give -1; matching is exact and case-sensitive.
  if (!name) return -1;
  for (int32_t id = 0; id < static_cast<int32_t>(std::size(kNames)); ++id)
    if (std::strcmp(kNames[id], name) == 0) return id;
  return -1;
}

int CChoiceLimitHandler::StartDocument() { return 0; }
int CChoiceLimitHandler::EndDocument() { return 0; }
int CChoiceLimitHandler::SetValue(int32_t) { return 0; }
int CChoiceLimitHandler::StartAttributes(const char*) { return 0; }
int CChoiceLimitHandler::EndAttributes(const char*) { return 0; }
int CChoiceLimitHandler::SetController(IQorbXmlContentController*) { return 0; }
const char* CChoiceLimitHandler::GetName() { return "CChoiceLimitHandler"; }

int CChoiceLimitHandler::StartElement(const char* name) {
  const int32_t id = NameToId(name);
  // Unknown elements are pushed too, as -1, so that each EndElement pops its own entry and
  // Innermost() names the element whose attributes are being reported.
  m_Stack.push_back(id);
  // A fresh object for each limit keeps the attributes of one from carrying over into the next and
  // leaves those already collected untouched.
  if (id == kLimit) m_pCurrent = std::make_shared<CTagLimit>();
  return 0;
}

int CChoiceLimitHandler::Characters(const char* text) {
  m_Text = text ? text : "";
  return 0;
}

int CChoiceLimitHandler::EndElement(const char*) {
  // This must come before the pop, while the limit is still innermost. A limit whose tag is still
  // 0, the result of an unreadable number, is dropped here.
  if (Innermost() == kLimit && m_pCurrent && m_pCurrent->tag != 0) m_Limits.push_back(m_pCurrent);
  if (!m_Stack.empty()) m_Stack.pop_back();
  return 0;
}

int CChoiceLimitHandler::Attribute(const char* name, const char* value) {
  if (Innermost() != kLimit || !m_pCurrent) return 0;
  if (!value) value = "";
  // Each attribute fills its own field, so their order in the element does not matter. The value
  // stays text because its meaning depends on the tag's type, which is looked up when the limit is
  // applied.
  switch (NameToId(name)) {
    case kFunction:
      // Operations 1 to 3 act on the disabled values and 4 to 6 on the limit values. An unknown
      // function name leaves the operation as it was.
      switch (NameToId(value)) {
        case kAddLimitValue: m_pCurrent->operation = 4; break;
        case kAddDisableValue: m_pCurrent->operation = 1; break;
        case kRemoveDisableValue: m_pCurrent->operation = 2; break;
        case kRemoveAllDisableValues: m_pCurrent->operation = 3; break;
        case kRemoveLimitValue: m_pCurrent->operation = 5; break;
        case kRemoveAllLimitValues: m_pCurrent->operation = 6; break;
        default: break;
      }
      break;
    case kTag:
      if (m_pTags) {
        m_pCurrent->tag = static_cast<int32_t>(m_pTags->GetTagId(value));
      } else {
        // Without a tag store the attribute must be a number, such as "0x1F" for tag 31; a
        // symbolic name gives 0 and the limit is later dropped.
        bool read = false;
        const int32_t number = ReadNumber(value, &read);
        m_pCurrent->tag = read ? number : 0;
      }
      break;
    case kValue:
      m_pCurrent->value = value;
      break;
    default:
      break;
  }
  return 0;
}

// --- The driver --------------------------------------------------------------

void SDK_DRIVERC::ProcessStartupXML() {
  SDKDebugScopeC scope("SDK_DRIVERC::ProcessStartupXML");
  const SDKDebugCategoryC& LIMITS = DrvcoreDebugCategory::LIMITS;
  // The limits are optional: without the kit library, or when a later step fails, the method
  // returns without reporting an error to its caller.
  if (!m_pUtilkit) return;
  UtilkitLibrary& library = *m_pUtilkit;
  QorbTagManagerInterface* tags = nullptr;
  QorbXmlXPathInterface* xpath = nullptr;
  QorbXmlParserInterface* parser = nullptr;
  try {
    tags = library.CreateTagManager();
    if (tags) {
      const std::string store = QorbDriversFile("vyxtags.xml");
      // A store that cannot be loaded is not fatal, since tags and values can still be given as
      // numbers. The later null tests and the clean-up rely on the destroy call returning null.
      if (store.empty() || !tags->Load(store.c_str())) tags = library.DestroyTagManager(tags);
      const std::string limits = QorbDriversFile("qorb.xml");
      if (!limits.empty() && CanOpenForReading(limits)) {
        xpath = library.CreateXmlXPath();
        if (xpath && xpath->Load(limits.c_str()) != 0) xpath = library.DestroyXmlXPath(xpath);
      }
      parser = library.CreateXmlParser();
    }
    SDKDebugPrintCategory(LIMITS, "pTagManager(0x%p), pParser(0x%p), pXPath(0x%p)", static_cast<void*>(tags),
                          static_cast<void*>(parser), static_cast<void*>(xpath));
    if (!parser || !xpath) {
      SDKDebugPrintCategory(LIMITS, "HxTools.DLL is not loaded.");
    } else {
      // One handler gathers the limits of all three queries. It holds the tag manager's pointer,
      // so that object may be destroyed only after this block.
      CChoiceLimitHandler handler(tags);
      try {
        char module[256] = {};
        SDKGetModuleBaseName(module, sizeof module);
        std::string model = m_ScannerID.GetValue() ? m_ScannerID.GetValue() : "";
        if (model.size() > 255) model.resize(255);
        // Limits are collected and later applied in query order, so those for the module and then
        // the model act on lists the general ones have already changed.
        for (const char* query : kQueries) {
          std::string path = query;
          ReplaceAll(path, "__driver__", module);
          ReplaceAll(path, "__model__", model);
          SDKDebugPrintCategory(LIMITS, "xpath: %s", path.c_str());
          const char* found = xpath->SelectSingleNode(path.c_str());
          const std::string node = found ? found : "";
          // The node is logged line by line: "a\r\nb" gives "a", then "b" from offset 3. The last
          // piece is logged before the loop ends, so an empty node still logs one empty line.
          for (size_t start = 0;;) {
            const size_t end = node.find("\r\n", start);
            SDKDebugPrintCategory(LIMITS, "node: %s", node.substr(start, end == std::string::npos ? end : end - start).c_str());
            if (end == std::string::npos) break;
            start = end + 2;
          }
          if (!node.empty()) parser->ParseString(node.c_str(), &handler, nullptr);
        }
        for (const std::shared_ptr<CTagLimit>& limit : handler.Limits()) {
          SDKTagBaseC* tag = FindTag(static_cast<uint16_t>(limit->tag));
          // A limit for a tag this driver does not find is skipped, and the rest still apply.
          if (!tag) continue;
          const uint16_t number = static_cast<uint16_t>(limit->tag);
          const uint16_t operation = static_cast<uint16_t>(limit->operation);
          const char* text = limit->value.c_str();
          switch (tag->GetType()) {
            case SDK_TYPE_LONG: {
              int32_t value = static_cast<int32_t>(kQorbTagNotFound);
              if (tags) value = tags->GetValue(limit->tag, text);
              // The text is tried as a value name in the store first, then as a number; text that
              // is neither gives 0.
              if (!tags || value == static_cast<int32_t>(kQorbTagNotFound)) value = ReadNumber(text);
              ModifyChoiceLong(number, operation, value);
              break;
            }
            case SDK_TYPE_RATIONAL: {
              const int32_t numerator = ReadNumber(text);
              int32_t denominator = 1;
              // "1/2" gives 1 and 2, because the first read stops at the slash. "300" keeps the
              // denominator 1, and a zero or unreadable denominator also becomes 1.
              if (const char* slash = std::strchr(text, '/')) {
                denominator = ReadNumber(slash + 1);
                if (denominator == 0) denominator = 1;
              }
              const SDKRatC rational(numerator, denominator);
              ModifyChoiceRational(number, operation, rational.num, rational.den);
              break;
            }
            case SDK_TYPE_ASCII:
              ModifyChoiceAscii(number, operation, text);
              break;
            default:
              break;
          }
        }
      } catch (...) {
        // The limits applied so far stay.
      }
    }
  } catch (...) {
  }
  // Both handlers above swallow every exception, so control reaches this clean-up on success and
  // failure alike; objects that were not created are still null and are skipped.
  if (tags) library.DestroyTagManager(tags);
  if (xpath) library.DestroyXmlXPath(xpath);
  if (parser) library.DestroyXmlParser(parser);
}
