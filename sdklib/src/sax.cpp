// The kit's SAX parser, error handlers, attribute list and XML writer.
#include "sdklib/sax.h"

#include <atomic>
#include <cwctype>
#include <string_view>

#include "win32/utf.h"

namespace sdk {

namespace {

// 65001 is the Windows number for UTF-8. The value is atomic so that the setter and getter may be
// used from different threads.
std::atomic<UINT> saxCodePage{65001};

// Every code page of the platform layer is UTF-8, so the SAX code page only
// has to be remembered.
std::string narrow(const WCHAR* text, int length) {
  // A null pointer or a length of zero or less gives an empty string, so callers can pass on what
  // the reader hands them without testing it.
  if (!text || length <= 0) return std::string();
  return win32::toUtf8(std::u16string_view(text, static_cast<size_t>(length)));
}
std::string narrow(const WCHAR* text) {
  return text ? win32::toUtf8(std::u16string_view(text)) : std::string();
}
// Null and "" both come back empty; a caller that has to tell them apart must test the pointer
// itself.
std::u16string wide(const char* text) { return text ? win32::toUtf16(text) : std::u16string(); }

// SAX handler objects owned by their parser: no reference count.
template <class I>
class Owned : public I {
 public:
  explicit Owned(const IID& iid) : iid_(iid) {}
  // Hands out the same object for IUnknown and its own interface, and clears the result for
  // others, as COM requires on failure.
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<I*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Releasing a reference never deletes the object. Its lifetime is that of the unique_ptr in
  // SAXReaderC, which must therefore outlast the reader using it.
  ULONG AddRef() override { return 0; }
  ULONG Release() override { return 0; }

 private:
  // Held by reference, so the IID passed in has to outlive the handler; the derived classes pass
  // global constants.
  const IID& iid_;
};

}  // namespace

void SDKSetSAXCodePage(UINT codePage) { saxCodePage = codePage; }
UINT SDKGetSAXCodePage() { return saxCodePage; }

// --- Bridges ---------------------------------------------------------------

std::string SAXNarrow(const WCHAR* text, int length) { return narrow(text, length); }

// A missing list, a failed call and a negative length all count as no attributes, so a loop over
// the result simply does not run.
int SAXAttributeCount(ISAXAttributes* attributes) {
  int count = 0;
  if (!attributes || FAILED(attributes->getLength(&count)) || count < 0) return 0;
  return count;
}

// Returns false, with name and value untouched, when there is no usable name. The local name is
// taken, so a namespace prefix is dropped.
bool SAXAttributeAt(ISAXAttributes* attributes, int index, std::string& name, std::string& value) {
  const WCHAR* n = nullptr;
  int nameLength = 0;
  if (!attributes || FAILED(attributes->getLocalName(index, &n, &nameLength)) || !n || nameLength <= 0) return false;
  const WCHAR* v = nullptr;
  int valueLength = 0;
  // An unreadable value does not lose the attribute: it is reported with an empty value.
  if (FAILED(attributes->getValue(index, &v, &valueLength))) valueLength = 0;
  name = narrow(n, nameLength);
  value = narrow(v, valueLength);
  return true;
}

// A content handler whose every event answers S_OK.
class SAXContentHandlerImplC : public Owned<ISAXContentHandler> {
 public:
  SAXContentHandlerImplC() : Owned(IID_ISAXContentHandler) {}
  virtual ~SAXContentHandlerImplC() = default;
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

// Hands the reader's events, narrowed, to the events of the parse.
class SAXContentHandlerBaseC final : public SAXContentHandlerImplC {
 public:
  // Not owned. While it is null the events are swallowed with S_OK and the parse runs on.
  SAXEventsC* events = nullptr;

