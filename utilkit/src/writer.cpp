// QorbXmlWriter: XML text written through the platform writer, with the
// attribute sets it keeps for its callers.
#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "objects.h"
#include "text.h"

namespace {

using utilkit::Bstr;
using utilkit::ComPtr;
using utilkit::narrow;
using utilkit::wide;

// Always eight digits, so 255 gives 0x000000ff; with the end mark that takes 11 of the 16 bytes.
std::string hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

// One attribute set, filled by its caller and read by QorbXmlWriter when an element starts. The
// pairs sit in a hash map, so attributes need not reach the XML text in the order of the Add
// calls.
class QorbXmlAttribute final : public IQorbXmlAttribute {
 public:
  QorbXmlAttribute() : pairs_(8) { pairs_.max_load_factor(1.0f); }
  IQorbXmlAttribute* Add(const char* name, const char* value) override {
    // The first value of a name wins: try_emplace leaves an existing pair alone, so Add("a", "1")
    // and then Add("a", "2") keeps "1". A null name or value adds nothing.
    if (name && value) pairs_.try_emplace(name, value);
    return this;
  }
  IQorbXmlAttribute* Add(const char* name, bool value) override { return Add(name, value ? "true" : "false"); }
  IQorbXmlAttribute* Add(const char* name, uint32_t value) override {
    return Add(name, std::to_string(value).c_str());
  }
  IQorbXmlAttribute* Add(const char* name, LONG value) override { return Add(name, std::to_string(value).c_str()); }
  IQorbXmlAttribute* AddHex(const char* name, uint32_t value) override { return Add(name, hex(value).c_str()); }
  IQorbXmlAttribute* AddHex(const char* name, LONG value) override {
    // The cast keeps the bits of a negative value: -1 becomes 0xffffffff.
    return Add(name, hex(static_cast<uint32_t>(value)).c_str());
  }
  void Clear() override { pairs_.clear(); }
  const std::unordered_map<std::string, std::string>& pairs() const { return pairs_; }

 private:
  std::unordered_map<std::string, std::string> pairs_;
};

// Handles are unique in the process, so a handle of another writer names no
// set of this one.
uint32_t nextHandle() {
  static std::atomic<uint32_t> last{0};
  uint32_t h;
  // Zero is skipped when the counter wraps after 4294967295, because find() takes handle 0 as no
  // set.
  do h = ++last;
  while (h == 0);
  return h;
}

// Makes a COM object as IUnknown, runs it and asks it for `iid`.
template <class T>
HRESULT createRunning(REFCLSID clsid, REFIID iid, ComPtr<T>& out) {
  ComPtr<IUnknown> unknown;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.outVoid());
  if (SUCCEEDED(hr)) hr = OleRun(unknown.get());
  if (SUCCEEDED(hr)) hr = unknown->QueryInterface(iid, out.outVoid());
  // A failure at whichever step leaves `out` empty, so callers can test the pointer later instead
  // of the code.
  if (FAILED(hr)) out.reset();
  return hr;
}

// Turns calls for documents, elements and text into SAX events on content_; the same platform
// object collects the text that GetOutput() reads back. Without a platform writer the writing
// calls answer 1, which is S_FALSE: SUCCEEDED() accepts it, so callers must compare with S_OK.
// StartElement() and EndElement() are paired through stack_, while WriteElement() opens and closes
// its element by itself. Attribute sets are made first and their handles passed to the element
// calls, with 0 for no attributes.
class QorbXmlWriter final : public QorbXmlWriterInterface {
 public:
  QorbXmlWriter() {
    open();
    // These settings are made here and not in open(), so a writer renewed by Reset() starts from
    // the platform's own settings.
    if (writer_) {
      writer_->put_omitXMLDeclaration(VARIANT_TRUE);
      writer_->put_indent(VARIANT_TRUE);
      writer_->put_encoding(Bstr(u"utf-8"));
    }
  }
  ~QorbXmlWriter() override { close(); }

  HRESULT StartDocument(const char* prefix) override {
    // The prefix is stored before the check for a writer. Its text serves twice: qualified() puts
    // it before names, and start() passes it as the namespace URI. A null prefix ends the use of
    // an earlier one.
    if (prefix) {
      namespace_ = wide(prefix);
      prefix_ = prefix;
    } else {
      namespace_.clear();
      prefix_.reset();
    }
    if (!writer_ || !content_) return 1;
    return content_->startDocument();
  }
  HRESULT StartDocument() override { return StartDocument(nullptr); }
  HRESULT EndDocument() override {
    if (!writer_ || !content_) return 1;
    return content_->endDocument();
  }

