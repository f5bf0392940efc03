// The simulation-session recording of a model: what a trace of the XML
// stream holds after a session begin and the capability queries of the
// driver, one "xid" group per task with the request's lines and the reply's
// lines. The driver replays it when it runs without a scanner. The file is
// written from the model description, so that it holds every group the
// driver looks up, also those a real session would never send.
#include <cstdio>

#include "device.h"

namespace scannerlib {

namespace {

// A request as the driver's task writer frames it (without the NUL padding).
std::string frame(uint32_t id, const std::string& body) {
  std::string rest = body + "</task>\n";
  char header[128];
  std::snprintf(header, sizeof header, "<task bytes='%020zu' id='%020u' reply='%020u'>\n", rest.size() + 91, id, 0u);
  return header + rest;
}

// The keywords of the get groups the driver's simulated session looks up.
const char* const kSessionGets[] = {"printerfont",     "printer",         "language",
                                    "sheetheight",     "profilelist",     "edgefill",
                                    "holefillenabled", "orvexdocumentprotection",
                                    "colorbrightnessmode", "colorbalancemode",
                                    "lowpowermodetimeout", "powerofftimeout"};

}  // namespace

std::string Device::sessionRecording() {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<session>\n";
  uint32_t id = 1;
  {
    std::string request = frame(id, "<sessionbegin>\n\t<monitorbuttonevents>false</monitorbuttonevents>\n"
                                     "\t<language>auto</language>\n\t<ui>none</ui>\n"
                                     "\t<compressionallowed>true</compressionallowed>\n</sessionbegin>\n");
    ReplyWriter w;
    writeSessionBody(w);
    out += "<xid name=\"sessionbegin\">\n" + request + w.finish(id, "success") + "</xid>\n";
  }
  for (const char* key : kSessionGets) {
    ++id;
    std::string request = frame(id, std::string("<get>\n\t<id>") + key + "</id>\n</get>\n");
    ReplyWriter w;
    std::string reply = writeGetBody(key, w) ? w.finish(id, "success") : statusReply(id, "notavailable");
    out += std::string("<xid name=\"get.") + key + "\">\n" + request + reply + "</xid>\n";
  }
  out += "</session>\n";
  return out;
}

}  // namespace scannerlib
