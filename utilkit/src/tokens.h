// Shared parts of the two token parsers: the token XML readers.
#pragma once

#include <string>

namespace utilkit {

// What a reader of token XML builds: the format string back, or the template
// (one letter per date, time, counter, newline and blank, and the number of
// each message piece in place of its text).
enum class TokenXmlOutput { FormatString, Template };

// Reads token XML with the library's build of the kit SAX classes (the
// plain parser). The empty text when the XML cannot be read or (format
// string) holds an `error` element.
std::string readTokenXml(const char* xml, TokenXmlOutput output);

// The same with the library's own XML parser and the extended element names
// (the extended parser). Texts reach it without their leading white space.
std::string readTokenXmlEx(const char* xml, TokenXmlOutput output);

}  // namespace utilkit
