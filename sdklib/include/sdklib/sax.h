// The kit's layer over the platform XML services: a SAX parser object that
// hands the reader's wide-character events to a content handler as narrow
// texts, an error handler that keeps the last error, an attribute list, and
// an XML writer with a namespace prefix and a stack of open elements.
//
// The tools library builds the same classes with a few differences of
// behaviour (SAXFlavour::Tools); everything else is shared. Its own parser
// object (a stack of handlers) is built on the same reader bridge,
// SAXReaderC, with events of its own (SAXEventsC).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "msxml/msxml.h"
#include "win32/com.h"
#include "win32/oleauto.h"
#include "win32/types.h"

namespace sdk {

// The process-wide code page of the conversions between the reader's wide
// texts and narrow texts (65001 at start).
void SDKSetSAXCodePage(UINT codePage);
UINT SDKGetSAXCodePage();

// What a handler answers to go on.
constexpr int kSAXContinue = 3;

// How a parser behaves:
// - Kit: the reader is made on first use (initialising COM once when that is
//   what it takes); a refused tag answers S_FALSE, which only silences its
//   text; character data lose their leading white space.
// - Tools: the reader and its handlers are made by the constructor, COM is
//   never initialised; a refused tag answers E_ABORT, which ends the parse;
//   character data are delivered whole.
enum class SAXFlavour { Kit, Tools };

class SAXParserC;
class SAXContentHandlerBaseC;
class SAXErrorHandlerBaseC;
class SAXDTDHandlerImplC;
class SAXKitEventsC;

// A caller's error handler; its answers go back to the reader.
class SAXErrorHandlerC {
 public:
  virtual ~SAXErrorHandlerC() = default;
  virtual HRESULT OnError(ISAXLocator* locator, const WCHAR* message, HRESULT code);
  virtual HRESULT OnFatalError(ISAXLocator* locator, const WCHAR* message, HRESULT code);
  virtual HRESULT OnIgnorableWarning(ISAXLocator* locator, const WCHAR* message, HRESULT code);
};

// Keeps the last error the reader reported.
class SAXContentErrorHandlerC : public SAXErrorHandlerC {
 public:
  HRESULT OnError(ISAXLocator* locator, const WCHAR* message, HRESULT code) override;
  HRESULT OnFatalError(ISAXLocator* locator, const WCHAR* message, HRESULT code) override;
  HRESULT OnIgnorableWarning(ISAXLocator* locator, const WCHAR* message, HRESULT code) override;
  virtual void Record(ISAXLocator* locator, const WCHAR* message, HRESULT code);
  virtual int32_t GetLine() const { return line_; }
  virtual int32_t GetColumn() const { return column_; }
  virtual HRESULT GetResultCode() const { return code_; }
  // Null until an error with a locator was recorded.
  virtual const char* GetMessage() const { return text(message_); }
  virtual const char* GetPublicId() const { return text(publicId_); }
  virtual const char* GetSystemId() const { return text(systemId_); }

 private:
  static const char* text(const std::unique_ptr<std::string>& s) { return s ? s->c_str() : nullptr; }
  int32_t line_ = 0;
  int32_t column_ = 0;
  HRESULT code_ = 0;
  std::unique_ptr<std::string> message_, publicId_, systemId_;
};

// --- The reader bridge --------------------------------------------------

// The content events of a parse as a bridge hands them on: names narrowed,
// character data that are only white space left out. Each answer goes back
// to the reader (a failure ends the parse).
class SAXEventsC {
 public:
  virtual ~SAXEventsC() = default;
  virtual HRESULT StartDocument() = 0;
  virtual HRESULT EndDocument() = 0;
  // `attributes` may be null; SAXAttributeAt reads them.
  virtual HRESULT StartElement(const std::string& name, ISAXAttributes* attributes) = 0;
  // `text` holds `length` characters, the first `start` of them white space
  // and at least one after them that is not.
  virtual HRESULT Characters(const WCHAR* text, int length, int start) = 0;
  virtual HRESULT EndElement(const std::string& name) = 0;
};

// UTF-16 to the narrow texts of the kit (UTF-8); null or empty give "".
std::string SAXNarrow(const WCHAR* text, int length);
// The number of attributes in a list (0 for none or a failure).
int SAXAttributeCount(ISAXAttributes* attributes);
// The local name and value of attribute `index`, narrowed; false when the
// attribute has no name (it is then passed over).
bool SAXAttributeAt(ISAXAttributes* attributes, int index, std::string& name, std::string& value);

// The platform SAX reader with the three handlers registered with it: the
// content bridge (to a SAXEventsC), the error bridge (to a SAXErrorHandlerC)
// and a DTD handler that accepts everything. Every parser of the kit and of
// the tools library parses through one of these.
class SAXReaderC {
 public:
  SAXReaderC();
  ~SAXReaderC();
  SAXReaderC(const SAXReaderC&) = delete;
  SAXReaderC& operator=(const SAXReaderC&) = delete;

