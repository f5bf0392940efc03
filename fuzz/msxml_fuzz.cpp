// Fuzzes the XML stand-in as the drivers use it: any bytes as a document,
// parsed by the SAX reader and loaded into the DOM; an XPath query the input
// chooses selects nodes, whose names, texts, attributes and XML are read.
// A document that loads must load again from the XML it gives back.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msxml/msxml.h"
#include "win32/utf.h"

namespace {

template <class T>
using Ptr = win32::ComPtr<T>;

BSTR bstrOf(const std::string& text) {
  const std::u16string wide = win32::toUtf16(text);
  return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

// Reads everything of a node: name, value, text, XML, attributes.
void readNode(IXMLDOMNode* node) {
  BSTR text = nullptr;
  if (node->get_nodeName(&text) == S_OK) SysFreeString(text);
  text = nullptr;
  if (node->get_text(&text) == S_OK) SysFreeString(text);
  text = nullptr;
  if (node->get_xml(&text) == S_OK) SysFreeString(text);
  VARIANT value;
  VariantInit(&value);
  if (node->get_nodeValue(&value) == S_OK) VariantClear(&value);
  Ptr<IXMLDOMNamedNodeMap> attributes;
  if (node->get_attributes(attributes.out()) == S_OK && attributes) {
    LONG n = 0;
    attributes->get_length(&n);
    for (LONG i = 0; i < n && i < 64; ++i) {
      Ptr<IXMLDOMNode> a;
      if (attributes->get_item(i, a.out()) == S_OK && a) {
        BSTR name = nullptr;
        if (a->get_nodeName(&name) == S_OK) SysFreeString(name);
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  msxml::registerClasses();
  CoInitialize(nullptr);
  return 0;
}

// The query up to the first zero byte, then the document.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (LLVMFuzzerInitialize(nullptr, nullptr), true);
  (void)ready;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t zero = input.find('\0');
  const std::string query = zero == std::string::npos ? "//*" : input.substr(0, zero);
  const std::string text = zero == std::string::npos ? input : input.substr(zero + 1);

  Ptr<ISAXXMLReader> reader;
  if (CoCreateInstance(CLSID_SAXXMLReader60, nullptr, CLSCTX_ALL, IID_ISAXXMLReader,
                       reinterpret_cast<void**>(reader.out())) == S_OK) {
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = bstrOf(text);
    reader->parse(source);
    VariantClear(&source);
  }

  Ptr<IXMLDOMDocument> doc;
  if (CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                       reinterpret_cast<void**>(doc.out())) != S_OK)
    std::abort();
  BSTR xml = bstrOf(text);
  VARIANT_BOOL loaded = VARIANT_FALSE;
  doc->loadXML(xml, &loaded);
  SysFreeString(xml);
  if (loaded != VARIANT_TRUE) return 0;
  BSTR q = bstrOf(query);
  Ptr<IXMLDOMNodeList> list;
  if (doc->selectNodes(q, list.out()) == S_OK && list) {
    LONG n = 0;
    list->get_length(&n);
    for (LONG i = 0; i < n && i < 256; ++i) {
      Ptr<IXMLDOMNode> node;
      if (list->get_item(i, node.out()) == S_OK && node) readNode(node.get());
    }
  }
  SysFreeString(q);
  // What the document gives back as XML loads again.
  BSTR again = nullptr;
  if (doc->get_xml(&again) != S_OK) std::abort();
  Ptr<IXMLDOMDocument> copy;
  if (CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_ALL, IID_IXMLDOMDocument,
                       reinterpret_cast<void**>(copy.out())) != S_OK)
    std::abort();
  VARIANT_BOOL reloaded = VARIANT_FALSE;
  copy->loadXML(again, &reloaded);
  SysFreeString(again);
  if (reloaded != VARIANT_TRUE) std::abort();
  return 0;
}
