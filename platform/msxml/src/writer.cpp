// The XML writer (MXXMLWriter60): SAX events in, XML text out.
//
// Output to a string is UTF-16 text whose declaration names "UTF-16"
// whatever the encoding property says (the text is not encoded). Output to
// a stream is encoded as the encoding property says (UTF-8 or UTF-16, with a
// byte-order mark when asked) and written on flush and at the end of the
// document. With indentation, each start tag, end tag and processing
// instruction that no text precedes in its element goes on a line of its
// own ("\r\n"), indented by one tab per level. An element without content is
// written as an empty-element tag.
#include <string>
#include <vector>

#include "common.h"
#include "win32/utf.h"

namespace msxml {

namespace {

// A null text gives an empty string and a negative length means that the text ends at its zero.
// Otherwise the length rules, so "abc" with 2 gives "ab" and no terminator is needed.
std::u16string textOf(const WCHAR* text, int length) {
  if (!text) return std::u16string();
  if (length < 0) return std::u16string(win32::wideView(text));
  return std::u16string(text, static_cast<size_t>(length));
}

// SAX events append UTF-16 text to out_, and flush encodes it for the stream if there is one;
// without a stream the text stays there for get_output. The closing ">" of a start tag is held
// back until the next event shows whether the element has content. Events must arrive in document
// order, as depth, line breaks and pending namespaces depend on the ones before.
class Writer final
    : public Object<IMXWriter, ISAXContentHandler, ISAXLexicalHandler, ISAXErrorHandler, ISAXDTDHandler> {
 public:
  ~Writer() override {
    if (stream_) stream_->Release();
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Each base brings its own IUnknown, so IUnknown is always answered through IMXWriter. COM
    // identifies an object by that pointer, which must be the same from every interface.
    if (riid == IID_IUnknown || riid == IID_IMXWriter) return answer(static_cast<IMXWriter*>(this), out);
    if (riid == IID_ISAXContentHandler) return answer(static_cast<ISAXContentHandler*>(this), out);
    if (riid == IID_ISAXLexicalHandler) return answer(static_cast<ISAXLexicalHandler*>(this), out);
    if (riid == IID_ISAXErrorHandler) return answer(static_cast<ISAXErrorHandler*>(this), out);
    if (riid == IID_ISAXDTDHandler) return answer(static_cast<ISAXDTDHandler*>(this), out);
    return E_NOINTERFACE;
  }

  // --- IMXWriter ---
  HRESULT put_output(VARIANT destination) override {
    ISequentialStream* stream = nullptr;
    if (destination.vt == VT_UNKNOWN || destination.vt == VT_DISPATCH) {
      IUnknown* u = destination.vt == VT_UNKNOWN ? destination.punkVal : destination.pdispVal;
      void* p = nullptr;
      // The destination is checked before anything changes, so a bad one leaves the current output
      // and its text as they were. On success the query's reference becomes the one that stream_
      // owns.
      if (!u || FAILED(u->QueryInterface(IID_ISequentialStream, &p))) return E_INVALIDARG;
      stream = static_cast<ISequentialStream*>(p);
    } else if (destination.vt != VT_EMPTY) {
      return E_INVALIDARG;
    }
    // The new reference is already held, so setting the same stream again cannot destroy it here.
    if (stream_) stream_->Release();
    stream_ = stream;
    // A new destination starts a new document: text not yet flushed is dropped, and the byte-order
    // mark may be written again.
    restart();
    return S_OK;
  }

  HRESULT get_output(VARIANT* destination) override {
    if (!destination) return E_POINTER;
    VariantInit(destination);
    if (stream_) {
      // The VARIANT owns a reference of its own, which the caller releases by clearing it.
      stream_->AddRef();
      destination->vt = VT_UNKNOWN;
      destination->punkVal = stream_;
      return S_OK;
    }
    // The text is a copy of what has been written so far. Asked for right after the start of an
    // element a, it ends in "<a", as the ">" is still held back.
    BSTR text = newBstr(out_);
    if (!text) return E_OUTOFMEMORY;
    destination->vt = VT_BSTR;
    destination->bstrVal = text;
    return S_OK;
  }

  HRESULT put_encoding(BSTR encoding) override {
    if (!encoding || !*encoding) return E_INVALIDARG;
    // The name is not checked here. An unknown one makes flush fail with XML_E_ENCODING, and the
    // text stays in out_.
    encoding_ = win32::wideView(encoding);
    return S_OK;
  }
  HRESULT get_encoding(BSTR* encoding) override { return text(encoding_, encoding); }
  HRESULT put_byteOrderMark(VARIANT_BOOL v) override { return putFlag(byteOrderMark_, v); }
  HRESULT get_byteOrderMark(VARIANT_BOOL* v) override { return getFlag(byteOrderMark_, v); }
  HRESULT put_indent(VARIANT_BOOL v) override { return putFlag(indent_, v); }
  HRESULT get_indent(VARIANT_BOOL* v) override { return getFlag(indent_, v); }
  HRESULT put_standalone(VARIANT_BOOL v) override { return putFlag(standalone_, v); }
  HRESULT get_standalone(VARIANT_BOOL* v) override { return getFlag(standalone_, v); }
  HRESULT put_omitXMLDeclaration(VARIANT_BOOL v) override { return putFlag(omitDeclaration_, v); }
  HRESULT get_omitXMLDeclaration(VARIANT_BOOL* v) override { return getFlag(omitDeclaration_, v); }
  HRESULT put_version(BSTR version) override {
    version_ = win32::wideView(version);
    return S_OK;
  }
  HRESULT get_version(BSTR* version) override { return text(version_, version); }
  HRESULT put_disableOutputEscaping(VARIANT_BOOL v) override { return putFlag(noEscaping_, v); }
  HRESULT get_disableOutputEscaping(VARIANT_BOOL* v) override { return getFlag(noEscaping_, v); }

  HRESULT flush() override {
    // Without a stream this succeeds and does nothing, because out_ is itself the result.
    if (!stream_ || out_.empty()) return S_OK;
    std::string bytes;
    Encoding encoding = encodingNamed(encoding_);
    if (encoding == Encoding::Unknown) return XML_E_ENCODING;
    // The mark goes out once per destination, ahead of the first bytes. FF FE is the little-endian
    // mark of UTF-16.
    if (!streamStarted_ && byteOrderMark_) bytes = encoding == Encoding::Utf8 ? "\xEF\xBB\xBF" : "\xFF\xFE";
    bytes += encodeText(out_, encoding);
    streamStarted_ = true;
    size_t done = 0;
    while (done < bytes.size()) {
      ULONG wrote = 0;
      // A stream may take less than it is offered. If 10 bytes are pending and it takes 4, the
      // next call offers the remaining 6.
      HRESULT hr = stream_->Write(bytes.data() + done, static_cast<ULONG>(bytes.size() - done), &wrote);
      if (FAILED(hr)) return hr;
      // Success with nothing written would otherwise repeat this loop for ever.
      if (wrote == 0) return E_FAIL;
      done += wrote;
    }
    out_.clear();
    return S_OK;
  }

  // --- ISAXContentHandler ---
  HRESULT putDocumentLocator(ISAXLocator*) override { return S_OK; }

  HRESULT startDocument() override {
    if (omitDeclaration_) return S_OK;
    put(u"<?xml version=\"");
    put(version_);
    put(u"\" encoding=\"");
    put(stream_ ? encoding_ : std::u16string(u"UTF-16"));
    put(u"\" standalone=\"");
    put(standalone_ ? u"yes" : u"no");
    // The line break leaves atLineStart_ set, so lineBreak adds no second one before the root
    // element.
    put(u"\"?>\r\n");
    textSinceTag_ = false;
    return S_OK;
  }

  HRESULT endDocument() override {
    closeStartTag();
    return flush();
  }

  HRESULT startPrefixMapping(const WCHAR* prefix, int prefixLength, const WCHAR* uri, int uriLength) override {
    // The mapping comes before the element it belongs to, so it waits here until startElement
    // writes it as an xmlns attribute.
    pendingNamespaces_.push_back({textOf(prefix, prefixLength), textOf(uri, uriLength)});
    return S_OK;
  }
  // Nothing to write: in XML text a namespace declaration ends with its element.
  HRESULT endPrefixMapping(const WCHAR*, int) override { return S_OK; }

  HRESULT startElement(const WCHAR*, int, const WCHAR* localName, int localNameLength, const WCHAR* qName,
                       int qNameLength, ISAXAttributes* attributes) override {
    std::u16string name = textOf(qName, qNameLength);
    if (name.empty()) name = textOf(localName, localNameLength);
    // Tested before any output, so a nameless element leaves the text and the state unchanged.
    if (name.empty()) return E_INVALIDARG;
    closeStartTag();
    // Must follow closeStartTag, or the break would land inside the parent's tag, and must precede
    // the increment of depth_, so that the root gets no tab and its children get one.
    lineBreak();
    put(u"<");
    put(name);
    for (const auto& ns : pendingNamespaces_) {
      put(ns.first.empty() ? u" xmlns=\"" : u" xmlns:");
      if (!ns.first.empty()) {
        put(ns.first);
        put(u"=\"");
      }
      escape(ns.second, true);
      put(u"\"");
    }
    // Cleared so that the next element does not declare the same namespaces again.
    pendingNamespaces_.clear();
    int count = 0;
    if (attributes && SUCCEEDED(attributes->getLength(&count))) {
      for (int i = 0; i < count; ++i) {
        const WCHAR *an = nullptr, *av = nullptr;
        int anl = 0, avl = 0;
        // An attribute without a qualified name is written under its local name.
        if (FAILED(attributes->getQName(i, &an, &anl)) || anl <= 0) {
          if (FAILED(attributes->getLocalName(i, &an, &anl))) return E_INVALIDARG;
        }
        if (FAILED(attributes->getValue(i, &av, &avl))) return E_INVALIDARG;
        put(u" ");
        put(textOf(an, anl));
        put(u"=\"");
        escape(textOf(av, avl), true);
        put(u"\"");
      }
    }
    // The tag is left without its ">". An endElement coming next turns it into "/>", while other
    // content has closeStartTag complete it first.
    startTagOpen_ = true;
    textSinceTag_ = false;
    ++depth_;
    return S_OK;
  }

  HRESULT endElement(const WCHAR*, int, const WCHAR* localName, int localNameLength, const WCHAR* qName,
                     int qNameLength) override {
    std::u16string name = textOf(qName, qNameLength);
    if (name.empty()) name = textOf(localName, localNameLength);
    if (name.empty()) return E_INVALIDARG;
    // Lowered before lineBreak so that the end tag lines up with its start tag: indented, a with
    // an empty child b gives "<a>", then a tab and "<b/>", then "</a>" without a tab. The test
    // keeps depth_ from going negative, which would become a huge tab count.
    if (depth_ > 0) --depth_;
    if (startTagOpen_) {
      put(u"/>");
      startTagOpen_ = false;
    } else {
      lineBreak();
      put(u"</");
      put(name);
      put(u">");
    }
    textSinceTag_ = false;
    return S_OK;
  }

  HRESULT characters(const WCHAR* chars, int length) override {
    std::u16string s = textOf(chars, length);
    closeStartTag();
    // Inside a CDATA section markup characters stand for themselves, so escaping them would change
    // the text.
    if (inCData_ || noEscaping_)
      put(s);
    else
      escape(s, false);
    // From here on, added white space would become part of mixed content, so lineBreak does
    // nothing until the next tag resets the flag.
    if (!s.empty()) textSinceTag_ = true;
    return S_OK;
  }

  HRESULT ignorableWhitespace(const WCHAR* chars, int length) override {
    closeStartTag();
    // textSinceTag_ is left alone, so this white space does not suppress the indentation that
    // follows.
    put(textOf(chars, length));
    return S_OK;
  }

  HRESULT processingInstruction(const WCHAR* target, int targetLength, const WCHAR* data, int dataLength) override {
    closeStartTag();
    lineBreak();
    put(u"<?");
    put(textOf(target, targetLength));
    std::u16string d = textOf(data, dataLength);
    // The separating blank is written only with data: a target t alone gives "<?t?>".
    if (!d.empty()) {
      put(u" ");
      put(d);
    }
    put(u"?>");
    return S_OK;
  }

  HRESULT skippedEntity(const WCHAR*, int) override { return S_OK; }

  // --- ISAXLexicalHandler ---
  HRESULT startDTD(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) override { return E_NOTIMPL; }
  HRESULT endDTD() override { return E_NOTIMPL; }
  HRESULT startEntity(const WCHAR*, int) override { return S_OK; }
  HRESULT endEntity(const WCHAR*, int) override { return S_OK; }
  HRESULT startCDATA() override {
    closeStartTag();
    put(u"<![CDATA[");
    inCData_ = true;
    // Set even if the section stays empty, so that no indentation is added between it and the next
    // tag.
    textSinceTag_ = true;
    return S_OK;
  }
  HRESULT endCDATA() override {
    put(u"]]>");
    inCData_ = false;
    return S_OK;
  }
  HRESULT comment(const WCHAR* chars, int length) override {
    closeStartTag();
    lineBreak();
    put(u"<!--");
    put(textOf(chars, length));
    put(u"-->");
    return S_OK;
  }

  // --- ISAXErrorHandler and ISAXDTDHandler: nothing to write ---
  HRESULT error(ISAXLocator*, const WCHAR*, HRESULT) override { return S_OK; }
  HRESULT fatalError(ISAXLocator*, const WCHAR*, HRESULT) override { return S_OK; }
  HRESULT ignorableWarning(ISAXLocator*, const WCHAR*, HRESULT) override { return S_OK; }
  HRESULT notationDecl(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) override { return S_OK; }
  HRESULT unparsedEntityDecl(const WCHAR*, int, const WCHAR*, int, const WCHAR*, int, const WCHAR*, int) override {
    return S_OK;
  }

 private:
  static HRESULT text(const std::u16string& field, BSTR* out) {
    if (!out) return E_POINTER;
    *out = newBstr(field);
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  void put(std::u16string_view s) {
    // An empty string must leave atLineStart_ as it is and has no last unit to look at. lineBreak
    // passes one when the depth is 0.
    if (s.empty()) return;
    out_ += s;
    atLineStart_ = s.back() == u'\n';
  }

  // Attribute values are written between double quotes, so only there must a quote be replaced:
  // a<b"c becomes a&lt;b&quot;c as a value and a&lt;b"c as text. Replacing ">" also keeps "]]>",
  // which XML forbids in text, from appearing.
  void escape(const std::u16string& s, bool attribute) {
    std::u16string e;
    e.reserve(s.size());
    for (char16_t c : s) {
      switch (c) {
        case u'&': e += u"&amp;"; break;
        case u'<': e += u"&lt;"; break;
        case u'>': e += u"&gt;"; break;
        case u'"':
          if (attribute) e += u"&quot;";
          else e += c;
          break;
        default: e += c;
      }
    }
    put(e);
  }

  // Handlers that add content call this first. endElement does not, because it needs to see the
  // open tag to write the short form.
  void closeStartTag() {
    if (!startTagOpen_) return;
    put(u">");
    startTagOpen_ = false;
  }

  // With indentation, a new indented line unless text precedes in the element.
  void lineBreak() {
    // The last test finds the very start of the output, where a break would put an empty line
    // before the root. An empty out_ alone does not show this, since flush empties it in
    // mid-document; streamStarted_ tells the two apart.
    if (!indent_ || textSinceTag_ || (out_.empty() && !streamStarted_)) return;
    if (!atLineStart_) put(u"\r\n");
    put(std::u16string(static_cast<size_t>(depth_), u'\t'));
  }

  // Resets the state of the document but keeps the properties, so encoding, indentation and the
  // other settings carry over to the next destination.
  void restart() {
    out_.clear();
    depth_ = 0;
    startTagOpen_ = textSinceTag_ = inCData_ = atLineStart_ = streamStarted_ = false;
    pendingNamespaces_.clear();
  }

  ISequentialStream* stream_ = nullptr;
  // Text not yet sent to the stream, or the whole document when there is no stream.
  std::u16string out_;
  std::u16string encoding_ = u"UTF-16";
  std::u16string version_ = u"1.0";
  bool byteOrderMark_ = true;
  bool indent_ = false;
  bool standalone_ = false;
  bool omitDeclaration_ = false;
  bool noEscaping_ = false;

  // The number of open elements, which is also the number of tabs before the next start tag.
  int depth_ = 0;
  bool startTagOpen_ = false;
  bool textSinceTag_ = false;
  bool inCData_ = false;
  // Describes the last unit written rather than out_, so it stays right after flush has emptied
  // the buffer.
  bool atLineStart_ = false;
  bool streamStarted_ = false;
  std::vector<std::pair<std::u16string, std::u16string>> pendingNamespaces_;
};

}  // namespace

HRESULT createWriter(REFIID riid, void** out) {
  Writer* w = new Writer;
  HRESULT hr = w->QueryInterface(riid, out);
  w->Release();
  return hr;
}

}  // namespace msxml
