// The DOM document (DOMDocument60, and the MSXML 3 document) over a libxml2
// tree, with XPath selection.
//
// A document's tree lives in a DocData shared by the document object and
// every node object made from it, so a node stays usable after the document
// loads another text or is released. Each libxml2 node has at most one node
// object (kept in its _private field). Nodes that are created but not
// attached, or taken out of the tree, are kept in the DocData and freed with
// it. Nodes are linked by hand, never with libxml2's adding functions, which
// merge neighbouring text nodes and would free a node an object holds.
#include <libxml/SAX2.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

#include "common.h"
#include "win32/utf.h"

namespace msxml {

namespace {

// Node and Document answer to this private id in QueryInterface and hand out their InnerNode side.
// It is how resolve() tells the nodes of this implementation from any other object a caller passes
// in.
const IID IID_InnerNode = {0x6C1D2E3F, 0x41A5, 0x4B0C, {0x9E, 0x21, 0x5A, 0x77, 0x13, 0xC8, 0x04, 0xD2}};

// Owner of one libxml2 tree plus the nodes that hang outside it. It is held through DocRef and
// must not be copied, since two copies would free the same tree twice.
struct DocData {
  xmlDocPtr doc;
  std::vector<xmlNodePtr> detached;  // created or removed nodes; freed with the document when still loose

  explicit DocData(xmlDocPtr d) : doc(d) {}
  ~DocData() {
    // A node can be listed more than once, for example when it is created, inserted and then
    // removed again. Duplicates go first, or the loop below would free such a node twice.
    std::sort(detached.begin(), detached.end());
    detached.erase(std::unique(detached.begin(), detached.end()), detached.end());
    std::vector<xmlNodePtr> loose;
    // A listed node that has a parent is freed along with that parent, so only the tops of loose
    // subtrees are collected. This needs its own pass: if loose A holds listed B, reading B's
    // parent after A was freed would touch released memory.
    for (xmlNodePtr n : detached)
      if (!n->parent) loose.push_back(n);
    // Loose nodes go before the document because xmlFreeNode looks at the document's string
    // dictionary to decide which names it may free. It also accepts removed attributes, which it
    // passes on to the attribute's own free function.
    for (xmlNodePtr n : loose) xmlFreeNode(n);
    xmlFreeDoc(doc);
  }
};
using DocRef = std::shared_ptr<DocData>;

// Gives a document with no children, so that a Document has a tree to work on before its first
// load and after a failed one. Running out of memory throws, so `doc` is not null here.
DocRef emptyDocument() {
  xmlDocPtr d = xmlNewDoc(BAD_CAST "1.0");
  if (!d) throw std::bad_alloc();
  return std::make_shared<DocData>(d);
}

// How other objects of ours reach the libxml2 node behind an interface.
struct InnerNode {
  virtual xmlNodePtr xnode() = 0;
  virtual DocData* xdata() = 0;
  virtual void release() = 0;

