// The attribute set: what a start tag carries, for the reader's events and
// for the writer (SAXAttributes60).
#pragma once

#include <string>
#include <vector>

#include "common.h"

namespace msxml {

// Release deletes the object at zero, so an instance whose references are handed out must come
// from new. The creator owns the first reference.
class Attributes final : public Object<IMXAttributes, ISAXAttributes> {
 public:
  // Plain owned copies; nothing checks that qName agrees with localName or uri.
  struct Item {
    std::u16string uri, localName, qName, type, value;
  };
  // Position here is the index the interfaces use. Changing the vector directly invalidates text
  // pointers already handed out, just as the methods do.
  std::vector<Item> items;

  HRESULT QueryInterface(REFIID riid, void** out) override;

  HRESULT addAttribute(BSTR uri, BSTR localName, BSTR qName, BSTR type, BSTR value) override;
  HRESULT clear() override;
  HRESULT removeAttribute(int index) override;

  HRESULT getLength(int* length) override;
  HRESULT getURI(int index, const WCHAR** uri, int* length) override;
  HRESULT getLocalName(int index, const WCHAR** localName, int* length) override;
  HRESULT getQName(int index, const WCHAR** qName, int* length) override;
  HRESULT getValue(int index, const WCHAR** value, int* length) override;
  HRESULT getType(int index, const WCHAR** type, int* length) override;
  HRESULT getIndexFromQName(const WCHAR* qName, int length, int* index) override;
  HRESULT getValueFromQName(const WCHAR* qName, int qNameLength, const WCHAR** value, int* length) override;

 private:
  // Answers E_INVALIDARG outside 0 to size - 1 and leaves the outputs untouched.
  HRESULT field(int index, std::u16string Item::*member, const WCHAR** text, int* length);
};

}  // namespace msxml
