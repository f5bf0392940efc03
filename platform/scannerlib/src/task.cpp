/*
 * Turns the framed text of a request into a tree of nodes and builds the framed text of a reply.
 * parseRequest cuts the text at the first NUL, takes the id from the header line and walks the
 * body line by line, with the elements still open on a stack, until it meets "</task>".
 * ReplyWriter gathers indented lines in its body and remembers the open elements; finish then puts
 * the header and the status in front of them.
 */
#include "task.h"

#include <cstdio>

namespace scannerlib {

const Node* Node::child(std::string_view childName) const {
  for (const Node& c : children)
    if (c.name == childName) return &c;
  return nullptr;
}

// An element that is present but empty yields its empty text; the fallback stands in only for a
// missing one. The result is a copy, so it may outlive the node.
std::string Node::childText(std::string_view childName, std::string_view fallback) const {
  const Node* c = child(childName);
  return c ? c->text : std::string(fallback);
}

namespace {

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '.' || c == ':' || c == '-';
}

// Returns false so that a caller can leave with "return fail(...)". A null error drops the reason.
bool fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

// The end of the line that starts at pos (the index of its '\n', or size).
size_t lineEnd(std::string_view text, size_t pos) {
  size_t nl = text.find('\n', pos);
  return nl == std::string_view::npos ? text.size() : nl;
}

// Removing '\r' with the blanks lets lines ending in CR LF compare like those ending in LF.
std::string_view trimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The quote before the digits is optional; a missing key or a value without digits gives 0.
uint32_t headerNumber(std::string_view header, std::string_view key) {
  size_t p = header.find(key);
  if (p == std::string_view::npos) return 0;
  p += key.size();
  if (p < header.size() && (header[p] == '\'' || header[p] == '"')) ++p;
  uint64_t v = 0;
  while (p < header.size() && header[p] >= '0' && header[p] <= '9') {
    v = v * 10 + static_cast<uint64_t>(header[p] - '0');
    // Clamping after every digit keeps the next v * 10 well inside 64 bits, however long the
    // number is: "4294967296" gives 4294967295.
    if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
    ++p;
  }
  return static_cast<uint32_t>(v);
}

}  // namespace

bool parseRequest(std::string_view text, Request& out, std::string* error) {
  // Everything after the first NUL is the framing's padding.
  if (size_t nul = text.find('\0'); nul != std::string_view::npos) text = text.substr(0, nul);
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r' || text[pos] == '\n'))
    ++pos;
  size_t end = lineEnd(text, pos);
  std::string_view header = trimEnd(text.substr(pos, end - pos));
  // The shortest header is "<task>", six characters. The test of the sixth refuses a longer name
  // such as "<tasks>".
  if (header.size() < 6 || header.substr(0, 5) != "<task" || (header[5] != '>' && header[5] != ' ') ||
      header.back() != '>')
    return fail(error, "no task header");
  // The space in the key keeps it from matching the tail of another attribute, such as "xid=". The
  // id is stored before the body is read, so it is filled in even when the body then fails.
  out.id = headerNumber(header, " id=");
  pos = end + 1;

  Node root;
  root.leaf = false;
  // These pointers lead into the children vectors and stay valid because only the innermost open
  // element gains children. A parent's vector can grow, and so move its nodes, only after the
  // child on the stack has been popped.
  std::vector<Node*> path{&root};
  bool closed = false;
  while (pos <= text.size()) {
    if (pos == text.size()) break;
    end = lineEnd(text, pos);
    std::string_view line = text.substr(pos, end - pos);
    size_t lead = 0;
    while (lead < line.size() && (line[lead] == '\t' || line[lead] == ' ')) ++lead;
    size_t lineStart = pos + lead;
    line = trimEnd(line.substr(lead));
    if (line.empty()) {
      pos = end + 1;
      continue;
    }
    if (line == "</task>") {
      if (path.size() != 1) return fail(error, "element not closed before </task>");
      closed = true;
      break;
    }
    if (line[0] != '<' || line.size() < 3) return fail(error, "line is not an element");
    if (line[1] == '/') {
      // The length test above keeps size - 3 from wrapping: "</id>" has 5 characters, which leaves
      // 2 for "id".
      std::string_view name = line.substr(2, line.size() - 3);
      if (line.back() != '>' || path.size() == 1 || path.back()->name != name)
        return fail(error, "end tag does not match");
      path.pop_back();
      pos = end + 1;
      continue;
    }
    size_t n = 1;
    while (n < line.size() && nameChar(line[n])) ++n;
    if (n == 1 || n >= line.size()) return fail(error, "bad element name");
    std::string name(line.substr(1, n - 1));
    // Whatever stands between the name and '>' is passed over, so attributes are accepted but not
    // kept.
    size_t close = line.find('>', n);
    if (close == std::string_view::npos) return fail(error, "start tag not closed");
    if (line[n] != '>' && line[n] != ' ' && line[n] != '/') return fail(error, "bad element name");
    Node node;
    node.name = name;
    if (line[close - 1] == '/') {  // <name/> or <name attr='x'/>
      if (close + 1 != line.size()) return fail(error, "text after an empty element");
      path.back()->children.push_back(std::move(node));
      pos = end + 1;
      continue;
    }
    if (close + 1 == line.size()) {  // a start tag alone: an element with children
      node.leaf = false;
      path.back()->children.push_back(std::move(node));
      path.push_back(&path.back()->children.back());
      pos = end + 1;
      continue;
    }
    // A leaf: its text runs to its own end tag at the end of a line, which
    // may be a later line when the text holds line feeds.
    size_t textStart = lineStart + close + 1;
    // Inside a CDATA section only "]]>" ends the text.
    bool cdataText = text.substr(textStart, 9) == "<![CDATA[";
    // For an element "id" this is "</id>", or "]]></id>" when the text opens a CDATA section.
    std::string endTag = (cdataText ? "]]></" : "</") + name + ">";
    size_t from = textStart;
    size_t found = std::string_view::npos;
    while (true) {
      size_t idx = text.find(endTag, from);
      if (idx == std::string_view::npos) break;
      size_t after = idx + endTag.size();
      std::string_view rest = trimEnd(text.substr(after, lineEnd(text, after) - after));
      if (rest.empty()) {
        found = idx;
        break;
      }
      // An end tag with more text behind it on its line belongs to the raw text:
      // "<id>a</id>b</id>" gives "a</id>b".
      from = idx + 1;
    }
    if (found == std::string_view::npos) return fail(error, "leaf element not closed");
    if (cdataText) found += 3;  // keep "]]>" with the text
    std::string_view value = text.substr(textStart, found - textStart);
    constexpr std::string_view kOpen = "<![CDATA[", kClose = "]]>";
    // An empty section is exactly 9 + 3 = 12 characters long and gives an empty text.
    if (value.size() >= kOpen.size() + kClose.size() && value.substr(0, kOpen.size()) == kOpen &&
        value.substr(value.size() - kClose.size()) == kClose) {
      node.cdata = true;
      value = value.substr(kOpen.size(), value.size() - kOpen.size() - kClose.size());
    }
    node.text = std::string(value);
    path.back()->children.push_back(std::move(node));
    // For CDATA, found has already moved past "]]>", so those 3 characters of endTag must not be
    // counted again.
    pos = lineEnd(text, found + endTag.size() - (cdataText ? 3 : 0)) + 1;
  }
  if (!closed) return fail(error, "no </task> line");
  if (root.children.size() != 1) return fail(error, "the body must hold one top element");
  out.body = std::move(root.children.front());
  return true;
}

