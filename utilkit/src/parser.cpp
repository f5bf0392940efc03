// QorbXmlParser: the platform SAX reader delivering a document to a caller's
// content handler as narrow texts, through a stack of handlers.
#include <cwctype>
#include <deque>
#include <string>

#include "objects.h"
#include "text.h"

namespace {

using utilkit::narrow;

// SAX handler objects owned by the parser: the reader does not count them.
template <class I>
class Owned : public I {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid())) {
      *out = static_cast<I*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 0; }
  ULONG Release() override { return 0; }

 private:
  static const IID& iid();
};
template <>
const IID& Owned<ISAXContentHandler>::iid() { return IID_ISAXContentHandler; }
template <>
const IID& Owned<ISAXErrorHandler>::iid() { return IID_ISAXErrorHandler; }
template <>
const IID& Owned<ISAXDTDHandler>::iid() { return IID_ISAXDTDHandler; }

// A content handler whose every event answers S_OK.
class QorbXml_SAXContentHandlerImpl : public Owned<ISAXContentHandler> {
 public:
  virtual ~QorbXml_SAXContentHandlerImpl() = default;
  HRESULT putDocumentLocator(ISAXLocator*) override { return S_OK; }
  HRESULT startDocument() override { return S_OK; }
  HRESULT endDocument() override { return S_OK; }
  HRESULT startPrefixMapping(const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT endPrefixMapping(const WCHAR*, int) override { return S_OK; }
  HRESULT startElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int, ISAXAttributes*) override {
    return S_OK;
  }
  HRESULT endElement(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT characters(const WCHAR*, int) override { return S_OK; }
  HRESULT ignorableWhitespace(const WCHAR*, int) override { return S_OK; }
  HRESULT processingInstruction(const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT skippedEntity(const WCHAR*, int) override { return S_OK; }
};

// Translates the reader's events into calls of the current handler.
class QorbXml_SAXContentHandlerC final : public QorbXml_SAXContentHandlerImpl, public IQorbXmlContentController {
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

  HRESULT startDocument() override {
    if (current_ && current_->StartDocument() != 0) return E_FAIL;
    return S_OK;
  }
  HRESULT endDocument() override {
    if (current_) current_->EndDocument();
    return S_OK;
  }
  HRESULT startElement(const WCHAR*, int, const WCHAR* localName, int localLength, const WCHAR*, int,
                       ISAXAttributes* attributes) override {
    if (!current_) {
      open_ = true;
      return S_OK;
    }
    IQorbXmlContentHandler* handler = current_;
    const std::string element = narrow(localName, localLength);
    int answer = handler->StartElement(element.c_str());
    if (answer == 0) {
      int count = 0;
      if (attributes && FAILED(attributes->getLength(&count))) count = 0;
      if (count > 0) handler->StartAttributes(element.c_str());
      for (int i = 0; i < count; ++i) {
        const WCHAR* name = nullptr;
        int nameLength = 0;
        if (FAILED(attributes->getLocalName(i, &name, &nameLength)) || !name || nameLength <= 0) continue;
        const WCHAR* value = nullptr;
        int valueLength = 0;
        if (FAILED(attributes->getValue(i, &value, &valueLength))) valueLength = 0;
        answer = handler->Attribute(narrow(name, nameLength).c_str(), narrow(value, valueLength).c_str());
      }
      handler->EndAttributes(element.c_str());
    }
    open_ = answer == 0;
    return open_ ? S_OK : E_ABORT;
  }
  HRESULT characters(const WCHAR* text, int length) override {
    if (!current_ || !open_ || !text) return S_OK;
    int start = 0;
    while (start < length && std::iswspace(static_cast<wint_t>(text[start]))) ++start;
    if (start >= length) return S_OK;
    current_->Characters(narrow(text + start, length - start).c_str());
    return S_OK;
  }
  HRESULT endElement(const WCHAR*, int, const WCHAR* localName, int localLength, const WCHAR*, int) override {
    open_ = false;
    if (!current_) return S_OK;
    return current_->EndElement(narrow(localName, localLength).c_str()) != 0 ? E_ABORT : S_OK;
  }

 private:
  IQorbXmlContentHandler* current_ = nullptr;
  std::deque<IQorbXmlContentHandler*> stack_;
  bool open_ = false;
};

class QorbXml_SAXErrorHandlerImpl final : public Owned<ISAXErrorHandler> {
 public:
  IQorbXmlErrorHandler* target = nullptr;
  HRESULT error(ISAXLocator* l, const WCHAR* m, HRESULT c) override { return target ? target->Error(l, m, c) : S_OK; }
  HRESULT fatalError(ISAXLocator* l, const WCHAR* m, HRESULT c) override {
    return target ? target->FatalError(l, m, c) : S_OK;
  }
  HRESULT ignorableWarning(ISAXLocator* l, const WCHAR* m, HRESULT c) override {
    return target ? target->IgnorableWarning(l, m, c) : S_OK;
  }
};

class QorbXml_SAXDTDHandlerImpl final : public Owned<ISAXDTDHandler> {
 public:
  HRESULT notationDecl(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT unparsedEntityDecl(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) override {
    return S_OK;
  }
};

class QorbXmlParser final : public QorbXmlParserInterface {
 public:
  QorbXmlParser() {
    if (FAILED(CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                                reader_.outVoid())))
      return;
    content_ = new QorbXml_SAXContentHandlerC;
    errors_ = new QorbXml_SAXErrorHandlerImpl;
    dtd_ = new QorbXml_SAXDTDHandlerImpl;
    reader_->putContentHandler(content_);
    reader_->putErrorHandler(errors_);
    reader_->putDTDHandler(dtd_);
  }
  ~QorbXmlParser() override {
    reader_.reset();
    delete content_;
    delete errors_;
    delete dtd_;
  }

  HRESULT ParseFile(const char* path, IQorbXmlContentHandler* handler, IQorbXmlErrorHandler* errors) override {
    if (!reader_ || !handler || !path) return E_FAIL;
    const std::u16string url = utilkit::wide(path);
    return parse(handler, errors, [&] { return reader_->parseURL(reinterpret_cast<const WCHAR*>(url.c_str())); });
  }
  HRESULT ParseBuffer(const char* text, uint32_t length, IQorbXmlContentHandler* handler,
                      IQorbXmlErrorHandler* errors) override {
    if (!reader_ || !handler || (!text && length > 0)) return E_FAIL;
    return parseText(text ? std::string_view(text, length) : std::string_view(), handler, errors);
  }
  HRESULT ParseString(const char* text, IQorbXmlContentHandler* handler, IQorbXmlErrorHandler* errors) override {
    if (!reader_ || !handler || !text) return E_FAIL;
    return parseText(text, handler, errors);
  }

 private:
  HRESULT parseText(std::string_view text, IQorbXmlContentHandler* handler, IQorbXmlErrorHandler* errors) {
    const std::u16string w = win32::toUtf16(text);
    return parse(handler, errors, [&] {
      VARIANT input;
      VariantInit(&input);
      input.vt = VT_BSTR;
      input.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
      if (!input.bstrVal) return E_OUTOFMEMORY;
      HRESULT hr = reader_->parse(input);
      VariantClear(&input);
      return hr;
    });
  }

  // Every parse pushes its handler and leaves the stack as deep as it found
  // it, so that no later parse calls a handler its caller has destroyed.
  template <class Read>
  HRESULT parse(IQorbXmlContentHandler* handler, IQorbXmlErrorHandler* errors, Read read) {
    const size_t depth = content_->depth();
    content_->Push(handler);
    if (errors) errors_->target = errors;
    HRESULT hr;
    try {
      hr = read();
    } catch (...) {
      content_->restore(depth);
      throw;
    }
    content_->restore(depth);
    return hr;
  }

  utilkit::ComPtr<ISAXXMLReader> reader_;
  QorbXml_SAXContentHandlerC* content_ = nullptr;
  QorbXml_SAXErrorHandlerImpl* errors_ = nullptr;
  QorbXml_SAXDTDHandlerImpl* dtd_ = nullptr;
};

}  // namespace

QorbXmlParserInterface* utilkit::newXmlParser() { return new QorbXmlParser; }