  // The answer of the events goes straight back to the reader, where a failure code ends the
  // parse.
  HRESULT startDocument() override { return events ? events->StartDocument() : S_OK; }
  HRESULT endDocument() override { return events ? events->EndDocument() : S_OK; }
  // Only the local name goes on; namespace URI and qualified name are ignored. The attribute list
  // belongs to the reader and is to be used during this call only.
  HRESULT startElement(const WCHAR*, int, const WCHAR* localName, int localLength, const WCHAR*, int,
                       ISAXAttributes* attributes) override {
    return events ? events->StartElement(narrow(localName, localLength), attributes) : S_OK;
  }
  HRESULT endElement(const WCHAR*, int, const WCHAR* localName, int localLength, const WCHAR*, int) override {
    return events ? events->EndElement(narrow(localName, localLength)) : S_OK;
  }
  // Text made up of whitespace alone is not reported. Otherwise the whole run is passed together
  // with the index of its first other character, so the receiver can choose to keep the leading
  // blanks: for "  ab" length is 4 and start is 2.
  HRESULT characters(const WCHAR* text, int length) override {
    if (!events || !text) return S_OK;
    int start = 0;
    while (start < length && std::iswspace(static_cast<wint_t>(text[start]))) ++start;
    if (start >= length) return S_OK;
    return events->Characters(text, length, start);
  }
};

class SAXErrorHandlerBaseC final : public Owned<ISAXErrorHandler> {
 public:
  SAXErrorHandlerBaseC() : Owned(IID_ISAXErrorHandler) {}
  // Not owned, and null until SetErrors is called with a handler; until then each report is
  // answered S_OK.
  SAXErrorHandlerC* target = nullptr;
  HRESULT error(ISAXLocator* l, const WCHAR* m, HRESULT c) override { return target ? target->OnError(l, m, c) : S_OK; }
  HRESULT fatalError(ISAXLocator* l, const WCHAR* m, HRESULT c) override {
    return target ? target->OnFatalError(l, m, c) : S_OK;
  }
  HRESULT ignorableWarning(ISAXLocator* l, const WCHAR* m, HRESULT c) override {
    return target ? target->OnIgnorableWarning(l, m, c) : S_OK;
  }
};

// Accepts notation and unparsed entity declarations without passing them on.
class SAXDTDHandlerImplC final : public Owned<ISAXDTDHandler> {
 public:
  SAXDTDHandlerImplC() : Owned(IID_ISAXDTDHandler) {}
  HRESULT notationDecl(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT unparsedEntityDecl(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) override {
    return S_OK;
  }
};

// --- Reader ----------------------------------------------------------------

SAXReaderC::SAXReaderC() = default;
SAXReaderC::~SAXReaderC() { Release(); }

// The reader goes first because it holds plain pointers to the three handlers, which are deleted
// right after it.
void SAXReaderC::Release() {
  reader_.reset();
  content_.reset();
  errors_.reset();
  dtd_.reset();
}

// Does nothing when a reader exists. On failure no handlers are made, so SetEvents and SetErrors
// have no effect until a later call succeeds.
HRESULT SAXReaderC::Create() {
  if (reader_) return S_OK;
  HRESULT hr = CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader, reader_.outVoid());
  if (FAILED(hr) || !reader_) {
    reader_.reset();
    // A success code without an object is turned into E_FAIL, so S_OK from here guarantees a
    // reader.
    return FAILED(hr) ? hr : E_FAIL;
  }
  // The handlers are new and have no targets yet, which is why Init calls SetEvents only after
  // Create has succeeded.
  content_ = std::make_unique<SAXContentHandlerBaseC>();
  errors_ = std::make_unique<SAXErrorHandlerBaseC>();
  dtd_ = std::make_unique<SAXDTDHandlerImplC>();
  reader_->putContentHandler(content_.get());
  reader_->putErrorHandler(errors_.get());
  reader_->putDTDHandler(dtd_.get());
  return S_OK;
}

void SAXReaderC::SetEvents(SAXEventsC* events) {
  if (content_) content_->events = events;
}

// Null is ignored, so a handler set earlier remains the target for later parses and has to live as
// long as they do.
void SAXReaderC::SetErrors(SAXErrorHandlerC* errors) {
  if (errors_ && errors) errors_->target = errors;
}

// The reader takes its input as a BSTR in a VARIANT, so the text is copied first. The length is
// passed explicitly, and text needs no terminator.
HRESULT SAXReaderC::ParseText(const WCHAR* text, size_t length) {
  if (!reader_) return E_FAIL;
  VARIANT input;
  VariantInit(&input);
  input.vt = VT_BSTR;
  input.bstrVal = SysAllocStringLen(text, static_cast<UINT>(length));
  if (!input.bstrVal) return E_OUTOFMEMORY;
  HRESULT hr = reader_->parse(input);
  // Frees the BSTR too, whether or not the parse succeeded.
  VariantClear(&input);
  return hr;
}

HRESULT SAXReaderC::ParseURL(const WCHAR* name) { return reader_ ? reader_->parseURL(name) : E_FAIL; }

// The kit's events: the parse's SAXContentHandlerC, answering as the flavour
// of the parser says.
class SAXKitEventsC final : public SAXEventsC {
 public:
  explicit SAXKitEventsC(SAXFlavour flavour) : flavour_(flavour) {}
  SAXContentHandlerC* target = nullptr;

