// A small writer and reader of XML documents over the platform's DOM
// document: it builds documents element by element with readable
// indentation (a newline and two blanks per nesting level, inserted as
// white-space text), keeps a stack of open elements, gives every element
// the namespace prefix of the root when the root has one, finds nodes by
// XPath with a fallback that adds that prefix, and loads and saves files.
//
// Results are COM result codes; E_FAIL when no document could be made.
// Elements and nodes handed out are the caller's to release.
//
// Indentation of any depth is built for each call (no shared buffer), so
// documents may be built on several threads at once. Loads are synchronous:
// callers use the root right after Load.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "msxml/msxml.h"

class SDKDOMDocument {
 public:
  SDKDOMDocument();
  virtual ~SDKDOMDocument();
  SDKDOMDocument(const SDKDOMDocument&) = delete;
  SDKDOMDocument& operator=(const SDKDOMDocument&) = delete;

  // Frees the prefix and releases the root.
  void Clear();
  HRESULT AddProcessingInstruction(const char* target, const char* data);
  // The document element, with its text when one is given; a prefixed
  // name ("cfg:config") makes every later element prefixed the same way.
  HRESULT CreateRoot(const char* name, const char* text);
  IXMLDOMElement* CreateElement(const char* name);
  // A new element (with its text when not empty); with a parent it is
  // appended to it after the indentation for `depth`.
  IXMLDOMElement* CreateChild(const char* name, const char* text, IXMLDOMElement* parent, int32_t depth,
                              bool newline);
  // CreateChild without text, the parent kept on the open stack.
  IXMLDOMElement* OpenElement(const char* name, IXMLDOMElement* parent, int32_t depth, bool newline);
  // Puts the closing indentation inside the element, releases it and
  // answers the parent of the matching OpenElement.
  IXMLDOMElement* CloseElement(IXMLDOMElement* element, int32_t depth);
  HRESULT AddTextElement(const char* name, const char* text, IXMLDOMElement* parent, int32_t depth, bool newline);
  // A text node of the indentation: appended to node, or inserted before
  // node under parent (the root when null). Answers depth.
  int32_t AddIndent(IXMLDOMNode* node, int32_t depth, bool append, IXMLDOMNode* parent, bool newline);
  HRESULT InsertBefore(IXMLDOMNode* newNode, IXMLDOMNode* reference, IXMLDOMNode* parent);
  HRESULT SetText(IXMLDOMNode* element, const char* text);
  HRESULT SetAttribute(IXMLDOMElement* element, const char* name, const char* value);
  HRESULT AppendChild(IXMLDOMNode* parent, IXMLDOMNode* child);
  // The first node the path finds under node (the document when null);
  // when nothing is found and the root has a prefix, the path again with
  // every step prefixed ("a/b" with prefix p: "//p:a/p:b"). Null when
  // neither finds a node.
  IXMLDOMNode* SelectNode(const char* path, IXMLDOMNode* node);
  HRESULT Load(const char* path);
  HRESULT Save(const char* path);

  // The indentation text: "\n" (with newline) and two blanks per level.
  static std::string IndentText(int32_t depth, bool newline);

  IXMLDOMDocument* GetDocument() const { return m_pDocument; }
  IXMLDOMElement* GetRoot() const { return m_pRoot; }
  const char* GetPrefix() const { return m_pPrefix ? m_pPrefix->c_str() : nullptr; }
  int32_t GetVersion() const { return m_nVersion; }

 private:
  IXMLDOMDocument* m_pDocument = nullptr;
  IXMLDOMElement* m_pRoot = nullptr;
  std::unique_ptr<std::string> m_pPrefix;
  std::deque<IXMLDOMElement*> m_OpenStack;
  int32_t m_nVersion = 0;
};