  HRESULT StartElement(const char* name, uint32_t attributes) override {
    if (!writer_ || !content_) return 1;
    if (!name) return 0;
    std::u16string qname = qualified(name);
    ComPtr<ISAXAttributes> list;
    // The list is built before the name is pushed, because attributeList() may throw and stack_ is
    // then unchanged.
    attributeList(attributes, list);
    stack_.push_back(qname);
    return start(qname, list.get());
  }

  HRESULT WriteElement(const char* name, signed char value, bool cdata, uint32_t attributes) override {
    return WriteElement(name, std::to_string(static_cast<int>(value)).c_str(), cdata, attributes);
  }
  HRESULT WriteElement(const char* name, bool value, bool cdata, uint32_t attributes) override {
    return WriteElement(name, value ? "true" : "false", cdata, attributes);
  }
  HRESULT WriteElement(const char* name, uint32_t value, bool cdata, uint32_t attributes) override {
    return WriteElement(name, std::to_string(value).c_str(), cdata, attributes);
  }
  HRESULT WriteElement(const char* name, int32_t value, bool cdata, uint32_t attributes) override {
    return WriteElement(name, std::to_string(value).c_str(), cdata, attributes);
  }
  HRESULT WriteElement(const char* name, const char* text, bool cdata, uint32_t attributes) override {
    if (!writer_ || !content_) return 1;
    if (!name || !text) return 0;
    std::u16string qname = qualified(name);
    ComPtr<ISAXAttributes> list;
    attributeList(attributes, list);
    // stack_ is not touched, since the element is closed here under the same qualified name. The
    // end is written only after the text was accepted with S_OK, and the result returned is that
    // of the start.
    HRESULT hr = start(qname, list.get());
    if (hr != S_OK) return hr;
    if (Characters(text, cdata) == S_OK) end(qname);
    return hr;
  }

  HRESULT EndElement(const char* name) override {
    if (!writer_ || !content_) return 1;
    // A given name is written as it stands, without the prefix, and leaves stack_ as it was.
    // Without a name the innermost element on the stack is closed, under the prefix it was started
    // with even if StartDocument() has changed it since.
    if (name) return end(wide(name));
    if (stack_.empty()) return 0;
    std::u16string qname = std::move(stack_.back());
    stack_.pop_back();
    return end(qname);
  }
  HRESULT EndElement() override { return EndElement(nullptr); }

  HRESULT Characters(const char* text, bool cdata) override {
    if (!writer_ || !content_) return 1;
    if (!text) return 0;
    std::u16string w = wide(text);
    // Without a lexical handler the text goes out as ordinary characters, because only that
    // interface can open a CDATA section.
    const bool section = cdata && lexical_;
    if (section) lexical_->startCDATA();
    HRESULT hr = content_->characters(w.c_str(), static_cast<int>(w.size()));
    if (section) lexical_->endCDATA();
    return hr;
  }

  // The pointer belongs to the object and holds until the next call of this form, which overwrites
  // kept_. When the other form fails, `text` stays null and the answer is an empty string.
  const char* GetOutput() override {
    char* text = nullptr;
    GetOutput(&text);
    kept_ = text ? text : "";
    delete[] text;
    return kept_.c_str();
  }
  // On success the caller owns the text and frees it with delete[]; on failure *out is left alone.
  HRESULT GetOutput(char** out) override {
    if (!writer_) return 1;
    if (!out) return E_POINTER;
    VARIANT v;
    VariantInit(&v);
    HRESULT hr = writer_->get_output(&v);
    if (SUCCEEDED(hr) && v.vt != VT_BSTR) hr = VariantChangeType(&v, &v, 0, VT_BSTR);
    if (FAILED(hr)) {
      VariantClear(&v);
      return hr;
    }
    std::string text = narrow(v.bstrVal);
    VariantClear(&v);
    VARIANT_BOOL omit = VARIANT_TRUE;
    // With the declaration omitted, an "encoding=" in the text could only be content, which must
    // not be altered.
    if (SUCCEEDED(writer_->get_omitXMLDeclaration(&omit)) && omit != VARIANT_TRUE) fixEncoding(text);
    *out = utilkit::newText(text);
    return hr;
  }