  // Makes the reader and registers the bridges; answers the failure of the
  // platform when the reader cannot be had (the object then stays empty).
  HRESULT Create();
  bool Ready() const { return static_cast<bool>(reader_); }
  // Where the events of the next parses go (null: nowhere).
  void SetEvents(SAXEventsC* events);
  // Where the errors of the next parses go; null keeps the handler set before.
  void SetErrors(SAXErrorHandlerC* errors);
  // Parses `length` characters of text (as one string) or the document a
  // name (URL or file) gives.
  HRESULT ParseText(const WCHAR* text, size_t length);
  HRESULT ParseURL(const WCHAR* name);
  // Lets go of the reader first, then of the bridges.
  void Release();

 private:
  win32::ComPtr<ISAXXMLReader> reader_;
  std::unique_ptr<SAXContentHandlerBaseC> content_;
  std::unique_ptr<SAXErrorHandlerBaseC> errors_;
  std::unique_ptr<SAXDTDHandlerImplC> dtd_;
};

// What a reader of XML implements. Texts are narrow, zero-terminated, valid
// during the call. Answering kSAXContinue goes on; 0 from OnElementStart
// refuses the tag (its text is not delivered).
class SAXContentHandlerC {
 public:
  explicit SAXContentHandlerC(SAXParserC* parser = nullptr) : parser_(parser) {}
  virtual ~SAXContentHandlerC() = default;
  virtual const char* GetName() = 0;
  virtual int OnStartDocument() { return kSAXContinue; }
  virtual int OnEndDocument() { return kSAXContinue; }
  virtual int OnUnused(int32_t) { return kSAXContinue; }
  virtual int OnElementStart(const char*) { return kSAXContinue; }
  virtual int OnCharacters(const char*) { return kSAXContinue; }
  virtual int OnElementEnd(const char*) { return kSAXContinue; }
  virtual int OnAttribute(const char*, const char*) { return kSAXContinue; }

  void SetParser(SAXParserC* parser) { parser_ = parser; }
  SAXParserC* GetParser() const { return parser_; }
  // The errors of parses run without an error handler of the caller's.
  SAXContentErrorHandlerC& Errors() { return errors_; }

  // Parses with this handler through its parser; without an error handler
  // the handler's own keeps the errors.
  HRESULT ParseString(const char* text, SAXErrorHandlerC* errors = nullptr);
  HRESULT ParseCount(char* text, uint32_t length, SAXErrorHandlerC* errors = nullptr);
  HRESULT ParseWide(const WCHAR* text, SAXErrorHandlerC* errors = nullptr);
  HRESULT ParseURL(const char* name, SAXErrorHandlerC* errors = nullptr);
  HRESULT ParseFile(const char* name, SAXErrorHandlerC* errors = nullptr);

 private:
  SAXErrorHandlerC* pick(SAXErrorHandlerC* errors) { return errors ? errors : &errors_; }
  SAXParserC* parser_;
  SAXContentErrorHandlerC errors_;
};

// Owns the platform reader and the three bridges registered with it.
class SAXParserC {
 public:
  explicit SAXParserC(SAXFlavour flavour = SAXFlavour::Kit);
  virtual ~SAXParserC();
  SAXParserC(const SAXParserC&) = delete;
  SAXParserC& operator=(const SAXParserC&) = delete;

  // Makes the reader on first use; E_FAIL when it cannot be had.
  HRESULT Init();
  HRESULT Parse(const char* text, SAXContentHandlerC* handler, SAXErrorHandlerC* errors);
  // Ends the caller's text at `length` (writes a NUL there when that byte is
  // not one) and parses the text before it.
  HRESULT ParseCount(char* text, uint32_t length, SAXContentHandlerC* handler, SAXErrorHandlerC* errors);
  HRESULT ParseWide(const WCHAR* text, SAXContentHandlerC* handler, SAXErrorHandlerC* errors);
  HRESULT ParseURL(const char* name, SAXContentHandlerC* handler, SAXErrorHandlerC* errors);
  HRESULT ParseFile(const char* name, SAXContentHandlerC* handler, SAXErrorHandlerC* errors);

