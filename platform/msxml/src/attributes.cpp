/*
 * Keeps a start tag's attributes as an ordered list, filled through IMXAttributes and queried by
 * index or qualified name through ISAXAttributes. One object serves both interfaces, so an edit
 * shows at once in the getters. The text getters hand out pointers into the stored strings or a
 * static default, not copies, so callers must take what they need before the list next changes.
 */
#include "attributes.h"

#include "win32/utf.h"

namespace msxml {

namespace {

std::u16string textOf(BSTR s) { return std::u16string(win32::wideView(s)); }

std::u16string_view viewOf(const WCHAR* text, int length) {
  if (!text) return std::u16string_view();
  if (length < 0) return win32::wideView(text);
  return std::u16string_view(text, static_cast<size_t>(length));
}

}  // namespace

HRESULT Attributes::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // Both base interfaces derive from IUnknown, so a cast has to pick one; using the same one each
  // time gives callers a stable identity pointer.
  if (riid == IID_IUnknown || riid == IID_IMXAttributes) return answer(static_cast<IMXAttributes*>(this), out);
  if (riid == IID_ISAXAttributes) return answer(static_cast<ISAXAttributes*>(this), out);
  return E_NOINTERFACE;
}

// Duplicates are not checked: a qualified name added twice is kept twice, and a lookup by name
// finds the first.
HRESULT Attributes::addAttribute(BSTR uri, BSTR localName, BSTR qName, BSTR type, BSTR value) {
  items.push_back({textOf(uri), textOf(localName), textOf(qName), textOf(type), textOf(value)});
  return S_OK;
}

HRESULT Attributes::clear() {
  items.clear();
  return S_OK;
}

// Later attributes move down by one, so a loop that removes several should run from the highest
// index.
HRESULT Attributes::removeAttribute(int index) {
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return E_INVALIDARG;
  items.erase(items.begin() + index);
  return S_OK;
}

HRESULT Attributes::getLength(int* length) {
  if (!length) return E_POINTER;
  *length = static_cast<int>(items.size());
  return S_OK;
}

// Shared body of the plain text getters; the member pointer picks which string of the item to hand
// out.
HRESULT Attributes::field(int index, std::u16string Item::*member, const WCHAR** text, int* length) {
  if (!text || !length) return E_POINTER;
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return E_INVALIDARG;
  const std::u16string& s = items[static_cast<size_t>(index)].*member;
  *text = s.c_str();
  *length = units(s);
  return S_OK;
}

HRESULT Attributes::getURI(int index, const WCHAR** uri, int* length) {
  return field(index, &Item::uri, uri, length);
}

HRESULT Attributes::getLocalName(int index, const WCHAR** localName, int* length) {
  return field(index, &Item::localName, localName, length);
}

HRESULT Attributes::getQName(int index, const WCHAR** qName, int* length) {
  return field(index, &Item::qName, qName, length);
}

HRESULT Attributes::getValue(int index, const WCHAR** value, int* length) {
  return field(index, &Item::value, value, length);
}

HRESULT Attributes::getType(int index, const WCHAR** type, int* length) {
  if (!type || !length) return E_POINTER;
  if (index < 0 || static_cast<size_t>(index) >= items.size()) return E_INVALIDARG;
  // An attribute added with an empty type reads as CDATA; the string is static because its pointer
  // outlives the call.
  static const std::u16string cdata = u"CDATA";
  const std::u16string& t = items[static_cast<size_t>(index)].type;
  *type = t.empty() ? cdata.c_str() : t.c_str();
  *length = t.empty() ? units(cdata) : units(t);
  return S_OK;
}

// The match is exact and case-sensitive, on the name as written with its prefix; a miss sets the
// index to -1.
HRESULT Attributes::getIndexFromQName(const WCHAR* qName, int length, int* index) {
  if (!qName || !index) return E_POINTER;
  std::u16string_view name = viewOf(qName, length);
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i].qName == name) {
      *index = static_cast<int>(i);
      return S_OK;
    }
  }
  *index = -1;
  return E_INVALIDARG;
}

HRESULT Attributes::getValueFromQName(const WCHAR* qName, int qNameLength, const WCHAR** value, int* length) {
  int index = -1;
  HRESULT hr = getIndexFromQName(qName, qNameLength, &index);
  if (FAILED(hr)) return hr;
  return getValue(index, value, length);
}

HRESULT createAttributes(REFIID riid, void** out) {
  Attributes* a = new Attributes;
  HRESULT hr = a->QueryInterface(riid, out);
  // The new object starts with one reference. After a successful query the caller's reference
  // remains; after a failed one this Release deletes the object.
  a->Release();
  return hr;
}

}  // namespace msxml
