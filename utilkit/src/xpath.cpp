// QorbXmlXPath: one XML document in a platform DOM document, queried by
// XPath; answers are narrow XML texts owned by the object.
#include <sstream>
#include <string>

#include "objects.h"
#include "text.h"

namespace {

using utilkit::Bstr;
using utilkit::ComPtr;
using utilkit::narrow;
using utilkit::wide;

// Holds one document and hands out texts through result_, so an answer of SelectSingleNode() or
// SelectNodes() lasts only until the next query on the object, ForEachNode() included. Where the
// platform document could not be made, loads answer a negative code and queries an empty text or
// -1.
class QorbXmlXPath final : public QorbXmlXPathInterface {
 public:
  QorbXmlXPath() {
    ready_ = CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                              document_.outVoid()) == S_OK;
    if (!ready_) document_.reset();
  }

  // The same path twice is not loaded again and answers -1: the object
  // keeps whatever it holds now.
  int Load(const char* path) override {
    if (!ready_ || !path || lastPath_ == path) return -1;
    VARIANT source;
    VariantInit(&source);
    source.vt = VT_BSTR;
    source.bstrVal = SysAllocString(wide(path).c_str());
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = document_->load(source, &ok);
    VariantClear(&source);
    if (hr != S_OK || ok != VARIANT_TRUE) return -1;
    // Kept only after a success, so a path that failed may be tried again. LoadXml() does not
    // touch it.
    lastPath_ = path;
    return 0;
  }
  int LoadXml(const char* xml) override {
    // -2 tells a missing platform document from an XML text that is null or refused, which answers
    // -1.
    if (!document_) return -2;
    if (!ready_ || !xml) return -1;
    VARIANT_BOOL ok = VARIANT_FALSE;
    return document_->loadXML(Bstr(wide(xml)), &ok) == S_OK && ok == VARIANT_TRUE ? 0 : -1;
  }

  const char* SelectSingleNode(const char* xpath) override {
    result_.clear();
    if (!ready_ || !xpath) return result_.c_str();
    ComPtr<IXMLDOMNode> node;
    if (document_->selectSingleNode(Bstr(wide(xpath)), node.out()) == S_OK && node) {
      Bstr xml;
      if (SUCCEEDED(node->get_xml(xml.out()))) result_ = narrow(xml);
    }
    return result_.c_str();
  }

  const char* SelectNodes(const char* xpath) override {
    result_.clear();
    if (!ready_ || !xpath) return result_.c_str();
    ComPtr<IXMLDOMNodeList> list;
    if (document_->selectNodes(Bstr(wide(xpath)), list.out()) != S_OK || !list) return result_.c_str();
    std::ostringstream collector;
    for (;;) {
      ComPtr<IXMLDOMNode> node;
      // nextNode answers S_FALSE past the last node, which ends the loop.
      if (list->nextNode(node.out()) != S_OK || !node) break;
      Bstr xml;
      if (FAILED(node->get_xml(xml.out()))) continue;
      // Each text is followed by a line feed, the last one too.
      collector << narrow(xml) << '\n';
    }
    result_ = collector.str();
    return result_.c_str();
  }

  int ForEachNode(const char* xpath, std::function<int(IXMLDOMNodeList*)> function) override {
    result_.clear();
    if (!ready_ || !xpath) return -1;
    ComPtr<IXMLDOMNodeList> list;
    if (document_->selectNodes(Bstr(wide(xpath)), list.out()) != S_OK || !list) return -1;
    // The list is only lent: it is released when this method returns, so the function must take a
    // reference of its own to keep it longer.
    return function(list.get());
  }

 private:
  bool ready_ = false;
  ComPtr<IXMLDOMDocument> document_;
  std::string result_;
  std::string lastPath_;
};

}  // namespace

QorbXmlXPathInterface* utilkit::newXmlXPath() { return new QorbXmlXPath; }