  // An answer other than kSAXContinue stops the parse with E_FAIL in both flavours; refused() is
  // used for elements only.
  HRESULT StartDocument() override {
    if (target && target->OnStartDocument() != kSAXContinue) return E_FAIL;
    return S_OK;
  }
  HRESULT EndDocument() override {
    if (target) target->OnEndDocument();
    return S_OK;
  }
  // Asks about the element first and offers its attributes only if the answer is not 0. Each
  // attribute's answer replaces the one before, so the last one decides: answers of 0 and then 1
  // leave the element wanted.
  HRESULT StartElement(const std::string& name, ISAXAttributes* attributes) override {
    int answer = kSAXContinue;
    if (target) {
      answer = target->OnElementStart(name.c_str());
      if (answer != 0) {
        const int count = SAXAttributeCount(attributes);
        for (int i = 0; i < count; ++i)
          if (SAXAttributeAt(attributes, i, name_, value_)) answer = target->OnAttribute(name_.c_str(), value_.c_str());
      }
    }
    // Kept for Characters, which drops the text of an element that was refused.
    wanted_ = answer != 0;
    return wanted_ ? S_OK : refused();
  }
  HRESULT EndElement(const std::string& name) override {
    // Text is delivered only between a start tag and the next tag. In <a>x<b/>y</a> the x arrives,
    // but y does not, because the end of b has cleared the flag.
    wanted_ = false;
    if (!target) return S_OK;
    return target->OnElementEnd(name.c_str()) != 0 ? S_OK : refused();
  }
  HRESULT Characters(const WCHAR* text, int length, int start) override {
    if (!target || !wanted_) return S_OK;
    // The tools flavour gets the run with its leading whitespace, the kit flavour without: "  ab"
    // arrives as "  ab" or as "ab". Trailing whitespace is kept in both.
    if (flavour_ == SAXFlavour::Tools) start = 0;
    const std::string chunk = narrow(text + start, length - start);
    // A reader may split one text into several runs, so OnCharacters can be called more than once
    // for an element.
    target->OnCharacters(chunk.c_str());
    return S_OK;
  }

