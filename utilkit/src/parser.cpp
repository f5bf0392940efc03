// QorbXmlParser: the platform SAX reader delivering a document to a caller's
// content handler as narrow texts, through a stack of handlers. The reader
// and its bridges are the kit's (sdk::SAXReaderC); this file holds only what
// the tools library's parser does differently: the handler stack, the
// attribute calls and answers of 0 to go on.
#include <deque>
#include <string>

#include "objects.h"
#include "sdklib/sax.h"
#include "text.h"

namespace {

// Translates the bridge's events into calls of the current handler.
class QorbXmlContentStackC final : public sdk::SAXEventsC, public IQorbXmlContentController {
 public:
  IQorbXmlContentHandler* Current() override { return current_; }
  int Push(IQorbXmlContentHandler* handler) override {
    stack_.push_back(handler);
    current_ = handler;
    return handler->SetController(this);
  }
  void Pop() override {
    if (!stack_.empty()) stack_.pop_back();
    current_ = stack_.empty() ? nullptr : stack_.back();
  }
  size_t depth() const { return stack_.size(); }
  // Takes off whatever was pushed above `depth`.
  void restore(size_t depth) {
    while (stack_.size() > depth) Pop();
  }

  HRESULT StartDocument() override {
    if (current_ && current_->StartDocument() != 0) return E_FAIL;
    return S_OK;
  }
  HRESULT EndDocument() override {
    if (current_) current_->EndDocument();
    return S_OK;
  }
  HRESULT StartElement(const std::string& element, ISAXAttributes* attributes) override {
    if (!current_) {
      open_ = true;
      return S_OK;
    }
    IQorbXmlContentHandler* handler = current_;
    int answer = handler->StartElement(element.c_str());
    if (answer == 0) {
      const int count = sdk::SAXAttributeCount(attributes);
      if (count > 0) handler->StartAttributes(element.c_str());
      std::string name, value;
      for (int i = 0; i < count; ++i)
        if (sdk::SAXAttributeAt(attributes, i, name, value)) answer = handler->Attribute(name.c_str(), value.c_str());
      handler->EndAttributes(element.c_str());
    }
    open_ = answer == 0;
    return open_ ? S_OK : E_ABORT;
  }
  HRESULT Characters(const WCHAR* text, int length, int start) override {
    if (!current_ || !open_) return S_OK;
    current_->Characters(utilkit::narrow(text + start, length - start).c_str());
    return S_OK;
  }
  HRESULT EndElement(const std::string& name) override {
    open_ = false;
    if (!current_) return S_OK;
    return current_->EndElement(name.c_str()) != 0 ? E_ABORT : S_OK;
  }

 private:
  IQorbXmlContentHandler* current_ = nullptr;
  std::deque<IQorbXmlContentHandler*> stack_;
  bool open_ = false;
};

// Hands the reader's errors to the caller's handler of the tools library.
class QorbXmlErrorTargetC final : public sdk::SAXErrorHandlerC {
 public:
  IQorbXmlErrorHandler* target = nullptr;
  HRESULT OnError(ISAXLocator* l, const WCHAR* m, HRESULT c) override { return target ? target->Error(l, m, c) : S_OK; }
  HRESULT OnFatalError(ISAXLocator* l, const WCHAR* m, HRESULT c) override {
    return target ? target->FatalError(l, m, c) : S_OK;
  }
  HRESULT OnIgnorableWarning(ISAXLocator* l, const WCHAR* m, HRESULT c) override {
    return target ? target->IgnorableWarning(l, m, c) : S_OK;
  }
};

class QorbXmlParser final : public QorbXmlParserInterface {
 public:
  QorbXmlParser() {
    if (FAILED(reader_.Create())) return;
    reader_.SetEvents(&content_);
    reader_.SetErrors(&errors_);
  }
  ~QorbXmlParser() override { reader_.Release(); }

  HRESULT ParseFile(const char* path, IQorbXmlContentHandler* handler, IQorbXmlErrorHandler* errors) override {
    if (!reader_.Ready() || !handler || !path) return E_FAIL;
    const std::u16string url = utilkit::wide(path);
    return parse(handler, errors, [&] { return reader_.ParseURL(reinterpret_cast<const WCHAR*>(url.c_str())); });
  }
  HRESULT ParseBuffer(const char* text, uint32_t length, IQorbXmlContentHandler* handler,
                      IQorbXmlErrorHandler* errors) override {
    if (!reader_.Ready() || !handler || (!text && length > 0)) return E_FAIL;
    return parseText(text ? std::string_view(text, length) : std::string_view(), handler, errors);
  }
  HRESULT ParseString(const char* text, IQorbXmlContentHandler* handler, IQorbXmlErrorHandler* errors) override {
    if (!reader_.Ready() || !handler || !text) return E_FAIL;
    return parseText(text, handler, errors);
  }

 private:
  HRESULT parseText(std::string_view text, IQorbXmlContentHandler* handler, IQorbXmlErrorHandler* errors) {
    const std::u16string w = win32::toUtf16(text);
    return parse(handler, errors, [&] { return reader_.ParseText(w.data(), w.size()); });
  }

  // Every parse pushes its handler and leaves the stack as deep as it found
  // it, so that no later parse calls a handler its caller has destroyed.
  template <class Read>
  HRESULT parse(IQorbXmlContentHandler* handler, IQorbXmlErrorHandler* errors, Read read) {
    const size_t depth = content_.depth();
    content_.Push(handler);
    if (errors) errors_.target = errors;
    HRESULT hr;
    try {
      hr = read();
    } catch (...) {
      content_.restore(depth);
      throw;
    }
    content_.restore(depth);
    return hr;
  }

  // The events and errors live while the reader does: it is let go first.
  QorbXmlContentStackC content_;
  QorbXmlErrorTargetC errors_;
  sdk::SAXReaderC reader_;
};

}  // namespace

QorbXmlParserInterface* utilkit::newXmlParser() { return new QorbXmlParser; }
