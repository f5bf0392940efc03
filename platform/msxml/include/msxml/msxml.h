// The XML services of the platform, as COM classes: the SAX2 reader, the
// XML writer with its attribute set, and the DOM document with XPath.
//
// Linking the `msxml` library registers its classes with the COM stand-in;
// callers create them with CoCreateInstance on a thread that initialised COM.
// Wide texts are UTF-16. Lengths of (pointer, length) text arguments count
// UTF-16 units; a length of -1 means "zero-terminated".
//
// Outside XML reaches these parsers, so they never load an external entity,
// an external DTD or anything from a network, bound the nesting depth and
// the text that entity references may expand to, and answer a parse error
// for a document that asks for more.
#pragma once

#include "win32/oleauto.h"

#define MSXML_API __attribute__((visibility("default")))

extern "C" {
// Classes.
MSXML_API extern const CLSID CLSID_SAXXMLReader60;
MSXML_API extern const CLSID CLSID_MXXMLWriter60;
MSXML_API extern const CLSID CLSID_SAXAttributes60;
MSXML_API extern const CLSID CLSID_DOMDocument60;
MSXML_API extern const CLSID CLSID_DOMDocument30;  // the MSXML 3 document

// Interfaces.
MSXML_API extern const IID IID_ISAXXMLReader;
MSXML_API extern const IID IID_ISAXContentHandler;
MSXML_API extern const IID IID_ISAXErrorHandler;
MSXML_API extern const IID IID_ISAXDTDHandler;
MSXML_API extern const IID IID_ISAXLexicalHandler;
MSXML_API extern const IID IID_ISAXLocator;
MSXML_API extern const IID IID_ISAXAttributes;
MSXML_API extern const IID IID_IMXWriter;
MSXML_API extern const IID IID_IMXAttributes;
MSXML_API extern const IID IID_ISequentialStream;
MSXML_API extern const IID IID_IStream;
MSXML_API extern const IID IID_IXMLDOMNode;
MSXML_API extern const IID IID_IXMLDOMDocument;
MSXML_API extern const IID IID_IXMLDOMElement;
MSXML_API extern const IID IID_IXMLDOMText;
MSXML_API extern const IID IID_IXMLDOMProcessingInstruction;
MSXML_API extern const IID IID_IXMLDOMAttribute;
MSXML_API extern const IID IID_IXMLDOMNodeList;
MSXML_API extern const IID IID_IXMLDOMNamedNodeMap;
}

// Result codes of the XML services.
#define XML_E_PARSEERROR ((HRESULT)0xC00CE500u)        // the text is not well-formed XML
#define XML_E_FORBIDDEN ((HRESULT)0xC00CE501u)         // external entity, too deep, expansion bound
#define XML_E_INVALIDATROOTLEVEL ((HRESULT)0xC00CE502u)  // the writer got an event it cannot write
#define XML_E_VALIDATION ((HRESULT)0xC00CE503u)        // the document does not match its DTD
#define XML_E_XPATH ((HRESULT)0xC00CE504u)             // an XPath expression the DOM rejects
#define XML_E_ENCODING ((HRESULT)0xC00CE505u)          // an encoding the writer cannot produce

// Byte streams: the writer's stream output.
struct ISequentialStream : IUnknown {
  virtual HRESULT Read(void* data, ULONG size, ULONG* read) = 0;
  virtual HRESULT Write(const void* data, ULONG size, ULONG* written) = 0;

 protected:
  ~ISequentialStream() = default;
};

struct IStream : ISequentialStream {
 protected:
  ~IStream() = default;
};

// --- SAX2 -----------------------------------------------------------------

struct ISAXLocator : IUnknown {
  virtual HRESULT getColumnNumber(int* column) = 0;
  virtual HRESULT getLineNumber(int* line) = 0;
  virtual HRESULT getPublicId(const WCHAR** publicId) = 0;
  virtual HRESULT getSystemId(const WCHAR** systemId) = 0;

 protected:
  ~ISAXLocator() = default;
};

