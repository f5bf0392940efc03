// The DOM document writer and reader.
#include "sdkxml/domdocument.h"

#include <cstring>
#include <vector>

#include "sdklib/debug.h"
#include "win32/com.h"
#include "win32/utf.h"

namespace {

// A text for the DOM; released at the end of the scope.
class Bstr {
 public:
  // Null becomes the empty text. A failed allocation raises a COM error, so a constructed object
  // holds a valid string.
  explicit Bstr(const char* text) : m_Text(SysAllocString(win32::toUtf16(text ? text : "").c_str())) {
    if (!m_Text) _com_issue_error(E_OUTOFMEMORY);
  }
  ~Bstr() { SysFreeString(m_Text); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  // Lends the string without giving it up. A temporary passed to a call lives until the end of the
  // full expression, so the callee can use it throughout.
  operator BSTR() const { return m_Text; }

 private:
  BSTR m_Text;
};

// A text variant of a narrow text; cleared at the end of the scope.
class TextVariant {
 public:
  explicit TextVariant(const char* text) {
    VariantInit(&m_Value);
    m_Value.vt = VT_BSTR;
    m_Value.bstrVal = SysAllocString(win32::toUtf16(text ? text : "").c_str());
    if (!m_Value.bstrVal) _com_issue_error(E_OUTOFMEMORY);
  }
  // VariantClear also frees the string, because the type is VT_BSTR; callers only borrow the
  // variant through get.
  ~TextVariant() { VariantClear(&m_Value); }
  TextVariant(const TextVariant&) = delete;
  TextVariant& operator=(const TextVariant&) = delete;
  const VARIANT& get() const { return m_Value; }

