// The library's object classes, as the factories build them.
#pragma once

#include "utilkit/utilkit.h"

namespace utilkit {
QorbXmlParserInterface* newXmlParser();
QorbXmlWriterInterface* newXmlWriter();
QorbXmlXPathInterface* newXmlXPath();
QorbPresetManagerInterface* newPresetManager();
QorbLogManagerInterface* newLogManager();
QorbTagManagerInterface* newTagManager();
QorbTokenParserInterface* newTokenParser();
QorbTokenParserExInterface* newTokenParserEx();
}  // namespace utilkit
