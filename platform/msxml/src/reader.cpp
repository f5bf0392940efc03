// The SAX2 reader (SAXXMLReader60) over libxml2's SAX2 parser.
#include <libxml/SAX2.h>

#include <unordered_set>
#include <vector>

#include "attributes.h"
#include "common.h"
#include "win32/utf.h"

namespace msxml {

namespace {

// Replaces the reference held in a slot. The new value is counted before the old one is released,
// so putting the object that is already there cannot drop its last reference in between. A null
// value just empties the slot, which is how ~Reader uses it.
template <class T>
void hold(T*& slot, T* value) {
  if (value) value->AddRef();
  if (slot) slot->Release();
  slot = value;
}

// An empty string counts as blank, since no unit fails the test. These four characters are the
// white space of XML, so a no-break space makes a text ordinary content.
bool allBlank(const std::u16string& s) {
  for (char16_t c : s)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
  return true;
}

class Run;

// The position of the event being delivered, or of the error being reported.
class Locator final : public ISAXLocator {
 public:
  Run* run = nullptr;
  // getSystemId hands out a pointer into this string, so it must stay unchanged while a handler
  // may read it. Reader::run fills it before the parse, and it is empty when the input came
  // without a URL.
  std::u16string systemId;
  // A value of -1 means that no error is being reported, and the getters then ask the run for its
  // current position. Run::report sets both fields around the handler's call.
  int errorLine = -1;
  int errorColumn = -1;

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_ISAXLocator) {
      *out = static_cast<ISAXLocator*>(this);
      // No reference is taken here because counting does nothing for this object. It is a member
      // of Run, so a handler must not use the pointer after the parse.
      return S_OK;
    }
    return E_NOINTERFACE;
  }
  // It lives as long as the parse; references are not counted.
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT getColumnNumber(int* column) override;
  HRESULT getLineNumber(int* line) override;
  HRESULT getPublicId(const WCHAR** publicId) override {
    if (!publicId) return E_POINTER;
    *publicId = u"";
    return S_OK;
  }
  HRESULT getSystemId(const WCHAR** id) override {
    if (!id) return E_POINTER;
    *id = systemId.c_str();
    return S_OK;
  }
};

// Widens `length` bytes of `text` (null: none) into `out`, reusing its
// storage; an ASCII text (most names and texts) goes over byte for unit.
std::u16string& widenInto(std::u16string& out, const xmlChar* text, size_t length) {
  out.clear();
  if (!text) return out;
  // A byte of 0x80 or more belongs to a multi-byte UTF-8 sequence, where bytes and UTF-16 units no
  // longer match one to one: U+00E9 is two bytes but one unit. The whole text then goes through
  // wide.
  for (size_t i = 0; i < length; ++i)
    if (text[i] >= 0x80) return out = wide(text, length);
  out.resize(length);
  for (size_t i = 0; i < length; ++i) out[i] = static_cast<char16_t>(text[i]);
  return out;
}

std::u16string& widenInto(std::u16string& out, const xmlChar* text) {
  // The null test has to come first, because measuring the length reads the text up to its
  // terminating zero.
  return widenInto(out, text, text ? std::char_traits<char>::length(cc(text)) : 0);
}

// One parse: the handlers, the locator and the per-element state.
class Run final : public ParseRun {
 public:
  // These three may be null and are not counted here. Reader::run holds the references for the
  // length of the parse, so the run must not outlive that call.
  ISAXContentHandler* content = nullptr;
  ISAXErrorHandler* errors = nullptr;
  ISAXDTDHandler* dtd = nullptr;
  Locator locator;
  // One list serves every start tag in turn. onStartElement clears and refills it, so what a
  // handler reads from it holds for a single startElement call.
  Attributes* attributes = new Attributes;
  // Elements the DTD declares with element content: their white space is ignorable.
  std::unordered_set<std::string> elementOnly;
  // One entry per open element, pushed by onStartElement and popped by onEndElement. The flag
  // classifies white space directly inside the element, and the prefixes are kept because the end
  // tag must close the mappings that the start tag opened.
  struct Open {
    bool elementOnly;
    std::vector<std::u16string> prefixes;
  };
  std::vector<Open> open;
  // The names and texts of the current event, widened into storage that
  // lasts the parse: the handler reads them only during its call.
  std::u16string local, qName, ns, chars;

  Run() { locator.run = this; }
  ~Run() override { attributes->Release(); }