 protected:
  // Protected and not virtual, so an object cannot be deleted through InnerNode. Its lifetime is
  // managed by reference count, through release().
  ~InnerNode() = default;
};

// Finds the tree node and owning DocData behind a caller's interface pointer; false means null or
// an object that is not ours. The reference taken by QueryInterface is given back before
// returning, so both results stay valid only while the caller keeps `object` alive.
bool resolve(IUnknown* object, xmlNodePtr& node, DocData*& data) {
  if (!object) return false;
  void* p = nullptr;
  if (FAILED(object->QueryInterface(IID_InnerNode, &p)) || !p) return false;
  auto* inner = static_cast<InnerNode*>(p);
  node = inner->xnode();
  data = inner->xdata();
  inner->release();
  return true;
}

// Builds the name as written, "p:item" or "item". A parsed node has its prefix in `ns`, while one
// made by createElement has no `ns` and keeps the whole "p:item" in `name`; both give the same
// result. Attributes may be cast to xmlNodePtr for this because the two structs share their
// leading fields, up to and including `ns`.
std::string qname(xmlNodePtr n) {
  std::string s;
  if ((n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) && n->ns && n->ns->prefix) {
    s = cc(n->ns->prefix);
    s += ':';
  }
  if (n->name) s += cc(n->name);
  return s;
}

// xmlNodeGetContent returns a fresh buffer that the caller must free, joining the text of all
// descendants for an element. A null result reads as the empty string.
std::string contentOf(xmlNodePtr n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? cc(c) : "";
  xmlFree(c);
  return s;
}

// Replaces the whole value with one text node. xmlNewDocText takes the string literally, so
// "a&amp;b" is stored as those seven characters and is not parsed as an entity reference. The old
// value nodes can be freed at once, unlike other nodes, because childish() keeps an attribute's
// children from being handed out as objects.
void setAttributeValue(xmlAttrPtr a, const std::string& value) {
  xmlFreeNodeList(a->children);
  a->children = a->last = nullptr;
  xmlNodePtr t = xmlNewDocText(a->doc, xc(value));
  if (!t) throw std::bad_alloc();
  t->parent = reinterpret_cast<xmlNodePtr>(a);
  a->children = a->last = t;
}

// Compares qualified names, prefix included, and not namespace URIs. Declarations such as xmlns:p
// in parsed text are not found here, since libxml2 keeps them in the element's nsDef list and not
// in `properties`.
xmlAttrPtr findAttribute(xmlNodePtr element, const std::string& name) {
  for (xmlAttrPtr a = element->properties; a; a = a->next)
    if (qname(reinterpret_cast<xmlNodePtr>(a)) == name) return a;
  return nullptr;
}

// Links `child` into `parent` before `before` (at the end when null).
void link(xmlNodePtr parent, xmlNodePtr child, xmlNodePtr before) {
  // Only the new neighbours are updated, so a child that is still linked elsewhere must be
  // unlinked first. `before`, when given, must already be a child of `parent`. Both branches keep
  // `children` and `last` pointing at the two ends of the list.
  child->parent = parent;
  if (!before) {
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
      parent->last->next = child;
    else
      parent->children = child;
    parent->last = child;
  } else {
    child->next = before;
    child->prev = before->prev;
    if (before->prev)
      before->prev->next = child;
    else
      parent->children = child;
    before->prev = child;
  }
}

// UTF-8 XML text of a node, as written.
std::string serialize(xmlDocPtr doc, xmlNodePtr n) {
  // A document is written child by child, each followed by a line break, and its DTD is left out.
  // The XML declaration appears because parse() stores it as an ordinary processing instruction
  // node.
  if (n->type == XML_DOCUMENT_NODE) {
    std::string s;
    for (xmlNodePtr c = n->children; c; c = c->next) {
      if (c->type == XML_DTD_NODE) continue;
      s += serialize(doc, c);
      s += "\r\n";
    }
    return s;
  }
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  if (!out) throw std::bad_alloc();
  xmlNodeDumpOutput(out, doc, n, 0, 0, "UTF-8");
  xmlOutputBufferFlush(out);
  std::string s(cc(xmlOutputBufferGetContent(out)), xmlOutputBufferGetSize(out));
  xmlOutputBufferClose(out);
  // libxml2 writes an attribute with the space that separates it from the element name, as in `
  // id="1"`. That space is dropped when the attribute is serialized by itself.
  if (n->type == XML_ATTRIBUTE_NODE && !s.empty() && s[0] == ' ') s.erase(0, 1);
  return s;
}

// XPath with prefixed names as written: a name step "p:n" becomes
// *[name()='p:n'] and "p:*" becomes *[starts-with(name(),'p:')], so they
// match the qualified name whether or not the document declares p.
bool nameStart(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80; }
// The colon is not a name character here, so "p:item" is read as two runs and the code around them
// decides what the colon means. Bytes from 0x80 up count as name bytes, which keeps multi-byte
// UTF-8 letters in one piece.
bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

std::string rewriteXPath(const std::string& q) {
  std::string out;
  size_t i = 0, n = q.size();
  auto ncname = [&](size_t at) {
    size_t e = at;
    while (e < n && nameChar(static_cast<unsigned char>(q[e]))) ++e;
    return e;
  };
  while (i < n) {
    char c = q[i];
    // Quoted strings are copied whole, so a value such as 'a:b' is not taken for a name. A string
    // without its closing quote is copied to the end of the query, and the XPath parser then
    // rejects it.
    if (c == '"' || c == '\'') {
      size_t e = q.find(c, i + 1);
      e = e == std::string::npos ? n : e + 1;
      out.append(q, i, e - i);
      i = e;
      continue;
    }
    if (c == '$') {  // a variable name stays as it is
      size_t e = ncname(i + 1);
      if (e < n && q[e] == ':' && e + 1 < n && nameStart(static_cast<unsigned char>(q[e + 1]))) e = ncname(e + 1);
      out.append(q, i, e - i);
      i = e;
      continue;
    }
    // A name starts only where the previous character is not a name character; operators, digits,
    // slashes and brackets are copied one at a time.
    if (!nameStart(static_cast<unsigned char>(c)) || (i > 0 && nameChar(static_cast<unsigned char>(q[i - 1])))) {
      out += c;
      ++i;
      continue;
    }
    size_t e = ncname(i);
    // For "p:*" with i = 0, ncname stops at e = 1, the colon; the prefix is q[0..1) and scanning
    // goes on at 3, after the star.
    if (e + 1 < n && q[e] == ':' && q[e + 1] == '*') {
      out += "*[starts-with(name(),'" + q.substr(i, e - i) + ":')]";
      i = e + 2;
      continue;
    }
    // Requiring a name character after the colon keeps axes apart from prefixes: in child::p:item
    // the run "child" is followed by "::" and is copied unchanged below, and p:item is then
    // rewritten on a later turn.
    if (e + 1 < n && q[e] == ':' && nameStart(static_cast<unsigned char>(q[e + 1]))) {
      size_t k = ncname(e + 1);
      // XPath allows blanks between a function name and its parenthesis, so they are skipped
      // before deciding. Both "f:g(" and "f:g (" keep their name as it is.
      size_t after = k;
      while (after < n && (q[after] == ' ' || q[after] == '\t')) ++after;
      if (after < n && q[after] == '(')
        out.append(q, i, k - i);  // a function name
      else
        out += "*[name()='" + q.substr(i, k - i) + "']";
      i = k;
      continue;
    }
    out.append(q, i, e - i);
    i = e;
  }
  return out;
}

// Installed as the XPath error handler so that libxml2 does not print a bad query to stderr. The
// failure still shows as a null result.
void quiet(void*, xmlErrorPtr) {}

// Runs an XPath query; null (and `hr` set) when it fails or is not a node set.
xmlXPathObjectPtr select(xmlDocPtr doc, xmlNodePtr context, BSTR query, HRESULT& hr) {
  hr = S_OK;
  if (!query) {
    hr = E_INVALIDARG;
    return nullptr;
  }
  // The expression is rewritten before evaluation, so no prefixes need to be registered with the
  // context.
  std::string expr = rewriteXPath(narrow(query));
  xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
  if (!ctx) throw std::bad_alloc();
  // Relative paths start at this node, while paths beginning with "/" start at the document.
  ctx->node = context;
  ctx->error = quiet;
  xmlXPathObjectPtr r = xmlXPathEvalExpression(xc(expr), ctx);
  xmlXPathFreeContext(ctx);
  // Queries that yield a number, string or boolean, such as count(//a), end here as well, since
  // the callers can only return nodes. A query that matches nothing is still a node set and is not
  // an error. On success the caller must free the result with xmlXPathFreeObject.
  if (!r || r->type != XPATH_NODESET) {
    if (r) xmlXPathFreeObject(r);
    hr = XML_E_XPATH;
    return nullptr;
  }
  return r;
}

// Copies the node pointers out so that the XPath result can be freed; the nodes themselves belong
// to the document and stay. Namespace entries are skipped because they are xmlNs records and not
// real nodes, and the copies in the set are freed with it.
std::vector<xmlNodePtr> nodesOf(xmlXPathObjectPtr r) {
  std::vector<xmlNodePtr> v;
  if (r && r->nodesetval)
    for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
      xmlNodePtr n = r->nodesetval->nodeTab[i];
      if (n && n->type != XML_NAMESPACE_DECL) v.push_back(n);
    }
  return v;
}

// Converts UTF-8 to a new BSTR that the caller owns.
HRESULT textOut(const std::string& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = newBstr(win32::toUtf16(s));
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT none(T** out) {
  *out = nullptr;
  // S_FALSE with a null pointer means that there is no such node, which callers can tell from a
  // real failure. The template needs a valid `out`, so each caller checks it first.
  return S_FALSE;
}

IXMLDOMNode* wrap(const DocRef& data, xmlNodePtr n);

// --- Node operations shared by the document and its nodes ---------------------

template <class Base>
class NodeImpl : public Base, public InnerNode {
 public:
  HRESULT get_nodeName(BSTR* name) override {
    if (!name) return E_POINTER;
    xmlNodePtr n = xnode();
    switch (n->type) {
      case XML_TEXT_NODE: return textOut("#text", name);
      case XML_CDATA_SECTION_NODE: return textOut("#cdata-section", name);
      case XML_COMMENT_NODE: return textOut("#comment", name);
      case XML_DOCUMENT_NODE: return textOut("#document", name);
      case XML_DOCUMENT_FRAG_NODE: return textOut("#document-fragment", name);
      default: return textOut(qname(n), name);
    }
  }

  HRESULT get_nodeValue(VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    xmlNodePtr n = xnode();
    switch (n->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
      case XML_ATTRIBUTE_NODE:
        value->vt = VT_BSTR;
        return textOut(contentOf(n), &value->bstrVal);
      default: value->vt = VT_NULL; return S_FALSE;
    }
  }

  HRESULT put_nodeValue(VARIANT value) override {
    xmlNodePtr n = xnode();
    // Elements and documents have no value of their own, and they are refused here because
    // setText() would otherwise replace an element's children.
    if (n->type == XML_ELEMENT_NODE || n->type == XML_DOCUMENT_NODE) return E_FAIL;
    VARIANT text;
    VariantInit(&text);
    HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    hr = setText(narrow(text.bstrVal));
    VariantClear(&text);
    return hr;
  }

  HRESULT get_nodeType(DOMNodeType* type) override {
    if (!type) return E_POINTER;
    switch (xnode()->type) {
      case XML_ELEMENT_NODE: *type = NODE_ELEMENT; break;
      case XML_ATTRIBUTE_NODE: *type = NODE_ATTRIBUTE; break;
      case XML_TEXT_NODE: *type = NODE_TEXT; break;
      case XML_CDATA_SECTION_NODE: *type = NODE_CDATA_SECTION; break;
      case XML_ENTITY_REF_NODE: *type = NODE_ENTITY_REFERENCE; break;
      case XML_PI_NODE: *type = NODE_PROCESSING_INSTRUCTION; break;
      case XML_COMMENT_NODE: *type = NODE_COMMENT; break;
      case XML_DOCUMENT_NODE: *type = NODE_DOCUMENT; break;
      case XML_DTD_NODE: *type = NODE_DOCUMENT_TYPE; break;
      case XML_DOCUMENT_FRAG_NODE: *type = NODE_DOCUMENT_FRAGMENT; break;
      default: *type = NODE_INVALID; break;
    }
    return S_OK;
  }

  HRESULT get_parentNode(IXMLDOMNode** parent) override {
    if (!parent) return E_POINTER;
    xmlNodePtr n = xnode();
    // In the DOM an attribute is not a child of its element, so it reports no parent although
    // libxml2 sets one.
    if (n->type == XML_ATTRIBUTE_NODE || !n->parent) return none(parent);
    return give(n->parent, parent);
  }

  HRESULT get_childNodes(IXMLDOMNodeList** children) override;

  HRESULT get_firstChild(IXMLDOMNode** child) override { return relative(childish() ? xnode()->children : nullptr, child); }
  HRESULT get_lastChild(IXMLDOMNode** child) override { return relative(childish() ? xnode()->last : nullptr, child); }
  HRESULT get_previousSibling(IXMLDOMNode** sibling) override {
    // An attribute's prev and next link the other attributes of the element, which the DOM does
    // not treat as siblings.
    return relative(xnode()->type == XML_ATTRIBUTE_NODE ? nullptr : xnode()->prev, sibling);
  }
  HRESULT get_nextSibling(IXMLDOMNode** sibling) override {
    return relative(xnode()->type == XML_ATTRIBUTE_NODE ? nullptr : xnode()->next, sibling);
  }

  HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override;

  // Every check runs before the tree is touched, so a refused call leaves it as it was. A missing
  // reference child, given as VT_EMPTY, VT_NULL or a null object pointer, means append.
  HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT refChild, IXMLDOMNode** inserted) override {
    if (inserted) *inserted = nullptr;
    xmlNodePtr child = nullptr, before = nullptr;
    DocData* d = nullptr;
    if (!resolve(newChild, child, d)) return E_INVALIDARG;
    // Ownership is compared by DocData and not by document object. After a document loads new
    // text, nodes kept from its previous tree are refused too.
    if (d != xdata()) return E_INVALIDARG;  // a node of another document
    if (refChild.vt == VT_UNKNOWN || refChild.vt == VT_DISPATCH) {
      IUnknown* r = refChild.vt == VT_UNKNOWN ? refChild.punkVal : refChild.pdispVal;
      DocData* rd = nullptr;
      if (r && (!resolve(r, before, rd) || before->parent != xnode())) return E_INVALIDARG;
    } else if (refChild.vt != VT_EMPTY && refChild.vt != VT_NULL) {
      return E_INVALIDARG;
    }
    xmlNodePtr parent = xnode();
    if (!childish()) return E_FAIL;
    switch (child->type) {
      case XML_ELEMENT_NODE:
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
      case XML_ENTITY_REF_NODE: break;
      default: return E_INVALIDARG;
    }
    // Walks from the new parent up to the root. Inserting an ancestor, or the parent itself, would
    // make a cycle that no later walk could leave.
    for (xmlNodePtr a = parent; a; a = a->parent)
      if (a == child) return E_FAIL;  // a node cannot go inside itself
    // The node is already in place. Going on would unlink it and then link it before itself,
    // leaving its pointers in a loop.
    if (before == child) return inserted ? give(child, inserted) : S_OK;
    if (parent->type == XML_DOCUMENT_NODE) {
      if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) return E_FAIL;
      // The child itself is excluded from the count, so the existing document element can be
      // moved, for example behind a comment, but a second one is refused.
      if (child->type == XML_ELEMENT_NODE)
        for (xmlNodePtr c = parent->children; c; c = c->next)
          if (c->type == XML_ELEMENT_NODE && c != child) return E_FAIL;  // one document element only
    }
    // A moved node is taken out of its old place first, as link() requires. Listing it as detached
    // is harmless while it has a parent, because ~DocData skips such entries.
    if (child->parent) {
      xmlUnlinkNode(child);
      xdata()->detached.push_back(child);
    }
    link(parent, child, before);
    return inserted ? give(child, inserted) : S_OK;
  }

  HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) override {
    if (removed) *removed = nullptr;
    xmlNodePtr c = nullptr;
    DocData* d = nullptr;
    // Comparing the parent is enough to prove that the node belongs to this tree. Attributes also
    // have their element as libxml2 parent and need the extra test; they are taken out with
    // removeAttribute.
    if (!resolve(child, c, d) || c->parent != xnode() || c->type == XML_ATTRIBUTE_NODE) return E_INVALIDARG;
    xmlUnlinkNode(c);
    // The node is kept and not freed, since node objects and lists may still point to it or to its
    // descendants. It can be inserted again later.
    xdata()->detached.push_back(c);
    return removed ? give(c, removed) : S_OK;
  }

  HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** appended) override {
    // An empty variant as reference child makes insertBefore add at the end.
    VARIANT none;
    VariantInit(&none);
    return insertBefore(newChild, none, appended);
  }

  HRESULT hasChildNodes(VARIANT_BOOL* has) override {
    if (!has) return E_POINTER;
    *has = childish() && xnode()->children ? VARIANT_TRUE : VARIANT_FALSE;
    return *has == VARIANT_TRUE ? S_OK : S_FALSE;
  }

  HRESULT get_text(BSTR* text) override { return textOut(contentOf(xnode()), text); }

  HRESULT put_text(BSTR text) override { return setText(narrow(text)); }

  HRESULT get_xml(BSTR* xml) override { return textOut(serialize(xdata()->doc, xnode()), xml); }

  HRESULT selectNodes(BSTR query, IXMLDOMNodeList** nodes) override;

  HRESULT selectSingleNode(BSTR query, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    HRESULT hr;
    xmlXPathObjectPtr r = select(xdata()->doc, xnode(), query, hr);
    if (!r) return hr;
    std::vector<xmlNodePtr> found = nodesOf(r);
    xmlXPathFreeObject(r);
    if (found.empty()) return S_FALSE;
    return give(found[0], node);
  }

  // Splits the qualified name instead of reading `ns`, so it also works for nodes created from a
  // name like "p:item", which have no namespace record.
  HRESULT get_prefix(BSTR* prefix) override {
    if (!prefix) return E_POINTER;
    *prefix = nullptr;
    xmlNodePtr n = xnode();
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE) return S_FALSE;
    std::string q = qname(n);
    size_t colon = q.find(':');
    if (colon == std::string::npos || colon == 0) return S_FALSE;
    return textOut(q.substr(0, colon), prefix);
  }

  HRESULT get_baseName(BSTR* name) override {
    if (!name) return E_POINTER;
    xmlNodePtr n = xnode();
    if (n->type != XML_ELEMENT_NODE && n->type != XML_ATTRIBUTE_NODE && n->type != XML_PI_NODE) {
      *name = nullptr;
      return S_FALSE;
    }
    // "p:item" gives "item", and a name without a colon is returned whole.
    std::string q = qname(n);
    size_t colon = q.find(':');
    return textOut(colon == std::string::npos ? q : q.substr(colon + 1), name);
  }

  // IDispatch-free QueryInterface helpers of the concrete classes use these.
  DocData* xdata() override { return ref().get(); }

 protected:
  virtual const DocRef& ref() = 0;

  // True for the node types whose `children` are children in the DOM sense. Attributes keep their
  // value in `children` and must not expose it.
  bool childish() {
    xmlElementType t = xnode()->type;
    return t == XML_ELEMENT_NODE || t == XML_DOCUMENT_NODE || t == XML_DOCUMENT_FRAG_NODE;
  }

  // The caller receives its own reference, and `out` must not be null.
  HRESULT give(xmlNodePtr n, IXMLDOMNode** out) {
    *out = wrap(ref(), n);
    return S_OK;
  }

  HRESULT relative(xmlNodePtr n, IXMLDOMNode** out) {
    if (!out) return E_POINTER;
    if (!n) return none(out);
    return give(n, out);
  }

  HRESULT setText(const std::string& text) {
    xmlNodePtr n = xnode();
    switch (n->type) {
      case XML_ELEMENT_NODE: {
        // Each unlink moves `children` on to the next node until none is left. The old children go
        // to the detached list because a caller may still hold their objects.
        while (xmlNodePtr c = n->children) {
          xmlUnlinkNode(c);
          xdata()->detached.push_back(c);
        }
        if (!text.empty()) {
          // A plain text node is made instead of calling xmlNodeSetContent on the element, which
          // would read "&" in the string as the start of an entity reference. Empty text leaves
          // the element without children.
          xmlNodePtr t = xmlNewDocText(n->doc, xc(text));
          if (!t) return E_OUTOFMEMORY;
          link(n, t, nullptr);
        }
        return S_OK;
      }
      case XML_ATTRIBUTE_NODE: setAttributeValue(reinterpret_cast<xmlAttrPtr>(n), text); return S_OK;
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
      case XML_COMMENT_NODE:
      // For these types xmlNodeSetContent stores the string as it is, and the node itself stays
      // the same, so its object remains valid.
      case XML_PI_NODE: xmlNodeSetContent(n, xc(text)); return S_OK;
      default: return E_FAIL;
    }
  }
};