 private:
  // E_ABORT is a failure code, while S_FALSE still passes a SUCCEEDED test, so the two flavours
  // report a refusal differently.
  HRESULT refused() const { return flavour_ == SAXFlavour::Tools ? E_ABORT : S_FALSE; }
  SAXFlavour flavour_;
  int32_t wanted_ = 0;
  std::string name_, value_;
};

// --- Error handlers --------------------------------------------------------

HRESULT SAXErrorHandlerC::OnError(ISAXLocator*, const WCHAR*, HRESULT) { return 0; }
HRESULT SAXErrorHandlerC::OnFatalError(ISAXLocator*, const WCHAR*, HRESULT) { return 0; }
HRESULT SAXErrorHandlerC::OnIgnorableWarning(ISAXLocator*, const WCHAR*, HRESULT) { return 0; }

// All three severities end up in Record, so the stored details are those of the latest report,
// even if it was only a warning.
HRESULT SAXContentErrorHandlerC::OnError(ISAXLocator* l, const WCHAR* m, HRESULT c) {
  Record(l, m, c);
  return 0;
}
HRESULT SAXContentErrorHandlerC::OnFatalError(ISAXLocator* l, const WCHAR* m, HRESULT c) {
  Record(l, m, c);
  return 0;
}
HRESULT SAXContentErrorHandlerC::OnIgnorableWarning(ISAXLocator* l, const WCHAR* m, HRESULT c) {
  Record(l, m, c);
  return 0;
}

// The code is stored in any case. Without a locator the position, message and ids keep the values
// of an earlier report.
void SAXContentErrorHandlerC::Record(ISAXLocator* locator, const WCHAR* message, HRESULT code) {
  code_ = code;
  if (!locator) return;
  int line = 0, column = 0;
  if (FAILED(locator->getLineNumber(&line))) line = 0;
  if (FAILED(locator->getColumnNumber(&column))) column = 0;
  line_ = line;
  column_ = column;
  message_ = std::make_unique<std::string>(narrow(message));
  const WCHAR* id = nullptr;
  // Cleared before asking, so an id from an earlier report does not survive when this one has
  // none.
  publicId_.reset();
  if (SUCCEEDED(locator->getPublicId(&id)) && id) publicId_ = std::make_unique<std::string>(narrow(id));
  // The same pointer is used for both queries; without this a system id left unset would be read
  // as the public id.
  id = nullptr;
  systemId_.reset();
  if (SUCCEEDED(locator->getSystemId(&id)) && id) systemId_ = std::make_unique<std::string>(narrow(id));
}

// --- Content handler -------------------------------------------------------

HRESULT SAXContentHandlerC::ParseString(const char* text, SAXErrorHandlerC* errors) {
  return parser_ ? parser_->Parse(text, this, pick(errors)) : E_FAIL;
}
HRESULT SAXContentHandlerC::ParseCount(char* text, uint32_t length, SAXErrorHandlerC* errors) {
  return parser_ ? parser_->ParseCount(text, length, this, pick(errors)) : E_FAIL;
}
HRESULT SAXContentHandlerC::ParseWide(const WCHAR* text, SAXErrorHandlerC* errors) {
  return parser_ ? parser_->ParseWide(text, this, pick(errors)) : E_FAIL;
}
HRESULT SAXContentHandlerC::ParseURL(const char* name, SAXErrorHandlerC* errors) {
  return parser_ ? parser_->ParseURL(name, this, pick(errors)) : E_FAIL;
}
HRESULT SAXContentHandlerC::ParseFile(const char* name, SAXErrorHandlerC* errors) {
  return parser_ ? parser_->ParseFile(name, this, pick(errors)) : E_FAIL;
}

// --- Parser ----------------------------------------------------------------

SAXParserC::SAXParserC(SAXFlavour flavour) : flavour_(flavour), events_(std::make_unique<SAXKitEventsC>(flavour)) {
  // The result is not looked at here: if it failed, each parse meets it again as E_FAIL from Init.
  if (flavour_ == SAXFlavour::Tools) Init();
}

// The reader is a COM object and must be gone before COM is shut down. CoUninitialize runs only to
// balance a CoInitialize that succeeded in Init.
SAXParserC::~SAXParserC() {
  reader_.Release();
  if (initialisedCom_) CoUninitialize();
}

// Each parse starts with this call. Once a reader exists it returns at once, so repeated calls
// cost little.
HRESULT SAXParserC::Init() {
  if (reader_.Ready()) return S_OK;
  // The tools build tries once, when it is made; the kit tries on first use
  // and once more after initialising COM itself.
  if (flavour_ == SAXFlavour::Tools && tried_) return E_FAIL;
  tried_ = true;
  HRESULT hr = reader_.Create();
  if (FAILED(hr) && flavour_ == SAXFlavour::Kit && !initialisedCom_) {
    // S_FALSE, meaning COM was already initialised on this thread, counts as success too, since it
    // also needs its CoUninitialize. The flag keeps later calls from initialising a second time.
    if (SUCCEEDED(CoInitialize(nullptr))) initialisedCom_ = 1;
    // Tried again even if CoInitialize failed; the code returned is then that of this second
    // attempt.
    hr = reader_.Create();
  }
  if (FAILED(hr)) return hr;
  reader_.SetEvents(events_.get());
  return S_OK;
}

// Has to run before each parse, because the events object and the reader are kept from one parse
// to the next.
void SAXParserC::target(SAXContentHandlerC* handler, SAXErrorHandlerC* errors) {
  events_->target = handler;
  reader_.SetErrors(errors);
}

HRESULT SAXParserC::Parse(const char* text, SAXContentHandlerC* handler, SAXErrorHandlerC* errors) {
  if (FAILED(Init())) return E_FAIL;
  if (!text) return E_FAIL;
  const std::u16string w = wide(text);
  // Nothing converted from a text that is not empty means the conversion failed. A text that
  // really is empty goes on to the reader, which judges it.
  if (w.empty() && *text) return E_FAIL;
  target(handler, errors);
  return reader_.ParseText(w.data(), w.size());
}

HRESULT SAXParserC::ParseCount(char* text, uint32_t length, SAXContentHandlerC* handler, SAXErrorHandlerC* errors) {
  if (FAILED(Init())) return E_FAIL;
  if (!text) return E_FAIL;
  // Only the first `length` bytes are read: the caller's buffer may hold
  // exactly that many, so nothing is written to end the text.
  const std::u16string w = win32::toUtf16(std::string_view(text, length));
  // ParseWide measures the text up to its first zero character, so a zero within the given length
  // ends it early: with a length of 10 and a zero at index 4, four characters are parsed.
  return ParseWide(w.c_str(), handler, errors);
}

HRESULT SAXParserC::ParseWide(const WCHAR* text, SAXContentHandlerC* handler, SAXErrorHandlerC* errors) {
  if (FAILED(Init())) return E_FAIL;
  if (!text) return E_FAIL;
  target(handler, errors);
  // Counts up to the terminating zero, which text must therefore have.
  return reader_.ParseText(text, std::u16string_view(text).size());
}

HRESULT SAXParserC::parseName(const char* name) {
  // Names are cut to 999 characters, as the reader's name buffer holds.
  std::u16string url = wide(name);
  if (url.size() > 999) url.resize(999);
  return reader_.ParseURL(url.c_str());
}

HRESULT SAXParserC::ParseURL(const char* name, SAXContentHandlerC* handler, SAXErrorHandlerC* errors) {
  if (FAILED(Init())) return E_FAIL;
  if (!name) return E_FAIL;
  target(handler, errors);
  return parseName(name);
}

// A file name goes to the reader the same way as a URL, including the cut to 999 characters.
HRESULT SAXParserC::ParseFile(const char* name, SAXContentHandlerC* handler, SAXErrorHandlerC* errors) {
  return ParseURL(name, handler, errors);
}

// --- Attribute list --------------------------------------------------------

void SAXAttributeC::AddAttribute(const char* name, const char* value) {
  if (!name) return;
  for (const auto& pair : pairs_)
    if (pair.first == name) return;
  pairs_.emplace_back(name, value ? value : "");
}

// --- Writer ----------------------------------------------------------------

SAXXMLWriterBaseC::SAXXMLWriterBaseC() {
  // If the writer class cannot be created, the constructor returns quietly with every interface
  // null, and the first use throws. A failure after that point throws from here.
  win32::ComPtr<IUnknown> unknown;
  if (FAILED(CoCreateInstance(CLSID_MXXMLWriter60, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.outVoid()))) return;
  HRESULT hr = OleRun(unknown.get());
  if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IMXWriter, writer_.outVoid());
  if (FAILED(hr)) _com_issue_error(hr);
  // Further interfaces of the same writer object, whose results are not checked here. One that is
  // missing stays null and is tested where it is needed, as in content() and WriteText.
  writer_->QueryInterface(IID_ISAXContentHandler, content_.outVoid());
  writer_->QueryInterface(IID_ISAXErrorHandler, errors_.outVoid());
  writer_->QueryInterface(IID_ISAXDTDHandler, dtd_.outVoid());
  writer_->QueryInterface(IID_ISAXLexicalHandler, lexical_.outVoid());
}

SAXXMLWriterBaseC::~SAXXMLWriterBaseC() = default;

SAXWriterC::SAXWriterC() {
  // The base constructor may have left no writer; the defaults are then skipped rather than
  // throwing.
  if (!writer_) return;
  writer_->put_omitXMLDeclaration(VARIANT_TRUE);
  writer_->put_indent(VARIANT_TRUE);
  BSTR encoding = SysAllocString(u"utf-8");
  writer_->put_encoding(encoding);
  // The caller keeps ownership of a BSTR passed in, so it is freed here after the call.
  SysFreeString(encoding);
}

SAXWriterC::~SAXWriterC() = default;

// Throws a COM error instead of returning null, so callers use the result without testing it. No
// reference is added: the pointer must not be released and is good only while this object lives.
IMXWriter* SAXWriterC::writer() {
  if (!writer_) _com_issue_error(E_POINTER);
  return writer_.get();
}
ISAXContentHandler* SAXWriterC::content() {
  if (!content_) _com_issue_error(E_POINTER);
  return content_.get();
}

// The calls from here to WriteCharacters go straight to the content handler. They use neither the
// prefix nor open_, so an element started with WriteStartElement is not closed by EndElement
// without a name.
HRESULT SAXWriterC::WriteStartDocument() { return content()->startDocument(); }
HRESULT SAXWriterC::EndDocument() { return content()->endDocument(); }
HRESULT SAXWriterC::WriteStartElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localLength,
                                      const WCHAR* qName, int qLength, ISAXAttributes* attributes) {
  return content()->startElement(uri, uriLength, localName, localLength, qName, qLength, attributes);
}
HRESULT SAXWriterC::WriteEndElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localLength,
                                    const WCHAR* qName, int qLength) {
  return content()->endElement(uri, uriLength, localName, localLength, qName, qLength);
}
HRESULT SAXWriterC::WriteCharacters(const WCHAR* text, int length) { return content()->characters(text, length); }
// On success the caller owns the contents of the VARIANT and has to clear it.
HRESULT SAXWriterC::GetOutputVariant(VARIANT* out) { return writer()->get_output(out); }
HRESULT SAXWriterC::SetOutput(VARIANT destination) { return writer()->put_output(destination); }