struct ISAXAttributes : IUnknown {
  virtual HRESULT getLength(int* length) = 0;
  virtual HRESULT getURI(int index, const WCHAR** uri, int* uriLength) = 0;
  virtual HRESULT getLocalName(int index, const WCHAR** localName, int* localNameLength) = 0;
  virtual HRESULT getQName(int index, const WCHAR** qName, int* qNameLength) = 0;
  virtual HRESULT getValue(int index, const WCHAR** value, int* valueLength) = 0;
  virtual HRESULT getType(int index, const WCHAR** type, int* typeLength) = 0;
  virtual HRESULT getIndexFromQName(const WCHAR* qName, int qNameLength, int* index) = 0;
  virtual HRESULT getValueFromQName(const WCHAR* qName, int qNameLength, const WCHAR** value,
                                    int* valueLength) = 0;

 protected:
  ~ISAXAttributes() = default;
};

struct ISAXContentHandler : IUnknown {
  virtual HRESULT putDocumentLocator(ISAXLocator* locator) = 0;
  virtual HRESULT startDocument() = 0;
  virtual HRESULT endDocument() = 0;
  virtual HRESULT startPrefixMapping(const WCHAR* prefix, int prefixLength, const WCHAR* uri,
                                     int uriLength) = 0;
  virtual HRESULT endPrefixMapping(const WCHAR* prefix, int prefixLength) = 0;
  virtual HRESULT startElement(const WCHAR* namespaceUri, int namespaceUriLength, const WCHAR* localName,
                               int localNameLength, const WCHAR* qName, int qNameLength,
                               ISAXAttributes* attributes) = 0;
  virtual HRESULT endElement(const WCHAR* namespaceUri, int namespaceUriLength, const WCHAR* localName,
                             int localNameLength, const WCHAR* qName, int qNameLength) = 0;
  virtual HRESULT characters(const WCHAR* chars, int length) = 0;
  virtual HRESULT ignorableWhitespace(const WCHAR* chars, int length) = 0;
  virtual HRESULT processingInstruction(const WCHAR* target, int targetLength, const WCHAR* data,
                                        int dataLength) = 0;
  virtual HRESULT skippedEntity(const WCHAR* name, int nameLength) = 0;

 protected:
  ~ISAXContentHandler() = default;
};

struct ISAXErrorHandler : IUnknown {
  virtual HRESULT error(ISAXLocator* locator, const WCHAR* message, HRESULT code) = 0;
  virtual HRESULT fatalError(ISAXLocator* locator, const WCHAR* message, HRESULT code) = 0;
  virtual HRESULT ignorableWarning(ISAXLocator* locator, const WCHAR* message, HRESULT code) = 0;

 protected:
  ~ISAXErrorHandler() = default;
};

struct ISAXDTDHandler : IUnknown {
  virtual HRESULT notationDecl(const WCHAR* name, int nameLength, const WCHAR* publicId, int publicIdLength,
                               const WCHAR* systemId, int systemIdLength) = 0;
  virtual HRESULT unparsedEntityDecl(const WCHAR* name, int nameLength, const WCHAR* publicId,
                                     int publicIdLength, const WCHAR* systemId, int systemIdLength,
                                     const WCHAR* notationName, int notationNameLength) = 0;

 protected:
  ~ISAXDTDHandler() = default;
};

struct ISAXLexicalHandler : IUnknown {
  virtual HRESULT startDTD(const WCHAR* name, int nameLength, const WCHAR* publicId, int publicIdLength,
                           const WCHAR* systemId, int systemIdLength) = 0;
  virtual HRESULT endDTD() = 0;
  virtual HRESULT startEntity(const WCHAR* name, int nameLength) = 0;
  virtual HRESULT endEntity(const WCHAR* name, int nameLength) = 0;
  virtual HRESULT startCDATA() = 0;
  virtual HRESULT endCDATA() = 0;
  virtual HRESULT comment(const WCHAR* chars, int length) = 0;

 protected:
  ~ISAXLexicalHandler() = default;
};

