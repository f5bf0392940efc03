// A duplex batch through the runtime (see roadbatch.h).
#include "roadbatch.h"

#include <cstdio>
#include <string>

#include "qorb/rtdispatch2.h"
#include "qorb/vyx.h"

namespace {

RoadPage g_RoadPage;
const RoadBatch* g_RoadBatch = nullptr;
VyxModuleEntry g_RoadSelf{};

// The module after the driver: handed each level the driver opens, it sees
// the page tags and the data the driver passes on.
int32_t RoadReceiver(intptr_t, uint32_t message, intptr_t lParam1, intptr_t lParam2) {
  const uint32_t code = VyxMessageCode(message);
  if (code >= VYX_DRV_NSTACK && code <= VYX_DRV_NZONE && lParam2)
    *reinterpret_cast<VyxModuleEntry*>(lParam2) = g_RoadSelf;
  if (code == VYX_DRV_DATA && lParam1 > 0) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(lParam2);
    g_RoadPage.data.insert(g_RoadPage.data.end(), bytes, bytes + (lParam1 & 0xFFFF));
    if (g_RoadBatch && g_RoadBatch->progress) g_RoadBatch->progress(g_RoadPage.data.size());
  }
  if (code == VYX_TAG_SET_LONG) g_RoadPage.longs[static_cast<uint16_t>(lParam1 & 0xFFFF)] = lParam2;
  if (code == VYX_TAG_SET_RATIONAL && lParam2) {
    const auto* pair = reinterpret_cast<const int32_t*>(lParam2);
    g_RoadPage.rationals[static_cast<uint16_t>(lParam1 & 0xFFFF)] = {pair[0], pair[1]};
  }
  return 0;
}

// The host connection description as the device-selection driver writes it.
std::string RoadDeviceXml(uintptr_t address) {
  char text[2048];
  std::snprintf(text, sizeof text,
                "<host module=\"drvbase\" address=\"0x%08llx\" connection=\"VARNU T6100 Scanner on Network\" "
                "scannerid=\"150\" simulate=\"false\">\n"
                "\t<devices>\n"
                "\t\t<resource id=\"197\" name=\"VARNU T6100 Scanner,VARNU T6260 Scanner\"/>\n"
                "\t\t<resource id=\"198\" name=\"t6100\"/>\n"
                "\t</devices>\n"
                "\t<features>\n"
                "\t\t<feature name=\"resolutions\" supported=\"50,75,100,150,200,240,250,260,300,400,500,600\"/>\n"
                "\t</features>\n"
                "</host>\n",
                static_cast<unsigned long long>(address));
  return text;
}

}  // namespace

int32_t OpenRoadDriver(VyxModuleStruct& core, VyxMainProc entry) {
  core = VyxModuleStruct{};
  const void* name = entry ? reinterpret_cast<const void*>(entry) : static_cast<const void*>("drvcore");
  if (const int32_t r = VyxaLoadModule(nullptr, name, &core, entry ? VYX_LOAD_ENTRY : 0); r != 0 || !core.entry)
    return r ? r : VYX_ERR_NOTFOUND;
  // The hand-over, as the device-selection driver sends it; the sender's
  // device object is only a key (the names of the driver's mutexes).
  static int senderDevice = 0;
  const uintptr_t address = reinterpret_cast<uintptr_t>(&senderDevice);
  const std::string xml = RoadDeviceXml(address);
  char section[64] = "drvbase";
  auto send = [&](intptr_t sub, intptr_t value) { core.entry(core.value, VYX_DRV_CORE_MSG, sub, value); };
  send(CORE_MSG_CONNECTION, reinterpret_cast<intptr_t>("t6100"));
  send(CORE_MSG_DEVICEXML, reinterpret_cast<intptr_t>(xml.c_str()));
  send(CORE_MSG_DEVICE, static_cast<intptr_t>(address));
  send(CORE_MSG_SECTION, reinterpret_cast<intptr_t>(section));
  send(CORE_MSG_NETWORKCLIENT, 0);
  return VyxaStartModule(&core, 0, 0);
}

std::vector<RoadPage> ScanRoadBatch(const RoadBatch& batch, int32_t& error) {
  std::vector<RoadPage> pages;
  error = 0;
  if (const int32_t r = VyxaStart(); r < 0) {
    error = VyxPlainError(r);
    return pages;
  }
  VyxModuleStruct core{};
  int32_t r = OpenRoadDriver(core);
  if (!core.entry) {
    error = VyxPlainError(r);
    VyxaEnd();
    return pages;
  }
  // The module behind the driver: a chain that codes and files the pages, or
  // the receiving module.
  g_RoadSelf = VyxModuleEntry{&RoadReceiver, 0x7E57};
  auto link = [&] {
    if (r == 0)
      r = VyxaSendMessage(&core, VYX_DRV_SETNEXT,
                          reinterpret_cast<intptr_t>(batch.next ? static_cast<const void*>(batch.next) : &g_RoadSelf),
                          0);
  };
  if (batch.linkFirst) link();

  // The tags of the batch, as an application sets them.
  auto setLong = [&](uint16_t tag, int32_t value) {
    if (r == 0) r = VyxaSendMessage(&core, VYX_TAG_SET_LONG, tag, value);
  };
  setLong(1300, 4);  // ScanType: duplex
  setLong(1708, 1);  // WindowCountFront
  setLong(1707, 1);  // WindowCountBack
  for (int32_t window : {1, -1}) {
    setLong(1690, window);
    setLong(277, batch.samples);
    setLong(258, batch.bits);
    int32_t resolution[2] = {batch.resolution, 1};
    if (r == 0) r = VyxaSendMessage(&core, VYX_TAG_SET_RATIONAL, 282, reinterpret_cast<intptr_t>(resolution));
    setLong(259, batch.compression);
  }
  setLong(1690, 1);
  setLong(1404, 0);  // as many pages as the feeder holds
  // The page: the longest document the feeder takes, then the size of the
  // page within it (the cropping mode is fixed to the transport).
  if (batch.longestDocument > 0) {
    int32_t longest[2] = {batch.longestDocument, 1};
    if (r == 0) r = VyxaSendMessage(&core, VYX_TAG_SET_RATIONAL, 5845, reinterpret_cast<intptr_t>(longest));
  }
  if (batch.pageSize && r == 0)
    r = VyxaSendMessage(&core, VYX_TAG_SET_ASCII, 1294, reinterpret_cast<intptr_t>(batch.pageSize));
  if (batch.scanAhead) setLong(1293, 1);  // ScanAhead: one batch for the whole feeder
  if (batch.scanAheadPages > 0) setLong(1301, batch.scanAheadPages);

  if (!batch.linkFirst) link();

  if (r != 0) {
    error = VyxPlainError(r);
  } else {
    g_RoadBatch = &batch;
    std::vector<char> buffer(0xFFFF);
    for (int i = 0; i < batch.maxPages; ++i) {
      g_RoadPage = RoadPage{};
      r = VyxaScanPage(&core, buffer.data(), static_cast<int32_t>(buffer.size()));
      if (r < 0) {
        error = VyxPlainError(r);
        break;
      }
      pages.push_back(std::move(g_RoadPage));
      if (batch.pageDone) batch.pageDone(pages.back(), static_cast<int>(pages.size()));
      if (batch.betweenPages) batch.betweenPages(core, static_cast<int>(pages.size()));
    }
    g_RoadBatch = nullptr;
  }
  VyxaCloseModule(&core);
  VyxaEnd();
  return pages;
}