namespace {
// Reads any of the writer's boolean properties through a pointer to its getter. The result code is
// dropped; the preset value makes a failed call read as false.
bool flag(HRESULT (IMXWriter::*get)(VARIANT_BOOL*), IMXWriter* w) {
  VARIANT_BOOL v = VARIANT_FALSE;
  (w->*get)(&v);
  return v != VARIANT_FALSE;
}
// The getter hands over a BSTR that is freed here after copying. Its own length is used, so
// embedded zeros are kept. A failed call gives an empty string.
std::u16string text(HRESULT (IMXWriter::*get)(BSTR*), IMXWriter* w) {
  BSTR b = nullptr;
  (w->*get)(&b);
  std::u16string s = b ? std::u16string(b, SysStringLen(b)) : std::u16string();
  SysFreeString(b);
  return s;
}
// Null is sent as an empty string, not as a null BSTR.
HRESULT setText(HRESULT (IMXWriter::*put)(BSTR), IMXWriter* w, const WCHAR* value) {
  BSTR b = SysAllocString(value ? value : u"");
  HRESULT hr = (w->*put)(b);
  SysFreeString(b);
  return hr;
}
// VARIANT_TRUE is -1, so a bool converted directly, giving 1, would not be the same value.
VARIANT_BOOL vb(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }
}  // namespace