// The reader. A content or error event answering S_OK or S_FALSE lets the
// parse go on; a failure stops it and the parse answers that failure. A
// fatal error of the text goes to fatalError and the parse answers its code.
// parse() takes the document as a string (VT_BSTR; the encoding the text
// declares is ignored, the text is already decoded); parseURL() reads a
// file, given as a path or a "file:" URL, honouring its declared encoding.
struct ISAXXMLReader : IUnknown {
  virtual HRESULT getContentHandler(ISAXContentHandler** handler) = 0;
  virtual HRESULT putContentHandler(ISAXContentHandler* handler) = 0;
  virtual HRESULT getDTDHandler(ISAXDTDHandler** handler) = 0;
  virtual HRESULT putDTDHandler(ISAXDTDHandler* handler) = 0;
  virtual HRESULT getErrorHandler(ISAXErrorHandler** handler) = 0;
  virtual HRESULT putErrorHandler(ISAXErrorHandler* handler) = 0;
  virtual HRESULT parse(VARIANT input) = 0;
  virtual HRESULT parseURL(const WCHAR* url) = 0;

 protected:
  ~ISAXXMLReader() = default;
};

// --- Writer -----------------------------------------------------------------

// The writer (MXXMLWriter60) also offers ISAXContentHandler, ISAXLexicalHandler,
// ISAXErrorHandler and ISAXDTDHandler; the events it gets become XML text.
// Output goes to a string (the default; read it back as VT_BSTR) or to a
// stream given as VT_UNKNOWN (bytes in the writer's encoding).
struct IMXWriter : IUnknown {
  virtual HRESULT put_output(VARIANT destination) = 0;
  virtual HRESULT get_output(VARIANT* destination) = 0;
  virtual HRESULT put_encoding(BSTR encoding) = 0;
  virtual HRESULT get_encoding(BSTR* encoding) = 0;
  virtual HRESULT put_byteOrderMark(VARIANT_BOOL value) = 0;
  virtual HRESULT get_byteOrderMark(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_indent(VARIANT_BOOL value) = 0;
  virtual HRESULT get_indent(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_standalone(VARIANT_BOOL value) = 0;
  virtual HRESULT get_standalone(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_omitXMLDeclaration(VARIANT_BOOL value) = 0;
  virtual HRESULT get_omitXMLDeclaration(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_version(BSTR version) = 0;
  virtual HRESULT get_version(BSTR* version) = 0;
  virtual HRESULT put_disableOutputEscaping(VARIANT_BOOL value) = 0;
  virtual HRESULT get_disableOutputEscaping(VARIANT_BOOL* value) = 0;
  virtual HRESULT flush() = 0;

 protected:
  ~IMXWriter() = default;
};

// The attribute set (SAXAttributes60); it also offers ISAXAttributes.
struct IMXAttributes : IUnknown {
  virtual HRESULT addAttribute(BSTR uri, BSTR localName, BSTR qName, BSTR type, BSTR value) = 0;
  virtual HRESULT clear() = 0;
  virtual HRESULT removeAttribute(int index) = 0;

 protected:
  ~IMXAttributes() = default;
};

// --- DOM --------------------------------------------------------------------

enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_ENTITY = 6,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
  NODE_DOCUMENT_TYPE = 10,
  NODE_DOCUMENT_FRAGMENT = 11,
  NODE_NOTATION = 12,
};

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;

// A node. Getters that find nothing (no prefix, no next sibling, no match)
// answer S_FALSE and a null result.
struct IXMLDOMNode : IDispatch {
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  virtual HRESULT get_nodeValue(VARIANT* value) = 0;
  virtual HRESULT put_nodeValue(VARIANT value) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
  virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
  virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
  virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_lastChild(IXMLDOMNode** child) = 0;
  virtual HRESULT get_previousSibling(IXMLDOMNode** sibling) = 0;
  virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  // refChild: VT_EMPTY/VT_NULL appends; VT_UNKNOWN/VT_DISPATCH names the child to insert before.
  virtual HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** inserted) = 0;
  virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) = 0;
  virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** appended) = 0;
  virtual HRESULT hasChildNodes(VARIANT_BOOL* has) = 0;
  virtual HRESULT get_text(BSTR* text) = 0;
  virtual HRESULT put_text(BSTR text) = 0;
  virtual HRESULT get_xml(BSTR* xml) = 0;
  virtual HRESULT selectNodes(BSTR query, IXMLDOMNodeList** nodes) = 0;
  virtual HRESULT selectSingleNode(BSTR query, IXMLDOMNode** node) = 0;
  virtual HRESULT get_prefix(BSTR* prefix) = 0;
  virtual HRESULT get_baseName(BSTR* name) = 0;

