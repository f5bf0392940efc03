// Task texts of the scanner protocol: reading a request and writing a reply.
//
// A request is framed as the driver frames it: a header line "<task ...>",
// one element per line (a line holding only a start tag opens an element
// with children, a line "<name>text</name>" is a leaf), the line "</task>"
// and four NUL bytes. The driver escapes nothing and writes some fields raw,
// so the reader takes each leaf's text byte for byte up to its own end tag
// instead of running a strict XML parser over it; a CDATA section around a
// text is removed and noted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace scannerlib {

struct Node {
  std::string name;
  std::string text;  // a leaf's text (CDATA markers removed)
  bool cdata = false;
  bool leaf = true;
  std::vector<Node> children;

  // The first child of that name, or null.
  const Node* child(std::string_view childName) const;
  // The text of the first child of that name, or the fallback.
  std::string childText(std::string_view childName, std::string_view fallback = {}) const;
};

struct Request {
  uint32_t id = 0;  // the id of the header (0 when it holds none)
  Node body;        // the top element of the body
};

// Reads a framed request. Answers false for text without the framing or with
// an element structure that does not close; `error` then says why.
bool parseRequest(std::string_view text, Request& out, std::string* error = nullptr);

// Escapes a text for an element's content.
std::string escapeText(std::string_view text);

// Builds a reply: "reportstatus" with the status first, then the body
// elements in the order they are added, indented with tabs like a request.
class ReplyWriter {
 public:
  void open(std::string_view name);
  void close();
  void leaf(std::string_view name, std::string_view text);
  void leaf(std::string_view name, int64_t value);
  void cdata(std::string_view name, std::string_view text);
  void empty(std::string_view name);
  // Appends a body fragment already written (one element per line).
  void raw(std::string_view lines) { body_ += lines; }
  bool hasBody() const { return !body_.empty(); }
  size_t bodySize() const { return body_.size(); }

  // The whole reply text for a request id and a status keyword.
  std::string finish(uint32_t id, std::string_view status) const;

 private:
  void indent();
  std::string body_;
  std::vector<std::string> open_;
};

// The reply of a request that brought nothing but a status.
std::string statusReply(uint32_t id, std::string_view status);

}  // namespace scannerlib