HRESULT SAXWriterC::SetOmitXMLDeclaration(bool value) { return writer()->put_omitXMLDeclaration(vb(value)); }
bool SAXWriterC::GetOmitXMLDeclaration() { return flag(&IMXWriter::get_omitXMLDeclaration, writer()); }
HRESULT SAXWriterC::SetByteOrderMark(bool value) { return writer()->put_byteOrderMark(vb(value)); }
bool SAXWriterC::GetByteOrderMark() { return flag(&IMXWriter::get_byteOrderMark, writer()); }
HRESULT SAXWriterC::SetDisableOutputEscaping(bool value) { return writer()->put_disableOutputEscaping(vb(value)); }
bool SAXWriterC::GetDisableOutputEscaping() { return flag(&IMXWriter::get_disableOutputEscaping, writer()); }
HRESULT SAXWriterC::SetEncoding(const WCHAR* encoding) { return setText(&IMXWriter::put_encoding, writer(), encoding); }
std::u16string SAXWriterC::GetEncoding() { return text(&IMXWriter::get_encoding, writer()); }
HRESULT SAXWriterC::SetStandalone(bool value) { return writer()->put_standalone(vb(value)); }
bool SAXWriterC::GetStandalone() { return flag(&IMXWriter::get_standalone, writer()); }
HRESULT SAXWriterC::SetVersion(const WCHAR* version) { return setText(&IMXWriter::put_version, writer(), version); }
std::u16string SAXWriterC::GetVersion() { return text(&IMXWriter::get_version, writer()); }
HRESULT SAXWriterC::SetIndent(bool value) { return writer()->put_indent(vb(value)); }
bool SAXWriterC::GetIndent() { return flag(&IMXWriter::get_indent, writer()); }
HRESULT SAXWriterC::Flush() { return writer()->flush(); }

