// QorbTagManager: the tag store "vyxtags.xml" read with the library's XML
// parser; tag names and numbers, and the named values of each tag, looked up
// both ways.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "objects.h"

namespace {

const char kNoText[] = "";

// One tag, shared by the two indexes.
struct VyxtagsDictItem {
  int32_t number = 0;
  std::string name;
  std::map<int32_t, std::string> valueNames;
  std::map<std::string, int32_t> valueNumbers;
};

using Item = std::shared_ptr<VyxtagsDictItem>;

// A number as a 32-bit long reads it with base 0: blanks skipped, "0x"
// hexadecimal, a leading 0 octal, else decimal; what does not fit is held at
// the nearest end of the 32-bit range; text without a number is 0.
int32_t readNumber(const std::string& text) {
  long long n = strtoll(text.c_str(), nullptr, 0);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

class QorbTagManager;

class CVyxtagsContentHandler final : public IQorbXmlContentHandler {
 public:
  explicit CVyxtagsContentHandler(QorbTagManager& manager) : manager_(manager) {}

  int StartDocument() override {
    stack_.clear();
    return 0;
  }
  int EndDocument() override { return 0; }
  int SetValue(int32_t) override { return 0; }
  int StartElement(const char* name) override {
    stack_.push_back(code(name));
    return 0;
  }
  int Characters(const char* text) override {
    text_ = text;
    return 0;
  }
  int EndElement(const char*) override;
  int StartAttributes(const char*) override { return 0; }
  int Attribute(const char* name, const char* value) override {
    if (std::string_view(name) == "name") {
      name_ = value;
      return 0;
    }
    if (code(name) != kOther) return 0;
    // A foreign attribute is accepted on the root element only.
    return !stack_.empty() && stack_.back() == kRoot ? 0 : 1;
  }
  int EndAttributes(const char*) override { return 0; }
  int SetController(IQorbXmlContentController*) override { return 0; }

 private:
  enum Code { kRoot, kTags, kTag, kName, kId, kTagValues, kTagValue, kValue, kOther };

  static int code(const char* name) {
    static const std::map<std::string, int, std::less<>> kCodes = {
        {"oxlqorbtagstore", kRoot}, {"tags", kTags},           {"tag", kTag},           {"name", kName},
        {"id", kId},                {"tagvalues", kTagValues}, {"tagvalue", kTagValue}, {"value", kValue}};
    auto it = kCodes.find(std::string_view(name));
    return it == kCodes.end() ? kOther : it->second;
  }

  QorbTagManager& manager_;
  std::vector<int> stack_;
  std::string text_;
  std::string name_;
  Item current_;
};

class QorbTagManager final : public QorbTagManagerInterface {
 public:
  const char* GetFileName() override { return fileName_.c_str(); }

  bool Load(const char* path) override {
    fileName_ = path ? path : "";
    if (!path) return false;
    CVyxtagsContentHandler handler(*this);
    std::unique_ptr<QorbXmlParserInterface> parser(utilkit::newXmlParser());
    return SUCCEEDED(parser->ParseFile(path, &handler, nullptr));
  }

  const char* GetName(int32_t tag) override { return GetTagName(tag); }
  uint32_t GetId(const char* name) override { return GetTagId(name); }

  uint32_t GetTagId(const char* name) override {
    auto it = name ? byName_.find(name) : byName_.end();
    return it == byName_.end() ? kQorbTagNotFound : static_cast<uint16_t>(it->second->number);
  }

  int32_t GetValue(int32_t tag, const char* valueName) override {
    VyxtagsDictItem* item = find(tag);
    if (!item || item->valueNumbers.empty() || !valueName) return static_cast<int32_t>(kQorbTagNotFound);
    auto it = item->valueNumbers.find(valueName);
    return it == item->valueNumbers.end() ? static_cast<int32_t>(kQorbTagNotFound) : it->second;
  }

  const char* GetTagName(int32_t tag) override {
    // Only numbers that can be keys get a placeholder: one outside 0..65535
    // would replace the tag stored under its low 16 bits.
    if (tag < 0 || tag > 0xFFFF) return kNoText;
    if (!find(tag)) {
      char name[16];
      snprintf(name, sizeof name, "0x%04x", static_cast<unsigned>(tag));
      add(tag, name);
    }
    return find(tag)->name.c_str();
  }

  const char* GetValueName(int32_t tag, int32_t value) override {
    VyxtagsDictItem* item = find(tag);
    if (!item) return kNoText;
    auto it = item->valueNames.find(value);
    return it == item->valueNames.end() ? kNoText : it->second.c_str();
  }

  // A new tag, entered under the low 16 bits of its number and under its
  // name; it replaces what either index held there.
  Item add(int32_t number, const std::string& name) {
    auto item = std::make_shared<VyxtagsDictItem>();
    item->number = number;
    item->name = name;
    byNumber_[static_cast<uint16_t>(number)] = item;
    byName_[name] = item;
    return item;
  }

 private:
  VyxtagsDictItem* find(int32_t tag) {
    if (tag < 0 || tag > 0xFFFF) return nullptr;
    auto it = byNumber_.find(static_cast<uint16_t>(tag));
    return it == byNumber_.end() ? nullptr : it->second.get();
  }

  std::string fileName_;
  std::map<uint16_t, Item> byNumber_;
  std::map<std::string, Item, std::less<>> byName_;
};

int CVyxtagsContentHandler::EndElement(const char*) {
  if (stack_.empty()) return 0;
  const int top = stack_.back();
  stack_.pop_back();
  if (top == kId) {
    current_ = manager_.add(readNumber(text_), name_);
  } else if (top == kValue && current_) {
    const int32_t number = readNumber(text_);
    current_->valueNames[number] = name_;
    current_->valueNumbers[name_] = number;
  }
  return 0;
}

}  // namespace

QorbTagManagerInterface* utilkit::newTagManager() { return new QorbTagManager; }