  HRESULT report(int level, HRESULT code, const std::string& message, int line, int column) override {
    // Without an error handler a fatal error (level 3) answers its own code and the lower levels
    // answer S_OK. With a handler, the handler's answer is returned instead.
    HRESULT answer = level == 3 ? code : S_OK;
    if (!errors) return answer;
    locator.errorLine = line;
    locator.errorColumn = column;
    std::u16string text = win32::toUtf16(message);
    if (level == 1)
      answer = errors->ignorableWarning(&locator, text.c_str(), code);
    else if (level == 2)
      answer = errors->error(&locator, text.c_str(), code);
    else
      answer = errors->fatalError(&locator, text.c_str(), code);
    // Back to -1, so that the locator follows the parser again for the events after this report.
    locator.errorLine = locator.errorColumn = -1;
    return answer;
  }

  void notation(const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId) override {
    if (!dtd) return;
    std::u16string n = wide(name), p = wide(publicId), s = wide(systemId);
    check(context(), dtd->notationDecl(n.c_str(), units(n), p.c_str(), units(p), s.c_str(), units(s)));
  }

  void unparsedEntity(const xmlChar* name, const xmlChar* publicId, const xmlChar* systemId,
                      const xmlChar* notationName) override {
    if (!dtd) return;
    std::u16string n = wide(name), p = wide(publicId), s = wide(systemId), t = wide(notationName);
    check(context(), dtd->unparsedEntityDecl(n.c_str(), units(n), p.c_str(), units(p), s.c_str(), units(s),
                                             t.c_str(), units(t)));
  }

  // A handler's answer: S_OK and S_FALSE go on, a failure stops the parse.
  bool check(void* ctx, HRESULT hr) {
    if (FAILED(hr)) {
      abort(ctx, hr);
      return false;
    }
    return true;
  }

  void text(void* ctx, const xmlChar* text, int length, bool cdata) {
    // produce is asked before the handler is tested, so text counts as output even when no content
    // handler is set.
    if (stopped() || !produce(ctx, static_cast<size_t>(length))) return;
    if (!content) return;
    std::u16string& s = widenInto(chars, text, static_cast<size_t>(length));
    // Only the innermost open element matters. With a declared as (b), the line break in <a>,
    // newline, <b/> is ignorable, while the same blanks in a CDATA section, or inside an element
    // with mixed content, go to characters.
    if (!cdata && !open.empty() && open.back().elementOnly && allBlank(s))
      check(ctx, content->ignorableWhitespace(s.c_str(), units(s)));
    else
      check(ctx, content->characters(s.c_str(), units(s)));
  }
};

Run* self(void* ctx) { return static_cast<Run*>(runOf(ctx)); }

HRESULT Locator::getColumnNumber(int* column) {
  if (!column) return E_POINTER;
  *column = errorColumn >= 0 ? errorColumn : run->column();
  return S_OK;
}

HRESULT Locator::getLineNumber(int* line) {
  if (!line) return E_POINTER;
  *line = errorLine >= 0 ? errorLine : run->line();
  return S_OK;
}

void onSetLocator(void* ctx, xmlSAXLocatorPtr) {
  Run* r = self(ctx);
  // The locator's address goes to the handler once, and its getters compute the position at each
  // call.
  if (r->content) r->check(ctx, r->content->putDocumentLocator(&r->locator));
}

void onStartDocument(void* ctx) {
  xmlSAX2StartDocument(ctx);  // keeps the DTD's entity declarations
  Run* r = self(ctx);
  if (r->content && !r->stopped()) r->check(ctx, r->content->startDocument());
}

void onEndDocument(void* ctx) {
  Run* r = self(ctx);
  // A stopped parse gets no endDocument, so a handler can take that event as a sign that no
  // earlier answer of its own ended the run.
  if (r->content && !r->stopped()) r->check(ctx, r->content->endDocument());
}

// The element's local and qualified names and its namespace in the run's
// storage; answers the qualified name (the local name without a prefix).
const std::u16string& elementNames(Run* r, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
  // The results live in local, ns and qName until the next call overwrites them. Without a prefix
  // the returned reference is local itself and qName keeps its old content, so callers must use
  // the returned value.
  widenInto(r->local, localName);
  widenInto(r->ns, uri);
  if (!prefix) return r->local;
  widenInto(r->qName, prefix);
  r->qName += u':';
  r->qName += r->local;
  return r->qName;
}

std::u16string qualified(const xmlChar* prefix, const xmlChar* localName) {
  std::u16string q;
  if (prefix) {
    q = wide(prefix);
    q += u':';
  }
  q += wide(localName);
  return q;
}

void onStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                    int namespaceCount, const xmlChar** namespaces, int attributeCount, int,
                    const xmlChar** attributes) {
  Run* r = self(ctx);
  if (r->stopped() || !r->enter(ctx)) return;
  const std::u16string& q = elementNames(r, localName, prefix, uri);
  const std::u16string& local = r->local;
  const std::u16string& ns = r->ns;
  // Only a document whose DTD declares element content has such elements.
  Run::Open open{!r->elementOnly.empty() && !q.empty() && r->elementOnly.count(win32::toUtf8(q)) > 0, {}};
  // Counts the UTF-16 units this tag yields: for <a b="cd"/> it is 1 for the name, 1 for the
  // attribute's name and 2 for its value, 4 in all.
  size_t produced = q.size();
  for (int i = 0; i < namespaceCount; ++i) {
    // The array holds pairs of prefix and URI. SAX wants each mapping announced before the
    // startElement it applies to, hence this loop ahead of the attributes.
    std::u16string p = wide(namespaces[2 * i]), u = wide(namespaces[2 * i + 1]);
    produced += p.size() + u.size();
    if (r->content && !r->check(ctx, r->content->startPrefixMapping(p.c_str(), units(p), u.c_str(), units(u))))
      return;
    open.prefixes.push_back(p);
  }
  // Pushed before startElement is delivered, so that text and the end tag find this element on
  // top. The early return above skips the push, but the parse is stopped by then and onEndElement
  // leaves the stack alone.
  r->open.push_back(std::move(open));
  std::vector<Attributes::Item>& items = r->attributes->items;
  items.clear();
  // The count includes attributes that the DTD supplies by default; the unnamed parameter, their
  // number, is not needed because they are reported like the others.
  for (int i = 0; i < attributeCount; ++i) {
    const xmlChar** a = attributes + 5 * i;  // local name, prefix, URI, value start, value end
    Attributes::Item item;
    item.localName = wide(a[0]);
    item.qName = qualified(a[1], a[0]);
    item.uri = wide(a[2]);
    // libxml2 does not end the value with a zero: it is a range in a larger buffer, so its length
    // is the distance between the two pointers.
    item.value = wide(a[3], static_cast<size_t>(a[4] - a[3]));
    produced += item.qName.size() + item.value.size();
    items.push_back(std::move(item));
  }
  if (!r->produce(ctx, produced) || !r->content) return;
  r->check(ctx, r->content->startElement(ns.c_str(), units(ns), local.c_str(), units(local), q.c_str(),
                                         units(q), static_cast<ISAXAttributes*>(r->attributes)));
}

void onEndElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
  Run* r = self(ctx);
  r->leave();
  if (r->stopped()) return;
  std::vector<std::u16string> prefixes;
  if (!r->open.empty()) {
    // Moved out before the pop destroys the entry, because the prefixes are still needed after
    // endElement has been delivered.
    prefixes = std::move(r->open.back().prefixes);
    r->open.pop_back();
  }
  if (!r->content) return;
  const std::u16string& q = elementNames(r, localName, prefix, uri);
  const std::u16string& local = r->local;
  const std::u16string& ns = r->ns;
  if (!r->check(ctx, r->content->endElement(ns.c_str(), units(ns), local.c_str(), units(local), q.c_str(), units(q))))
    return;
  // Mappings end after the element's own end event, the mirror image of the start, and in the
  // order in which they were declared.
  for (const std::u16string& p : prefixes)
    if (!r->check(ctx, r->content->endPrefixMapping(p.c_str(), units(p)))) return;
}

void onCharacters(void* ctx, const xmlChar* chars, int length) { self(ctx)->text(ctx, chars, length, false); }

void onCData(void* ctx, const xmlChar* chars, int length) { self(ctx)->text(ctx, chars, length, true); }

void onIgnorableWhitespace(void* ctx, const xmlChar* chars, int length) {
  Run* r = self(ctx);
  if (r->stopped() || !r->content) return;
  std::u16string s = wide(chars, static_cast<size_t>(length));
  r->check(ctx, r->content->ignorableWhitespace(s.c_str(), units(s)));
}

void onProcessingInstruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  Run* r = self(ctx);
  if (r->stopped() || !r->content) return;
  std::u16string t = wide(target), d = wide(data);
  r->check(ctx, r->content->processingInstruction(t.c_str(), units(t), d.c_str(), units(d)));
}

void onElementDecl(void* ctx, const xmlChar* name, int type, xmlElementContentPtr) {
  // Mixed, EMPTY and ANY declarations do not qualify. The name is stored in UTF-8 with its prefix,
  // as the DTD writes it, which is why onStartElement looks up the qualified name converted back
  // to UTF-8.
  if (type == XML_ELEMENT_TYPE_ELEMENT) self(ctx)->elementOnly.insert(cc(name));
}