// The prefix is kept twice: qualified() puts the narrow form before element names, and start()
// passes the wide form as the namespace URI. Null drops a prefix set by an earlier document.
HRESULT SAXWriterC::StartDocument(const char* prefix) {
  if (prefix) {
    widePrefix_ = std::make_unique<std::u16string>(wide(prefix));
    prefix_ = std::make_unique<std::string>(prefix);
  } else {
    widePrefix_ = std::make_unique<std::u16string>();
    prefix_.reset();
  }
  return content()->startDocument();
}

// Prefix "a" and name "item" give "a:item". The limit of 1023 applies to the UTF-8 bytes, prefix
// and colon included.
std::u16string SAXWriterC::qualified(const char* name) const {
  std::string q = prefix_ ? *prefix_ + ":" + name : std::string(name);
  if (q.size() > 1023) q.resize(1023);
  return wide(q.c_str());
}

// Writes the start tag for both StartElement and WriteElement. If the attribute object cannot be
// created, the element is still written, without attributes.
HRESULT SAXWriterC::start(const std::u16string& qname, const SAXAttributeC* attributes) {
  win32::ComPtr<IMXAttributes> set;
  if (attributes &&
      SUCCEEDED(CoCreateInstance(CLSID_SAXAttributes60, nullptr, CLSCTX_ALL, IID_IMXAttributes, set.outVoid()))) {
    // One empty string serves as namespace URI, local name and type for all attributes; only
    // qualified name and value differ.
    BSTR empty = SysAllocString(u"");
    for (const auto& [name, value] : attributes->Pairs()) {
      const std::u16string n = wide(name.c_str()), v = wide(value.c_str());
      BSTR qn = SysAllocStringLen(n.data(), static_cast<UINT>(n.size()));
      BSTR val = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
      set->addAttribute(empty, empty, qn, empty, val);
      SysFreeString(qn);
      SysFreeString(val);
    }
    SysFreeString(empty);
  }
  win32::ComPtr<ISAXAttributes> list;
  // The same attribute object seen through the interface that startElement expects. Without
  // attributes, list stays null and is passed like that.
  if (set) set->QueryInterface(IID_ISAXAttributes, list.outVoid());
  const std::u16string uri = widePrefix_ ? *widePrefix_ : std::u16string();
  return content()->startElement(uri.c_str(), static_cast<int>(uri.size()), u"", 0, qname.c_str(),
                                 static_cast<int>(qname.size()), list.get());
}