  HRESULT SetOmitXMLDeclaration(bool v) override { return put(&IMXWriter::put_omitXMLDeclaration, v); }
  HRESULT GetOmitXMLDeclaration(bool* v) override { return get(&IMXWriter::get_omitXMLDeclaration, v); }
  HRESULT SetByteOrderMark(bool v) override { return put(&IMXWriter::put_byteOrderMark, v); }
  HRESULT GetByteOrderMark(bool* v) override { return get(&IMXWriter::get_byteOrderMark, v); }
  HRESULT SetDisableOutputEscaping(bool v) override { return put(&IMXWriter::put_disableOutputEscaping, v); }
  HRESULT GetDisableOutputEscaping(bool* v) override { return get(&IMXWriter::get_disableOutputEscaping, v); }
  HRESULT SetStandalone(bool v) override { return put(&IMXWriter::put_standalone, v); }
  HRESULT GetStandalone(bool* v) override { return get(&IMXWriter::get_standalone, v); }
  HRESULT SetIndent(bool v) override { return put(&IMXWriter::put_indent, v); }
  HRESULT GetIndent(bool* v) override { return get(&IMXWriter::get_indent, v); }
  HRESULT SetEncoding(const char* e) override { return putText(&IMXWriter::put_encoding, e); }
  HRESULT GetEncoding(char** e) override {
    HRESULT hr = getText(&IMXWriter::get_encoding, e);
    if (FAILED(hr) && e) *e = nullptr;
    return hr;
  }
  HRESULT SetVersion(const char* v) override { return putText(&IMXWriter::put_version, v); }
  HRESULT GetVersion(char** v) override { return getText(&IMXWriter::get_version, v); }
  HRESULT Flush() override { return writer_ ? writer_->flush() : 1; }

  void Reset() override {
    // Names left open belong to the old output and would otherwise be closed in the new one. The
    // prefix and the attribute sets are kept, so earlier handles stay valid.
    stack_.clear();
    close();
    open();
  }

  uint32_t CreateAttribute(const char* name, bool value) override { return keep([&](auto& a) { a.Add(name, value); }); }
  uint32_t CreateAttribute(const char* name, int32_t value, int format) override {
    // Format 1 asks for hexadecimal, other values give decimal: -1 becomes "0xffffffff" or "-1".
    return keep([&](auto& a) { format == 1 ? a.AddHex(name, value) : a.Add(name, value); });
  }
  uint32_t CreateAttribute(const char* name, uint32_t value, int format) override {
    return keep([&](auto& a) { format == 1 ? a.AddHex(name, value) : a.Add(name, value); });
  }
  uint32_t CreateAttribute(const char* name, const char* value) override {
    return keep([&](auto& a) { a.Add(name, value); });
  }
  uint32_t CreateAttribute() override {
    return keep([](auto&) {});
  }
  IQorbXmlAttribute* Attribute(uint32_t handle) override { return find(handle); }

 private:
  void open() {
    if (FAILED(createRunning(CLSID_MXXMLWriter60, IID_IMXWriter, writer_))) return;
    // The handlers are interfaces of the one writer object, so what is sent to content_ appears in
    // the output of writer_.
    writer_->QueryInterface(IID_ISAXContentHandler, content_.outVoid());
    writer_->QueryInterface(IID_ISAXErrorHandler, errors_.outVoid());
    writer_->QueryInterface(IID_ISAXDTDHandler, dtd_.outVoid());
    writer_->QueryInterface(IID_ISAXLexicalHandler, lexical_.outVoid());
  }
  void close() {
    content_.reset();
    errors_.reset();
    dtd_.reset();
    lexical_.reset();
    writer_.reset();
  }

  std::u16string qualified(const char* name) const {
    // With the prefix "p" the name "a" becomes "p:a".
    return wide(prefix_ ? (*prefix_ + ":" + name).c_str() : name);
  }

  QorbXmlAttribute* find(uint32_t handle) const {
    if (handle == 0) return nullptr;
    for (const auto& [h, set] : sets_)
      if (h == handle) return set.get();
    return nullptr;
  }

