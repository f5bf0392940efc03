// Compact names of scan-road messages for the sequence tables of the tests:
// "WS1" window start, "WD" window done, "SD" scan done, "NP" next page,
// "L259=1" long tag, "R282=300/1" rational tag, "E-4401" error, "D:01 02"
// data (its first bytes), "K8" other kinds.
#pragma once

#include <cstdio>
#include <string>

#include "sdklib/message.h"

inline std::string SDKTestMsgName(SDKMsgC* message) {
  char text[64];
  switch (message->GetType()) {
    case SDK_MSG_WINDOW_START:
      std::snprintf(text, sizeof text, "WS%d", static_cast<int>(static_cast<SDKMsgWindowStartC*>(message)->m_lWindow));
      return text;
    case SDK_MSG_WINDOW_DONE: return "WD";
    case SDK_MSG_SCAN_DONE: return "SD";
    case SDK_MSG_NEXTPAGE: return "NP";
    case SDK_MSG_TAG_LONG: {
      auto* tag = static_cast<SDKMsgTagLongC*>(message);
      std::snprintf(text, sizeof text, "L%u=%ld", tag->m_wTag, static_cast<long>(tag->m_lValue));
      return text;
    }
    case SDK_MSG_TAG_RAT: {
      auto* tag = static_cast<SDKMsgTagRatC*>(message);
      std::snprintf(text, sizeof text, "R%u=%d/%d", tag->m_wTag, static_cast<int>(tag->m_lNum),
                    static_cast<int>(tag->m_lDen));
      return text;
    }
    case SDK_MSG_ERROR: {
      auto* error = static_cast<SDKMsgErrorC*>(message);
      std::snprintf(text, sizeof text, "E%d%s", static_cast<int>(error->m_lError), error->m_bSimulated ? "s" : "");
      return text;
    }
    case SDK_MSG_DATA: {
      auto* data = static_cast<SDKMsgDataBaseC*>(message);
      std::string s = "D";
      for (int32_t i = 0; i < data->m_lLength && i < 8; i++) {
        std::snprintf(text, sizeof text, "%s%02X", i ? " " : ":", data->GetData()[i]);
        s += text;
      }
      if (data->m_lLength > 8) s += "...";
      return s;
    }
    default:
      std::snprintf(text, sizeof text, "K%d", static_cast<int>(message->GetType()));
      return text;
  }
}