HRESULT SAXWriterC::StartElement(const char* name, const SAXAttributeC* attributes) {
  // Called only for its check: with no writer it throws before open_ is changed.
  content();
  if (!name) return E_INVALIDARG;
  const std::u16string qname = qualified(name);
  // Stored with the prefix already applied, so EndElement can close it under the same name even
  // after the prefix has changed.
  open_.push_back(qname);
  return start(qname, attributes);
}

// Writes start tag, text and end tag in one go, each only if the step before succeeded. The
// element never enters open_, so it can be used between StartElement and EndElement without
// disturbing the nesting.
HRESULT SAXWriterC::WriteElement(const char* name, const char* text, bool cdata, const SAXAttributeC* attributes) {
  content();
  if (!name) return E_INVALIDARG;
  const std::u16string qname = qualified(name);
  HRESULT hr = start(qname, attributes);
  if (SUCCEEDED(hr)) hr = WriteText(text, cdata);
  if (SUCCEEDED(hr)) hr = content()->endElement(u"", 0, u"", 0, qname.c_str(), static_cast<int>(qname.size()));
  return hr;
}

// Null closes the innermost element begun with StartElement. A name passed in is written as it
// stands, without the prefix, and leaves open_ as it was.
HRESULT SAXWriterC::EndElement(const char* name) {
  ISAXContentHandler* handler = content();
  std::u16string qname;
  if (name) {
    qname = wide(name);
  } else {
    // One close too many is no error: nothing is written and the answer is S_OK.
    if (open_.empty()) return S_OK;
    // Moved out before pop_back destroys the stored string.
    qname = std::move(open_.back());
    open_.pop_back();
  }
  if (qname.empty()) return S_OK;
  return handler->endElement(u"", 0, u"", 0, qname.c_str(), static_cast<int>(qname.size()));
}

// Null text is written as empty text. With cdata set, the characters go between the lexical
// handler's start and end calls, and a failure skips the steps after it.
HRESULT SAXWriterC::WriteText(const char* text, bool cdata) {
  ISAXContentHandler* handler = content();
  const std::u16string w = wide(text);
  if (cdata) {
    if (!lexical_) _com_issue_error(E_POINTER);
    HRESULT hr = lexical_->startCDATA();
    if (SUCCEEDED(hr)) hr = handler->characters(w.c_str(), static_cast<int>(w.size()));
    if (SUCCEEDED(hr)) hr = lexical_->endCDATA();
    return hr;
  }
  return handler->characters(w.c_str(), static_cast<int>(w.size()));
}

// On failure out keeps its old contents; it is assigned only at the very end.
HRESULT SAXWriterC::GetOutput(std::string& out) {
  VARIANT output;
  VariantInit(&output);
  HRESULT hr = writer()->get_output(&output);
  if (FAILED(hr)) return hr;
  std::string result;
  // Only output held as a string is returned. When SetOutput has named another destination, the
  // VARIANT has a different type and the result is empty with S_OK.
  if (output.vt == VT_BSTR && output.bstrVal) result = win32::toUtf8(win32::wideView(output.bstrVal));
  VariantClear(&output);
  if (!GetOmitXMLDeclaration()) {
    // The declaration names the writer's encoding, whatever the text says.
    const std::string encoding = win32::toUtf8(GetEncoding());
    const size_t at = result.find("encoding=");
    // The search string has 9 characters, so the opening quote is at at + 9 and the value starts
    // at at + 10. This test makes sure the quote exists before it is read. With at = 20 and a
    // value of UTF-16, start is 30 and end is 36, and those six characters are replaced.
    if (at != std::string::npos && at + 10 <= result.size()) {
      const size_t start = at + 10;
      // Looks for the same quote character that opened the value, so single and double quotes both
      // work.
      const size_t end = result.find(result[at + 9], start);
      if (end != std::string::npos) result.replace(start, end - start, encoding);
    }
  }
  out = std::move(result);
  return S_OK;
}

}  // namespace sdk
