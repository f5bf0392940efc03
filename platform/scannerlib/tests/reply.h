// Reading the simulator's replies in tests with libxml2: a reply must be a
// well-formed document; its status and elements are picked with XPath.
#pragma once

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <string>
#include <vector>

namespace scannertest {

class Reply {
 public:
  explicit Reply(const std::string& text) : text_(text) {
    doc_ = xmlReadMemory(text.data(), static_cast<int>(text.size()), "reply.xml", nullptr,
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  }
  ~Reply() {
    if (doc_) xmlFreeDoc(doc_);
  }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;

  bool wellFormed() const { return doc_ != nullptr; }
  const std::string& text() const { return text_; }
  // Texts of the nodes the expression selects, in document order.
  std::vector<std::string> all(const std::string& xpath) const {
    std::vector<std::string> out;
    if (!doc_) return out;
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc_);
    xmlXPathObjectPtr obj = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), ctx);
    if (obj && obj->nodesetval)
      for (int i = 0; i < obj->nodesetval->nodeNr; ++i) {
        xmlChar* s = xmlNodeGetContent(obj->nodesetval->nodeTab[i]);
        out.emplace_back(s ? reinterpret_cast<const char*>(s) : "");
        xmlFree(s);
      }
    if (obj) xmlXPathFreeObject(obj);
    xmlXPathFreeContext(ctx);
    return out;
  }
  std::string get(const std::string& xpath) const {
    auto v = all(xpath);
    return v.empty() ? std::string("<none>") : v.front();
  }
  std::string status() const { return get("/task/reportstatus/status"); }

 private:
  std::string text_;
  xmlDocPtr doc_ = nullptr;
};

}  // namespace scannertest