// --- Node lists --------------------------------------------------------------

class NodeList final : public Object<IXMLDOMNodeList> {
 public:
  NodeList(DocRef data, std::vector<xmlNodePtr> nodes) : data_(std::move(data)), nodes_(std::move(nodes)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNodeList)
      return answer(static_cast<IXMLDOMNodeList*>(this), out);
    return E_NOINTERFACE;
  }
  HRESULT get_item(LONG index, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    if (index < 0 || static_cast<size_t>(index) >= nodes_.size()) return none(node);
    *node = wrap(data_, nodes_[static_cast<size_t>(index)]);
    return S_OK;
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    *length = static_cast<LONG>(nodes_.size());
    return S_OK;
  }
  HRESULT nextNode(IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    // At the end the position stays where it is, so further calls keep returning S_FALSE until
    // reset(). get_item does not move it.
    if (next_ >= nodes_.size()) return none(node);
    *node = wrap(data_, nodes_[next_++]);
    return S_OK;
  }
  HRESULT reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  // Keeps the tree alive, and with it the raw pointers in nodes_, even when the document object is
  // gone or has loaded other text.
  DocRef data_;
  std::vector<xmlNodePtr> nodes_;
  size_t next_ = 0;
};

// A view of an element's attributes that reads the element's list on each call, so attributes set
// or removed later show up at once. It holds the DocData, which keeps the element itself valid.
class AttributeMap final : public Object<IXMLDOMNamedNodeMap> {
 public:
  AttributeMap(DocRef data, xmlNodePtr element) : data_(std::move(data)), element_(element) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNamedNodeMap)
      return answer(static_cast<IXMLDOMNamedNodeMap*>(this), out);
    return E_NOINTERFACE;
  }
  HRESULT getNamedItem(BSTR name, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    xmlAttrPtr a = findAttribute(element_, narrow(name));
    if (!a) return none(node);
    *node = wrap(data_, reinterpret_cast<xmlNodePtr>(a));
    return S_OK;
  }
  HRESULT get_item(LONG index, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    xmlAttrPtr a = element_->properties;
    for (LONG i = 0; a && i < index; ++i) a = a->next;
    // The negative test is needed as well: for index -1 the loop does not run and `a` would still
    // be the first attribute. With two attributes, index 2 runs off the list and leaves `a` null.
    if (index < 0 || !a) return none(node);
    *node = wrap(data_, reinterpret_cast<xmlNodePtr>(a));
    return S_OK;
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    LONG n = 0;
    for (xmlAttrPtr a = element_->properties; a; a = a->next) ++n;
    *length = n;
    return S_OK;
  }
  HRESULT nextNode(IXMLDOMNode** node) override {
    HRESULT hr = get_item(next_, node);
    // The position advances only when an attribute was returned, so the end of the list or a null
    // `node` leaves it unchanged.
    if (hr == S_OK) ++next_;
    return hr;
  }
  HRESULT reset() override {
    next_ = 0;
    return S_OK;
  }

 private:
  DocRef data_;
  xmlNodePtr element_;
  LONG next_ = 0;
};