std::string escapeText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      // The cast matters for UTF-8: where char is signed, bytes from 0x80 up would be negative and
      // turn into blanks.
      default:
        // Control characters other than tab and line feed are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r')
          out += ' ';
        else
          out += c;
    }
  }
  return out;
}

// The extra tab is for the enclosing task element. open() indents before it pushes and close()
// after it pops, so both tags of an element line up.
void ReplyWriter::indent() { body_.append(open_.size() + 1, '\t'); }

void ReplyWriter::open(std::string_view name) {
  indent();
  body_ += '<';
  body_ += name;
  body_ += ">\n";
  open_.emplace_back(name);
}

void ReplyWriter::close() {
  if (open_.empty()) return;
  std::string name = std::move(open_.back());
  open_.pop_back();
  indent();
  body_ += "</" + name + ">\n";
}

void ReplyWriter::leaf(std::string_view name, std::string_view text) {
  indent();
  body_ += '<';
  body_ += name;
  body_ += '>';
  body_ += escapeText(text);
  body_ += "</";
  body_ += name;
  body_ += ">\n";
}

void ReplyWriter::leaf(std::string_view name, int64_t value) { leaf(name, std::to_string(value)); }

void ReplyWriter::cdata(std::string_view name, std::string_view text) {
  // "]]>" cannot stand inside a CDATA section: such a text is escaped instead.
  if (text.find("]]>") != std::string_view::npos) {
    leaf(name, text);
    return;
  }
  indent();
  body_ += '<';
  body_ += name;
  body_ += "><![CDATA[";
  body_ += text;
  body_ += "]]></";
  body_ += name;
  body_ += ">\n";
}

void ReplyWriter::empty(std::string_view name) {
  indent();
  body_ += '<';
  body_ += name;
  body_ += "></";
  body_ += name;
  body_ += ">\n";
}

std::string ReplyWriter::finish(uint32_t id, std::string_view status) const {
  std::string rest = "\t<reportstatus>\n\t\t<status>" + escapeText(status) + "</status>\n\t</reportstatus>\n";
  rest += body_;
  // Elements still open are closed in the result alone, innermost first, so the writer itself
  // stays unchanged and can go on. With two open, the inner end tag gets two tabs and the outer
  // one.
  for (size_t i = open_.size(); i > 0; --i) rest += std::string(i, '\t') + "</" + open_[i - 1] + ">\n";
  rest += "</task>\n";
  char header[128];
  // The header is 91 bytes long whatever the numbers, since each is padded to 20 digits; "bytes"
  // therefore counts the whole reply. A bare "success" reply has 68 bytes after the header and
  // states 159.
  int n = std::snprintf(header, sizeof header, "<task bytes='%020zu' id='%020u' reply='%020u'>\n",
                        rest.size() + 91, id, id);
  return std::string(header, static_cast<size_t>(n)) + rest;
}

std::string statusReply(uint32_t id, std::string_view status) { return ReplyWriter().finish(id, status); }

}  // namespace scannerlib