 private:
  VARIANT m_Value;
};

}  // namespace

// Does not fail outwardly: without the COM class the document stays null, and the methods that
// need it return E_FAIL or null.
SDKDOMDocument::SDKDOMDocument() {
  CoInitialize(nullptr);
  const HRESULT hr = CoCreateInstance(CLSID_DOMDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                      reinterpret_cast<void**>(&m_pDocument));
  if (SUCCEEDED(hr) && m_pDocument) {
    m_nVersion = 1;
  } else {
    m_pDocument = nullptr;
  }
  SDKDebugPrintLevel(SDKDebugCategory::UNKNOWN, 7, "SDKDOMDocument using %s", m_nVersion ? "MSXML3" : "None");
}

SDKDOMDocument::~SDKDOMDocument() {
  // The root and the document are released before CoUninitialize, since COM objects must not be
  // used after it.
  Clear();
  if (m_pDocument) m_pDocument->Release();
  m_pDocument = nullptr;
  CoUninitialize();
}

// Releases the root and forgets its prefix but keeps the document object, so later elements get
// plain names again.
void SDKDOMDocument::Clear() {
  m_pPrefix.reset();
  if (m_pRoot) m_pRoot->Release();
  m_pRoot = nullptr;
}

// Two blanks for each level: depth 2 with a newline gives a line break and four blanks. A depth of
// 0 or less adds no blanks.
std::string SDKDOMDocument::IndentText(int32_t depth, bool newline) {
  std::string text = newline ? "\n" : "";
  if (depth > 0) text.append(static_cast<size_t>(depth) * 2, ' ');
  return text;
}

HRESULT SDKDOMDocument::AddProcessingInstruction(const char* target, const char* data) {
  if (!m_pDocument) return E_FAIL;
  IXMLDOMProcessingInstruction* instruction = nullptr;
  HRESULT hr = m_pDocument->createProcessingInstruction(Bstr(target), Bstr(data), &instruction);
  if (hr == S_OK && instruction) {
    IXMLDOMNode* appended = nullptr;
    hr = m_pDocument->appendChild(instruction, &appended);
    if (appended) appended->Release();
  }
  if (instruction) instruction->Release();
  return hr;
}

HRESULT SDKDOMDocument::CreateRoot(const char* name, const char* text) {
  // A document has one root element, so a second call fails until Clear was called.
  if (!m_pDocument || m_pRoot) return E_FAIL;
  // No prefix is stored yet, so the name is used as given. If it contains a prefix, that is taken
  // over below and put before the names of all elements created later.
  m_pRoot = CreateElement(name);
  if (!m_pRoot) return E_FAIL;
  if (text) m_pRoot->put_text(Bstr(text));
  IXMLDOMNode* appended = nullptr;
  const HRESULT hr = m_pDocument->appendChild(m_pRoot, &appended);
  if (appended) appended->Release();
  BSTR prefix = nullptr;
  if (m_pRoot->get_prefix(&prefix) != S_FALSE && prefix)
    m_pPrefix = std::make_unique<std::string>(win32::toUtf8(win32::wideView(prefix)));
  SysFreeString(prefix);
  return hr;
}

// With the stored prefix "p", the name "item" becomes "p:item". The caller owns the returned
// reference.
IXMLDOMElement* SDKDOMDocument::CreateElement(const char* name) {
  if (!m_pDocument) return nullptr;
  std::string qualified = name ? name : "";
  if (m_pPrefix) qualified = *m_pPrefix + ":" + qualified;
  IXMLDOMElement* element = nullptr;
  if (FAILED(m_pDocument->createElement(Bstr(qualified.c_str()), &element))) return nullptr;
  return element;
}

// The indent goes in before the element, so the element starts on its own line if a newline is
// asked for. The caller must release the result even when it was attached to a parent. Without a
// parent it stays unattached.
IXMLDOMElement* SDKDOMDocument::CreateChild(const char* name, const char* text, IXMLDOMElement* parent,
                                            int32_t depth, bool newline) {
  IXMLDOMElement* element = CreateElement(name);
  if (!element) return nullptr;
  if (text && *text) element->put_text(Bstr(text));
  if (parent) {
    AddIndent(parent, depth, true, nullptr, newline);
    AppendChild(parent, element);
  }
  return element;
}

IXMLDOMElement* SDKDOMDocument::OpenElement(const char* name, IXMLDOMElement* parent, int32_t depth, bool newline) {
  IXMLDOMElement* element = CreateChild(name, nullptr, parent, depth, newline);
  // Pushed even when it is null or the creation failed, so that each CloseElement pops the entry
  // of its own OpenElement.
  m_OpenStack.push_back(parent);
  return element;
}

// Releases the element, which the caller must not use afterwards, and returns its parent as the
// element to go on with. The depth is that of the element itself, so that its closing tag lines up
// with the opening one.
IXMLDOMElement* SDKDOMDocument::CloseElement(IXMLDOMElement* element, int32_t depth) {
  AddIndent(element, depth, true, nullptr, true);
  IXMLDOMElement* parent = nullptr;
  if (!m_OpenStack.empty()) {
    parent = m_OpenStack.back();
    m_OpenStack.pop_back();
  }
  if (element) element->Release();
  return parent;
}

HRESULT SDKDOMDocument::AddTextElement(const char* name, const char* text, IXMLDOMElement* parent, int32_t depth,
                                       bool newline) {
  IXMLDOMElement* element = CreateChild(name, text, parent, depth, newline);
  if (!element) return E_FAIL;
  element->Release();
  return S_OK;
}

// With append, node is the parent and the blank text goes to its end. Without it, node is the
// sibling that the text is put before, and parent is the element holding both, or the root when
// null. The depth comes back unchanged.
int32_t SDKDOMDocument::AddIndent(IXMLDOMNode* node, int32_t depth, bool append, IXMLDOMNode* parent,
                                  bool newline) {
  if (!m_pDocument) return depth;
  IXMLDOMText* text = nullptr;
  if (SUCCEEDED(m_pDocument->createTextNode(Bstr(IndentText(depth, newline).c_str()), &text)) && text) {
    if (append)
      AppendChild(node, text);
    else
      InsertBefore(text, node, parent);
    text->Release();
  }
  return depth;
}

HRESULT SDKDOMDocument::InsertBefore(IXMLDOMNode* newNode, IXMLDOMNode* reference, IXMLDOMNode* parent) {
  if (!parent) parent = m_pRoot;
  if (!parent) return E_FAIL;
  // Left empty when there is no reference node, which makes insertBefore append at the end. It is
  // not cleared, because it only borrows the pointer; VariantClear would release a reference that
  // belongs to the caller.
  VARIANT where;
  VariantInit(&where);
  if (reference) {
    where.vt = VT_DISPATCH;
    where.pdispVal = reference;
  }
  IXMLDOMNode* inserted = nullptr;
  const HRESULT hr = parent->insertBefore(newNode, where, &inserted);
  if (inserted) inserted->Release();
  return hr;
}

HRESULT SDKDOMDocument::SetText(IXMLDOMNode* element, const char* text) {
  if (!element) return E_FAIL;
  return element->put_text(Bstr(text));
}

HRESULT SDKDOMDocument::SetAttribute(IXMLDOMElement* element, const char* name, const char* value) {
  if (!element) return E_FAIL;
  TextVariant text(value);
  return element->setAttribute(Bstr(name), text.get());
}

HRESULT SDKDOMDocument::AppendChild(IXMLDOMNode* parent, IXMLDOMNode* child) {
  if (!parent) return E_FAIL;
  IXMLDOMNode* appended = nullptr;
  const HRESULT hr = parent->appendChild(child, &appended);
  if (appended) appended->Release();
  return hr;
}

IXMLDOMNode* SDKDOMDocument::SelectNode(const char* path, IXMLDOMNode* node) {
  if (!m_pDocument || !path) return nullptr;
  IXMLDOMNode* where = node ? node : m_pDocument;
  IXMLDOMNode* found = nullptr;
  HRESULT hr = where->selectSingleNode(Bstr(path), &found);
  // Second attempt for documents whose root has a prefix: with "p", "/config/settings" becomes
  // "//p:config/p:settings". The leading double slash lets the first step match at any depth.
  if (hr != S_OK && m_nVersion == 1 && m_pPrefix) {
    if (found) found->Release();
    found = nullptr;
    const char* rest = path;
    while (*rest == '/') ++rest;
    if (!*rest) return nullptr;
    std::string prefixed = "/";
    const std::string steps = rest;
    for (size_t start = 0;;) {
      const size_t end = steps.find('/', start);
      prefixed += "/" + *m_pPrefix + ":" + steps.substr(start, end == std::string::npos ? end : end - start);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    hr = where->selectSingleNode(Bstr(prefixed.c_str()), &found);
  }
  // No match is S_FALSE and also ends here. A node that is returned must be released by the
  // caller.
  if (hr != S_OK) {
    if (found) found->Release();
    return nullptr;
  }
  return found;
}

HRESULT SDKDOMDocument::Load(const char* path) {
  if (!m_pDocument) return E_FAIL;
  m_pDocument->put_resolveExternals(VARIANT_FALSE);
  // Makes the load finish before it returns, so the success flag and the root can be used right
  // away.
  m_pDocument->put_async(VARIANT_FALSE);
  TextVariant source(path);
  VARIANT_BOOL success = VARIANT_FALSE;
  const HRESULT hr = m_pDocument->load(source.get(), &success);
  // Only a successful load replaces the root; after a failure the former one stays in place. The
  // prefix is cleared and not taken from the loaded root, so new elements get plain names.
  if (success == VARIANT_TRUE) {
    Clear();
    m_pDocument->get_documentElement(&m_pRoot);
  }
  return hr;
}

HRESULT SDKDOMDocument::Save(const char* path) {
  if (!m_pDocument) return E_FAIL;
  TextVariant destination(path);
  return m_pDocument->save(destination.get());
}