// Holds the handlers between parses and turns each kind of input into bytes for run, which builds
// a fresh Run every time. No parse state is kept here, so one reader can parse several documents
// in turn.
class Reader final : public Object<ISAXXMLReader> {
 public:
  ~Reader() override {
    hold(content_, static_cast<ISAXContentHandler*>(nullptr));
    hold(errors_, static_cast<ISAXErrorHandler*>(nullptr));
    hold(dtd_, static_cast<ISAXDTDHandler*>(nullptr));
  }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_ISAXXMLReader) return answer(static_cast<ISAXXMLReader*>(this), out);
    return E_NOINTERFACE;
  }

  HRESULT getContentHandler(ISAXContentHandler** h) override { return get(content_, h); }
  HRESULT putContentHandler(ISAXContentHandler* h) override { return hold(content_, h), S_OK; }
  HRESULT getDTDHandler(ISAXDTDHandler** h) override { return get(dtd_, h); }
  HRESULT putDTDHandler(ISAXDTDHandler* h) override { return hold(dtd_, h), S_OK; }
  HRESULT getErrorHandler(ISAXErrorHandler** h) override { return get(errors_, h); }
  HRESULT putErrorHandler(ISAXErrorHandler* h) override { return hold(errors_, h), S_OK; }

  HRESULT parse(VARIANT input) override {
    if (input.vt == VT_BSTR) {
      std::u16string_view text = win32::wideView(input.bstrVal);
      // A leading byte-order mark is a sign of encoding, not part of the document, and the text is
      // already decoded.
      if (!text.empty() && text[0] == u'\uFEFF') text.remove_prefix(1);
      // The bytes are now UTF-8 whatever the XML declaration names, for example UTF-16, so decoded
      // is passed as true.
      return run(win32::toUtf8(text), true, std::u16string());
    }
    std::string bytes;
    HRESULT hr = readStream(input, bytes);
    // A failure to read the input is returned before any handler has been called.
    if (FAILED(hr)) return hr;
    return run(bytes, false, std::u16string());
  }

  HRESULT parseURL(const WCHAR* url) override {
    if (!url) return E_INVALIDARG;
    std::string name = narrow(url);
    std::string path = localPath(name);
    if (path.empty()) return E_ACCESSDENIED;  // only local files are read
    std::string bytes;
    if (!readFile(path, bytes)) return HRESULT_FROM_WIN32(2u);  // file not found
    // The URL as the caller gave it, not the local path, becomes the system identifier that the
    // locator reports.
    return run(bytes, false, win32::wideView(url));
  }

 private:
  template <class T>
  static HRESULT get(T* slot, T** out) {
    if (!out) return E_POINTER;
    // The caller receives its own reference and must release it. An empty slot gives null with
    // S_OK.
    if (slot) slot->AddRef();
    *out = slot;
    return S_OK;
  }

  HRESULT run(std::string_view bytes, bool decoded, std::u16string_view url) {
    Run r;
    // The run works on copies, so a handler put into the reader during a parse takes effect at the
    // next one.
    r.content = content_;
    r.errors = errors_;
    r.dtd = dtd_;
    r.locator.systemId = std::u16string(url);
    xmlSAXHandler h{};
    h.setDocumentLocator = onSetLocator;
    h.startDocument = onStartDocument;
    h.endDocument = onEndDocument;
    h.startElementNs = onStartElement;
    h.endElementNs = onEndElement;
    h.characters = onCharacters;
    h.cdataBlock = onCData;
    h.ignorableWhitespace = onIgnorableWhitespace;
    h.processingInstruction = onProcessingInstruction;
    h.elementDecl = onElementDecl;
    // Each parse holds its handlers, whatever the handlers do to the reader.
    ISAXContentHandler* c = content_;
    ISAXErrorHandler* e = errors_;
    ISAXDTDHandler* d = dtd_;
    if (c) c->AddRef();
    if (e) e->AddRef();
    if (d) d->AddRef();
    HRESULT hr = r.run(bytes, h, decoded, win32::toUtf8(url));
    // Released through the local copies, since the members may name other handlers by now and
    // those were not counted here.
    if (c) c->Release();
    if (e) e->Release();
    if (d) d->Release();
    return hr;
  }

  ISAXContentHandler* content_ = nullptr;
  ISAXErrorHandler* errors_ = nullptr;
  ISAXDTDHandler* dtd_ = nullptr;
};

}  // namespace

HRESULT createReader(REFIID riid, void** out) {
  // QueryInterface takes the caller's reference and Release then drops the one from creation, so
  // an unsupported interface leaves no object behind.
  Reader* r = new Reader;
  HRESULT hr = r->QueryInterface(riid, out);
  r->Release();
  return hr;
}

}  // namespace msxml