 protected:
  ~IXMLDOMNode() = default;
};

struct IXMLDOMNodeList : IDispatch {
  virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
  virtual HRESULT get_length(LONG* length) = 0;
  virtual HRESULT nextNode(IXMLDOMNode** node) = 0;
  virtual HRESULT reset() = 0;

 protected:
  ~IXMLDOMNodeList() = default;
};

struct IXMLDOMNamedNodeMap : IDispatch {
  virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** node) = 0;
  virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
  virtual HRESULT get_length(LONG* length) = 0;
  virtual HRESULT nextNode(IXMLDOMNode** node) = 0;
  virtual HRESULT reset() = 0;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};

struct IXMLDOMElement : IXMLDOMNode {
  virtual HRESULT get_tagName(BSTR* name) = 0;
  virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;  // VT_NULL and S_FALSE when absent
  virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
  virtual HRESULT removeAttribute(BSTR name) = 0;

 protected:
  ~IXMLDOMElement() = default;
};

struct IXMLDOMText : IXMLDOMNode {
  virtual HRESULT get_data(BSTR* data) = 0;
  virtual HRESULT put_data(BSTR data) = 0;

 protected:
  ~IXMLDOMText() = default;
};

struct IXMLDOMProcessingInstruction : IXMLDOMNode {
  virtual HRESULT get_target(BSTR* target) = 0;
  virtual HRESULT get_data(BSTR* data) = 0;
  virtual HRESULT put_data(BSTR data) = 0;

 protected:
  ~IXMLDOMProcessingInstruction() = default;
};

struct IXMLDOMAttribute : IXMLDOMNode {
  virtual HRESULT get_name(BSTR* name) = 0;
  virtual HRESULT get_value(VARIANT* value) = 0;
  virtual HRESULT put_value(VARIANT value) = 0;

 protected:
  ~IXMLDOMAttribute() = default;
};

// The document. load() and loadXML() always load synchronously; a load
// that fails answers S_FALSE with success VARIANT_FALSE and leaves an empty
// document. validateOnParse (off by default) checks the document against
// its internal DTD subset; resolveExternals (off by default) is kept, but
// external entities and DTDs are never loaded. preserveWhiteSpace (off by
// default) keeps text nodes of white space only. XPath is the selection
// language; a prefixed name step matches the qualified name as written,
// whether or not the document declares the prefix.
struct IXMLDOMDocument : IXMLDOMNode {
  virtual HRESULT get_documentElement(IXMLDOMElement** root) = 0;
  virtual HRESULT createElement(BSTR tagName, IXMLDOMElement** element) = 0;
  virtual HRESULT createTextNode(BSTR data, IXMLDOMText** text) = 0;
  virtual HRESULT createProcessingInstruction(BSTR target, BSTR data,
                                              IXMLDOMProcessingInstruction** instruction) = 0;
  virtual HRESULT load(VARIANT source, VARIANT_BOOL* success) = 0;
  virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) = 0;
  virtual HRESULT save(VARIANT destination) = 0;
  virtual HRESULT get_async(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_async(VARIANT_BOOL value) = 0;
  virtual HRESULT get_validateOnParse(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_validateOnParse(VARIANT_BOOL value) = 0;
  virtual HRESULT get_resolveExternals(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_resolveExternals(VARIANT_BOOL value) = 0;
  virtual HRESULT get_preserveWhiteSpace(VARIANT_BOOL* value) = 0;
  virtual HRESULT put_preserveWhiteSpace(VARIANT_BOOL value) = 0;
  // The last load's error: its code (S_OK when it loaded), text, line and column.
  virtual HRESULT getParseError(HRESULT* code, BSTR* reason, LONG* line, LONG* column) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};

namespace msxml {

// Registers the classes with the COM stand-in; done when the library loads,
// callable again (it does nothing the second time).
MSXML_API void registerClasses();

// Bounds of the parsers, the same for SAX and DOM.
inline constexpr int kMaxDepth = 256;                      // nested elements
inline constexpr size_t kExpansionBase = 1u << 20;         // text units entity references may add ...
inline constexpr size_t kExpansionPerInputByte = 8;        // ... plus this many per input byte

}  // namespace msxml