template <class Base>
HRESULT NodeImpl<Base>::get_childNodes(IXMLDOMNodeList** children) {
  if (!children) return E_POINTER;
  // The children are copied at the time of the call. Later changes to the tree do not alter the
  // list, and a child removed meanwhile stays usable through it.
  std::vector<xmlNodePtr> v;
  if (childish())
    for (xmlNodePtr c = xnode()->children; c; c = c->next)
      if (c->type != XML_DTD_NODE) v.push_back(c);
  *children = new NodeList(ref(), std::move(v));
  return S_OK;
}

template <class Base>
HRESULT NodeImpl<Base>::get_attributes(IXMLDOMNamedNodeMap** attributes) {
  if (!attributes) return E_POINTER;
  if (xnode()->type != XML_ELEMENT_NODE) return none(attributes);
  *attributes = new AttributeMap(ref(), xnode());
  return S_OK;
}

template <class Base>
HRESULT NodeImpl<Base>::selectNodes(BSTR query, IXMLDOMNodeList** nodes) {
  if (!nodes) return E_POINTER;
  *nodes = nullptr;
  HRESULT hr;
  xmlXPathObjectPtr r = select(xdata()->doc, xnode(), query, hr);
  if (!r) return hr;
  std::vector<xmlNodePtr> found = nodesOf(r);
  xmlXPathFreeObject(r);
  *nodes = new NodeList(ref(), std::move(found));
  return S_OK;
}

// --- Nodes ---------------------------------------------------------------------

struct AnyNode : IXMLDOMElement, IXMLDOMText, IXMLDOMProcessingInstruction, IXMLDOMAttribute {};

// The one object class for tree nodes other than the Document itself. It implements all the
// specific interfaces at once, and QueryInterface offers only those that fit the node's type.
class Node final : public NodeImpl<AnyNode> {
 public:
  // Registers the object on the tree node so that wrap() finds it again. The pointer is stored as
  // Node*, the type wrap() casts it back to. The count starts at 1, which is the creator's
  // reference.
  Node(DocRef data, xmlNodePtr node) : data_(std::move(data)), node_(node) { node_->_private = this; }
  // Runs before data_ is released, so the tree node still exists when its back pointer is cleared.
  // Without this, wrap() would later return a deleted object.
  ~Node() { node_->_private = nullptr; }

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  void release() override { Release(); }
  xmlNodePtr xnode() override { return node_; }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    xmlElementType t = node_->type;
    // IXMLDOMNode is reached through the IXMLDOMElement base here and in wrap(), so a query for
    // IUnknown gives the same pointer each time, as COM needs for comparing objects.
    IXMLDOMNode* node = static_cast<IXMLDOMElement*>(this);
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode) return answer(node, out);
    // InnerNode is not a COM interface, so the reference is added by hand; resolve() gives it back
    // through release().
    if (riid == IID_InnerNode) {
      AddRef();
      *out = static_cast<InnerNode*>(this);
      return S_OK;
    }
    if (riid == IID_IXMLDOMElement && t == XML_ELEMENT_NODE) return answer(static_cast<IXMLDOMElement*>(this), out);
    if (riid == IID_IXMLDOMText && (t == XML_TEXT_NODE || t == XML_CDATA_SECTION_NODE))
      return answer(static_cast<IXMLDOMText*>(this), out);
    if (riid == IID_IXMLDOMProcessingInstruction && t == XML_PI_NODE)
      return answer(static_cast<IXMLDOMProcessingInstruction*>(this), out);
    if (riid == IID_IXMLDOMAttribute && t == XML_ATTRIBUTE_NODE)
      return answer(static_cast<IXMLDOMAttribute*>(this), out);
    return E_NOINTERFACE;
  }

  // Element.
  HRESULT get_tagName(BSTR* name) override { return get_nodeName(name); }
  HRESULT getAttribute(BSTR name, VARIANT* value) override {
    if (!value) return E_POINTER;
    VariantInit(value);
    xmlAttrPtr a = findAttribute(node_, narrow(name));
    if (!a) {
      value->vt = VT_NULL;
      return S_FALSE;
    }
    value->vt = VT_BSTR;
    return textOut(contentOf(reinterpret_cast<xmlNodePtr>(a)), &value->bstrVal);
  }
  HRESULT setAttribute(BSTR name, VARIANT value) override {
    std::string n = narrow(name);
    // xmlValidateName returns 0 for a valid name, and its second argument of 0 means that
    // surrounding blanks are not accepted.
    if (n.empty() || xmlValidateName(xc(n), 0) != 0) return E_INVALIDARG;
    VARIANT text;
    VariantInit(&text);
    // The value is converted before the element is touched, so a variant that cannot become a
    // string leaves the attributes unchanged.
    HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    std::string v = narrow(text.bstrVal);
    VariantClear(&text);
    xmlAttrPtr a = findAttribute(node_, n);
    // A new attribute is made without a value and then filled by setAttributeValue, the same way
    // as an existing one.
    if (!a) a = xmlNewProp(node_, xc(n), nullptr);
    if (!a) return E_OUTOFMEMORY;
    setAttributeValue(a, v);
    return S_OK;
  }
  HRESULT removeAttribute(BSTR name) override {
    xmlAttrPtr a = findAttribute(node_, narrow(name));
    if (!a) return S_FALSE;
    // xmlUnlinkNode also handles attributes and takes them out of the element's `properties`. The
    // attribute is kept in the detached list, since a caller may hold its object.
    xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(a));
    data_->detached.push_back(reinterpret_cast<xmlNodePtr>(a));
    return S_OK;
  }

  // Text and processing instruction.
  HRESULT get_data(BSTR* data) override { return get_text(data); }
  HRESULT put_data(BSTR data) override { return put_text(data); }
  HRESULT get_target(BSTR* target) override { return get_nodeName(target); }

  // Attribute.
  HRESULT get_name(BSTR* name) override { return get_nodeName(name); }
  HRESULT get_value(VARIANT* value) override { return get_nodeValue(value); }
  HRESULT put_value(VARIANT value) override { return put_nodeValue(value); }

 protected:
  const DocRef& ref() override { return data_; }

 private:
  DocRef data_;
  xmlNodePtr node_;
  std::atomic<ULONG> refs_{1};
};