  SAXFlavour Flavour() const { return flavour_; }

 private:
  void target(SAXContentHandlerC* handler, SAXErrorHandlerC* errors);
  HRESULT parseName(const char* name);

  SAXFlavour flavour_;
  std::unique_ptr<SAXKitEventsC> events_;
  SAXReaderC reader_;
  int32_t initialisedCom_ = 0;
  bool tried_ = false;
};

// An ordered list of attribute name/value pairs; the first value given for a
// name stays.
class SAXAttributeC {
 public:
  virtual ~SAXAttributeC() = default;
  void AddAttribute(const char* name, const char* value);
  void Clear() { pairs_.clear(); }
  size_t Count() const { return pairs_.size(); }
  const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }

 private:
  std::vector<std::pair<std::string, std::string>> pairs_;
};

// The platform writer and its handler interfaces (each null when missing).
class SAXXMLWriterBaseC {
 public:
  SAXXMLWriterBaseC();
  virtual ~SAXXMLWriterBaseC();
  SAXXMLWriterBaseC(const SAXXMLWriterBaseC&) = delete;
  SAXXMLWriterBaseC& operator=(const SAXXMLWriterBaseC&) = delete;

 protected:
  win32::ComPtr<IMXWriter> writer_;
  win32::ComPtr<ISAXContentHandler> content_;
  win32::ComPtr<ISAXErrorHandler> errors_;
  win32::ComPtr<ISAXDTDHandler> dtd_;
  win32::ComPtr<ISAXLexicalHandler> lexical_;
};

// Writes XML with an optional namespace prefix. Operations on a writer whose
// platform object could not be made raise the COM error E_POINTER.
class SAXWriterC : public SAXXMLWriterBaseC {
 public:
  SAXWriterC();
  ~SAXWriterC() override;

  virtual HRESULT WriteStartDocument();
  virtual HRESULT EndDocument();
  virtual HRESULT WriteStartElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localLength,
                                    const WCHAR* qName, int qLength, ISAXAttributes* attributes);
  virtual HRESULT WriteEndElement(const WCHAR* uri, int uriLength, const WCHAR* localName, int localLength,
                                  const WCHAR* qName, int qLength);
  virtual HRESULT WriteCharacters(const WCHAR* text, int length);
  virtual HRESULT GetOutputVariant(VARIANT* out);
  virtual HRESULT SetOutput(VARIANT destination);
  virtual HRESULT SetOmitXMLDeclaration(bool value);
  virtual bool GetOmitXMLDeclaration();
  virtual HRESULT SetByteOrderMark(bool value);
  virtual bool GetByteOrderMark();
  virtual HRESULT SetDisableOutputEscaping(bool value);
  virtual bool GetDisableOutputEscaping();
  virtual HRESULT SetEncoding(const WCHAR* encoding);
  virtual std::u16string GetEncoding();
  virtual HRESULT SetStandalone(bool value);
  virtual bool GetStandalone();
  virtual HRESULT SetVersion(const WCHAR* version);
  virtual std::u16string GetVersion();
  virtual HRESULT SetIndent(bool value);
  virtual bool GetIndent();
  virtual HRESULT Flush();
  // Starts the document; element names get "prefix:" when a prefix is given.
  virtual HRESULT StartDocument(const char* prefix);
  virtual HRESULT StartElement(const char* name, const SAXAttributeC* attributes);
  virtual HRESULT WriteElement(const char* name, const char* text, bool cdata, const SAXAttributeC* attributes);
  // With a name: ends exactly that element; without: the innermost open one.
  virtual HRESULT EndElement(const char* name);
  virtual HRESULT WriteText(const char* text, bool cdata);
  // The document written so far, as narrow text.
  virtual HRESULT GetOutput(std::string& out);

 private:
  IMXWriter* writer();
  ISAXContentHandler* content();
  std::u16string qualified(const char* name) const;
  HRESULT start(const std::u16string& qname, const SAXAttributeC* attributes);

  std::unique_ptr<std::u16string> widePrefix_;
  std::unique_ptr<std::string> prefix_;
  std::vector<std::u16string> open_;
};

}  // namespace sdk