  // The platform attribute list of a set; none for a handle of no set here.
  void attributeList(uint32_t handle, ComPtr<ISAXAttributes>& list) {
    QorbXmlAttribute* set = find(handle);
    if (!set) return;
    ComPtr<IMXAttributes> attrs;
    if (FAILED(createRunning(CLSID_SAXAttributes60, IID_IMXAttributes, attrs))) {
      // Attributes the caller asked for are not dropped in silence: a set with pairs throws a
      // _com_error here. An empty set loses nothing, so the element goes on without a list.
      if (!set->pairs().empty()) _com_issue_error(E_POINTER);
      return;
    }
    Bstr empty(u"");
    for (const auto& [name, value] : set->pairs()) {
      Bstr n(wide(name.c_str())), v(wide(value.c_str()));
      // The name goes in as the qualified name; namespace URI, local name and type stay empty.
      attrs->addAttribute(empty, empty, n, empty, v);
    }
    if (FAILED(attrs->QueryInterface(IID_ISAXAttributes, list.outVoid()))) _com_issue_error(E_POINTER);
  }

  HRESULT start(const std::u16string& qname, ISAXAttributes* list) {
    return content_->startElement(namespace_.c_str(), static_cast<int>(namespace_.size()), u"", 0, qname.c_str(),
                                  static_cast<int>(qname.size()), list);
  }
  HRESULT end(const std::u16string& qname) {
    return content_->endElement(u"", 0, u"", 0, qname.c_str(), static_cast<int>(qname.size()));
  }

  // Puts the writer's encoding name between the quotation marks that follow
  // the first "encoding=" of the text.
  void fixEncoding(std::string& text) {
    BSTR name = nullptr;
    if (FAILED(writer_->get_encoding(&name)) || !name) return;
    std::string encoding = narrow(name);
    SysFreeString(name);
    if (encoding.empty()) return;
    size_t at = text.find("encoding=");
    if (at == std::string::npos || at + 10 > text.size()) return;
    // "encoding=" has nine characters and the quotation mark follows, so the name begins at `at` +
    // 10 and text[open - 1] is the mark, single or double. In version="1.0" encoding="UTF-16" `at`
    // is 14, `open` 24 and `close` 30, and the six characters between are replaced.
    size_t open = at + 10;
    size_t close = text.find(text[open - 1], open);
    if (close == std::string::npos) return;
    text.replace(open, close - open, encoding);
  }

  HRESULT put(HRESULT (IMXWriter::*op)(VARIANT_BOOL), bool v) {
    // VARIANT_TRUE is -1 and not 1, so the bool is mapped and not cast.
    return writer_ ? (writer_.get()->*op)(v ? VARIANT_TRUE : VARIANT_FALSE) : 1;
  }
  HRESULT get(HRESULT (IMXWriter::*op)(VARIANT_BOOL*), bool* v) {
    if (!writer_) return 1;
    VARIANT_BOOL b = VARIANT_FALSE;
    HRESULT hr = (writer_.get()->*op)(&b);
    if (SUCCEEDED(hr) && v) *v = b == VARIANT_TRUE;
    return hr;
  }
  HRESULT putText(HRESULT (IMXWriter::*op)(BSTR), const char* text) {
    if (!writer_) return 1;
    if (!text) return 0;
    return (writer_.get()->*op)(Bstr(wide(text)));
  }
  HRESULT getText(HRESULT (IMXWriter::*op)(BSTR*), char** out) {
    if (!writer_) return 1;
    Bstr text;
    HRESULT hr = (writer_.get()->*op)(text.out());
    // The new text is the caller's to free with delete[]. On a failure, or without a writer, *out
    // is not written here.
    if (SUCCEEDED(hr) && out) *out = utilkit::newText(narrow(text));
    return hr;
  }

  template <class Fill>
  uint32_t keep(Fill fill) {
    // The set is held through a pointer, so its address stays the same when sets_ grows. No set is
    // ever removed, hence a pointer from Attribute() is good for the life of the writer.
    auto set = std::make_shared<QorbXmlAttribute>();
    fill(*set);
    uint32_t handle = nextHandle();
    sets_.emplace_back(handle, std::move(set));
    return handle;
  }

  std::u16string namespace_;
  std::optional<std::string> prefix_;
  // Qualified names of the elements begun by StartElement(), the innermost last.
  std::deque<std::u16string> stack_;
  std::vector<std::pair<uint32_t, std::shared_ptr<QorbXmlAttribute>>> sets_;
  std::string kept_;
  ComPtr<IMXWriter> writer_;
  ComPtr<ISAXContentHandler> content_;
  ComPtr<ISAXErrorHandler> errors_;
  ComPtr<ISAXDTDHandler> dtd_;
  ComPtr<ISAXLexicalHandler> lexical_;
};

}  // namespace

QorbXmlWriterInterface* utilkit::newXmlWriter() { return new QorbXmlWriter; }