// Returns the node's existing object with one more reference, or a new one whose count starts at
// 1. Either way the caller owns exactly one reference. This keeps one object per tree node, so the
// same node always comes back as the same pointer.
IXMLDOMNode* wrap(const DocRef& data, xmlNodePtr n) {
  if (n->_private) {
    auto* existing = static_cast<Node*>(n->_private);
    existing->AddRef();
    return static_cast<IXMLDOMElement*>(existing);
  }
  return static_cast<IXMLDOMElement*>(new Node(data, n));
}

// Hands out `n` as interface T of its node object.
template <class T>
HRESULT giveAs(const DocRef& data, xmlNodePtr n, REFIID iid, T** out) {
  IXMLDOMNode* node = wrap(data, n);
  // QueryInterface takes a second reference, and the one from wrap() is then dropped. If the
  // interface does not fit, that Release deletes a newly made object, while the tree node stays
  // with its DocData.
  HRESULT hr = node->QueryInterface(iid, reinterpret_cast<void**>(out));
  node->Release();
  return hr;
}

// --- Loading ---------------------------------------------------------------------

void domStartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri, int nbNs,
                     const xmlChar** ns, int nbAttr, int nbDefaulted, const xmlChar** attrs) {
  ParseRun* run = runOf(ctx);
  if (run->stopped() || !run->enter(ctx)) return;
  size_t units = xmlStrlen(localName);
  // SAX2 passes five pointers for each attribute: local name, prefix, URI, start of value and end
  // of value. For the second attribute, i = 1, the value therefore runs from attrs[8] to attrs[9],
  // and it is not null-terminated.
  for (int i = 0; i < nbAttr; ++i) units += static_cast<size_t>(attrs[5 * i + 4] - attrs[5 * i + 3]);
  if (!run->produce(ctx, units)) return;
  xmlSAX2StartElementNs(ctx, localName, prefix, uri, nbNs, ns, nbAttr, nbDefaulted, attrs);
}

void domEndElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
  ParseRun* run = runOf(ctx);
  run->leave();
  if (!run->stopped()) xmlSAX2EndElementNs(ctx, localName, prefix, uri);
}

void domCharacters(void* ctx, const xmlChar* chars, int length) {
  ParseRun* run = runOf(ctx);
  if (!run->stopped() && run->produce(ctx, static_cast<size_t>(length))) xmlSAX2Characters(ctx, chars, length);
}

void domCData(void* ctx, const xmlChar* chars, int length) {
  ParseRun* run = runOf(ctx);
  if (!run->stopped() && run->produce(ctx, static_cast<size_t>(length))) xmlSAX2CDataBlock(ctx, chars, length);
}

class DomRun final : public ParseRun {
 public:
  // Errors of any kind fail a load; warnings do not.
  HRESULT report(int level, HRESULT code, const std::string&, int, int) override {
    return level >= 2 ? code : S_OK;
  }
};

// An empty text node also counts as blank. CDATA sections never do, because their type differs.
bool blankText(xmlNodePtr n) {
  if (n->type != XML_TEXT_NODE || !n->content) return false;
  for (const xmlChar* p = n->content; *p; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  return true;
}

// Drops text nodes of white space only, except under xml:space="preserve".
void dropBlankText(xmlNodePtr parent) {
  for (xmlNodePtr c = parent->children; c;) {
    // Taken before `c` may be freed.
    xmlNodePtr next = c->next;
    if (blankText(c) && xmlNodeGetSpacePreserve(parent) != 1) {
      // The nodes are freed directly, without the detached list. This is allowed only because
      // parse() calls it before the tree is published, when no node object can exist yet.
      xmlUnlinkNode(c);
      xmlFreeNode(c);
    } else if (c->type == XML_ELEMENT_NODE) {
      dropBlankText(c);
    }
    c = next;
  }
}

void validityError(void* ctx, const char* format, ...) {
  // Keeps only the first error, which is the one getParseError reports. Messages longer than the
  // buffer are cut, and the line ends that libxml2 adds are removed.
  auto* message = static_cast<std::string*>(ctx);
  if (!message->empty()) return;
  char buf[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  *message = buf;
  while (!message->empty() && message->back() == '\n') message->pop_back();
}

void validityWarning(void*, const char*, ...) {}

// The encoding named by the document's XML declaration, "UTF-8" by default.
std::string declaredEncoding(xmlDocPtr doc) {
  for (xmlNodePtr c = doc->children; c; c = c->next) {
    if (c->type != XML_PI_NODE || !xmlStrEqual(c->name, BAD_CAST "xml")) continue;
    std::string data = contentOf(c);
    size_t at = data.find("encoding");
    if (at == std::string::npos) break;
    // For version="1.0" encoding="UTF-16" the word is found at 14, the opening quote at 23 and the
    // closing one at 30, which gives the 6 characters from 24. The closing quote must be the same
    // kind as the opening one; if anything is missing, the default is used.
    at = data.find_first_of("\"'", at);
    if (at == std::string::npos) break;
    size_t end = data.find(data[at], at + 1);
    if (end == std::string::npos) break;
    return data.substr(at + 1, end - at - 1);
  }
  return "UTF-8";
}

class Document final : public NodeImpl<IXMLDOMDocument> {
 public:
  Document() : data_(emptyDocument()) {}

  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  void release() override { Release(); }
  // xmlDoc begins with the same fields as xmlNode (type, children, parent, siblings), so the
  // shared node code can read the document through this cast. Fields after those must not be used.
  xmlNodePtr xnode() override { return reinterpret_cast<xmlNodePtr>(data_->doc); }

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IXMLDOMNode || riid == IID_IXMLDOMDocument)
      return answer(static_cast<IXMLDOMDocument*>(this), out);
    if (riid == IID_InnerNode) {
      AddRef();
      *out = static_cast<InnerNode*>(this);
      return S_OK;
    }
    return E_NOINTERFACE;
  }

  HRESULT get_documentElement(IXMLDOMElement** root) override {
    if (!root) return E_POINTER;
    xmlNodePtr r = xmlDocGetRootElement(data_->doc);
    if (!r) return none(root);
    return giveAs(data_, r, IID_IXMLDOMElement, root);
  }

  HRESULT createElement(BSTR tagName, IXMLDOMElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    std::string name = narrow(tagName);
    if (name.empty() || xmlValidateName(xc(name), 0) != 0) return E_INVALIDARG;
    // The name is stored whole, prefix included, with no namespace record; qname() and the XPath
    // rewriting work from that.
    return adopt(xmlNewDocNode(data_->doc, nullptr, xc(name), nullptr), IID_IXMLDOMElement, element);
  }

  HRESULT createTextNode(BSTR data, IXMLDOMText** text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    return adopt(xmlNewDocText(data_->doc, xc(narrow(data))), IID_IXMLDOMText, text);
  }

  HRESULT createProcessingInstruction(BSTR target, BSTR data, IXMLDOMProcessingInstruction** pi) override {
    if (!pi) return E_POINTER;
    *pi = nullptr;
    std::string t = narrow(target);
    if (t.empty() || xmlValidateName(xc(t), 0) != 0) return E_INVALIDARG;
    xmlNodePtr n = xmlNewDocPI(data_->doc, xc(t), xc(narrow(data)));
    return adopt(n, IID_IXMLDOMProcessingInstruction, pi);
  }

  HRESULT load(VARIANT source, VARIANT_BOOL* success) override {
    // Set before anything can fail, so that each early return already reports no success.
    if (success) *success = VARIANT_FALSE;
    std::string bytes;
    if (source.vt == VT_BSTR) {
      std::string path = localPath(narrow(source.bstrVal));
      if (path.empty()) return failLoad(E_ACCESSDENIED, "Only local files are read.");
      if (!readFile(path, bytes)) return failLoad(HRESULT_FROM_WIN32(2u), "The file cannot be read.");
    } else {
      HRESULT hr = readStream(source, bytes);
      // An unsuitable source argument is returned as an error and leaves the current document as
      // it is. Other read failures count as a failed load and replace it with an empty one.
      if (hr == E_INVALIDARG) return hr;
      if (FAILED(hr)) return failLoad(hr, "The stream cannot be read.");
    }
    return parse(bytes, false, success);
  }

  HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) override {
    if (success) *success = VARIANT_FALSE;
    std::u16string_view text = win32::wideView(xml);
    // A leading byte order mark is removed, so that parse() finds "<?xml" at the very start of the
    // text.
    if (!text.empty() && text[0] == u'\uFEFF') text.remove_prefix(1);
    return parse(win32::toUtf8(text), true, success);
  }

  HRESULT save(VARIANT destination) override {
    std::string text = serialize(data_->doc, xnode());
    // The output encoding follows the declaration node in the tree, so changing that node changes
    // how the document is saved. An unknown name is refused before the destination is opened,
    // since opening would already empty an existing file.
    Encoding encoding = encodingNamed(win32::toUtf16(declaredEncoding(data_->doc)));
    if (encoding == Encoding::Unknown) return XML_E_ENCODING;
    // The serialized text is UTF-8 already and is written without a byte order mark. Other
    // encodings are converted and get the bytes FF FE in front.
    std::string bytes = encoding == Encoding::Utf8 ? text : "\xFF\xFE" + encodeText(win32::toUtf16(text), encoding);
    if (destination.vt == VT_BSTR) {
      std::string path = localPath(narrow(destination.bstrVal));
      if (path.empty()) return E_ACCESSDENIED;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (!out) return HRESULT_FROM_WIN32(3u);  // path not found
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // Closed before the state is tested, so that an error while flushing the last bytes is also
      // reported.
      out.close();
      return out ? S_OK : E_FAIL;
    }
    if ((destination.vt == VT_UNKNOWN || destination.vt == VT_DISPATCH) && destination.punkVal) {
      void* p = nullptr;
      if (FAILED(destination.punkVal->QueryInterface(IID_ISequentialStream, &p))) return E_INVALIDARG;
      auto* stream = static_cast<ISequentialStream*>(p);
      ULONG wrote = 0;
      HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &wrote);
      stream->Release();
      // A stream may report success and still take fewer bytes, which counts as a failure.
      return FAILED(hr) ? hr : (wrote == bytes.size() ? S_OK : E_FAIL);
    }
    return E_INVALIDARG;
  }

  HRESULT get_async(VARIANT_BOOL* v) override { return getFlag(async_, v); }
  HRESULT put_async(VARIANT_BOOL v) override { return putFlag(async_, v); }
  HRESULT get_validateOnParse(VARIANT_BOOL* v) override { return getFlag(validate_, v); }
  HRESULT put_validateOnParse(VARIANT_BOOL v) override { return putFlag(validate_, v); }
  HRESULT get_resolveExternals(VARIANT_BOOL* v) override { return getFlag(resolveExternals_, v); }
  HRESULT put_resolveExternals(VARIANT_BOOL v) override { return putFlag(resolveExternals_, v); }
  HRESULT get_preserveWhiteSpace(VARIANT_BOOL* v) override { return getFlag(preserveWhiteSpace_, v); }
  HRESULT put_preserveWhiteSpace(VARIANT_BOOL v) override { return putFlag(preserveWhiteSpace_, v); }

  // Each output is optional. The values describe the latest load and are reset by a successful
  // one.
  HRESULT getParseError(HRESULT* code, BSTR* reason, LONG* line, LONG* column) override {
    if (code) *code = errorCode_;
    if (line) *line = errorLine_;
    if (column) *column = errorColumn_;
    if (reason) return textOut(errorText_, reason);
    return S_OK;
  }

 protected:
  const DocRef& ref() override { return data_; }

 private:
  template <class T>
  HRESULT adopt(xmlNodePtr n, REFIID iid, T** out) {
    if (!n) return E_OUTOFMEMORY;
    // A created node has no parent yet, so the DocData takes charge of it at once. It is freed
    // there even if the caller releases the object without inserting it.
    data_->detached.push_back(n);
    return giveAs(data_, n, iid, out);
  }

  // Records the error and puts an empty document in place of the current tree; nodes already
  // handed out keep the old tree alive through their own DocRef. A failed load returns S_FALSE,
  // not an error code, so the caller must look at the success flag or getParseError.
  HRESULT failLoad(HRESULT code, const std::string& reason, int line = 0, int column = 0) {
    data_ = emptyDocument();
    errorCode_ = code;
    errorText_ = reason;
    errorLine_ = line;
    errorColumn_ = column;
    return S_FALSE;
  }

  HRESULT parse(const std::string& bytes, bool decoded, VARIANT_BOOL* success) {
    xmlSAXHandler h;
    // Fills in libxml2's standard tree-building handlers. It must come before the assignments
    // below, which it would otherwise overwrite.
    xmlSAXVersion(&h, 2);
    h.startElementNs = domStartElement;
    h.endElementNs = domEndElement;
    h.characters = domCharacters;
    h.ignorableWhitespace = domCharacters;
    h.cdataBlock = domCData;
    DomRun run;
    xmlDocPtr doc = nullptr;
    HRESULT hr = run.run(bytes, h, decoded, std::string(), &doc);
    if (FAILED(hr) || !doc) {
      if (doc) xmlFreeDoc(doc);
      return failLoad(FAILED(hr) ? hr : XML_E_PARSEERROR, run.firstMessage(), run.firstLine(), run.firstColumn());
    }
    // From here the DocData owns the tree, so each return below frees it. The member data_ still
    // holds the old document until all steps have passed.
    auto data = std::make_shared<DocData>(doc);
    // Validation applies only to documents with a DOCTYPE; one without it loads normally even when
    // validateOnParse is set.
    if (validate_ && doc->intSubset) {
      if (doc->intSubset->SystemID || doc->intSubset->ExternalID)
        return failLoad(XML_E_VALIDATION, "The external DTD is not loaded, so the document cannot be validated.");
      std::string message;
      xmlValidCtxt v{};
      v.userData = &message;
      v.error = validityError;
      v.warning = validityWarning;
      if (!xmlValidateDocument(&v, doc)) return failLoad(XML_E_VALIDATION, message);
    }
    if (!preserveWhiteSpace_) dropBlankText(reinterpret_cast<xmlNodePtr>(doc));
    // libxml2 sets standalone to -1 when there is no XML declaration and to -2 when there is one
    // without a standalone part. That is why the test here is against -1 and the one further down
    // is for 0 or more.
    if (doc->standalone != -1) {  // the text had an XML declaration: keep it as a node
      std::string decl;
      size_t end = bytes.find("?>");
      if (decoded && bytes.rfind("<?xml", 0) == 0 && end != std::string::npos) {
        // For <?xml version="1.0"?> the "?>" is at 19, so the 14 characters from 5 are taken, and
        // trimming the leading space leaves version="1.0".
        decl = bytes.substr(5, end - 5);  // as written: the encoding it names was not used to read it
        decl.erase(0, decl.find_first_not_of(" \t\r\n"));
        decl.erase(decl.find_last_not_of(" \t\r\n") + 1);
      } else {
        decl = "version=\"" + std::string(doc->version ? cc(doc->version) : "1.0") + "\"";
        if (doc->encoding) decl += " encoding=\"" + std::string(cc(doc->encoding)) + "\"";
        if (doc->standalone >= 0) decl += doc->standalone ? " standalone=\"yes\"" : " standalone=\"no\"";
      }
      xmlNodePtr pi = xmlNewDocPI(doc, BAD_CAST "xml", xc(decl));
      // The declaration goes before the first child, a DTD included, since XML allows nothing in
      // front of it.
      if (pi) link(reinterpret_cast<xmlNodePtr>(doc), pi, doc->children);
    }
    // The new tree is put in place only now. The old one is freed here unless a node, list or
    // attribute map still holds it.
    data_ = std::move(data);
    errorCode_ = S_OK;
    errorText_.clear();
    errorLine_ = errorColumn_ = 0;
    if (success) *success = VARIANT_TRUE;
    return S_OK;
  }

  DocRef data_;
  std::atomic<ULONG> refs_{1};
  bool async_ = true;
  // This flag and preserveWhiteSpace_ are read by parse(), so a change takes effect at the next
  // load and not on the current tree.
  bool validate_ = false;
  bool resolveExternals_ = false;
  bool preserveWhiteSpace_ = false;
  HRESULT errorCode_ = S_OK;
  std::string errorText_;
  LONG errorLine_ = 0;
  LONG errorColumn_ = 0;
};

}  // namespace

HRESULT createDocument(REFIID riid, void** out) {
  Document* d = new Document;
  // The object starts with one reference and QueryInterface adds the caller's. The Release then
  // leaves just that one, or deletes the object when the interface is not supported.
  HRESULT hr = d->QueryInterface(riid, out);
  d->Release();
  return hr;
}

}  // namespace msxml
