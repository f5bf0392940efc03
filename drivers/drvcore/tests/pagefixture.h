// A drvcore driver object on the simulated scanner S1 that scans pages
// through its own page hooks, in the order the kit's scan loop calls them,
// and keeps what each page handed out: its data, the tag messages of its
// page tags, and the bytes S1 named for it (read apart, through a mapped
// image of its own, before the driver reads them).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "jobfixture.h"
#include "sdklib/message.h"
#include "sdkxml/mappedimage.h"

struct ScannedPage {
  int32_t error = 0;  // the error that ended the page (0: a whole page)
  std::string imageName;
  std::string head;  // the first bytes of the file S1 named
  std::vector<uint8_t> delivered;  // what S1 named, read apart
  std::vector<uint8_t> data;       // what the driver handed out
  std::vector<int32_t> chunks;     // the data messages' lengths
  std::map<uint16_t, int64_t> longs;
  std::map<uint16_t, std::string> texts;
  std::map<uint16_t, std::pair<int32_t, int32_t>> rationals;
  // Tag numbers and bar-data-ready messages (0) in posting order.
  std::vector<uint16_t> order;
  int32_t barDataReady = 0;
  int64_t Long(uint16_t tag) const {
    auto it = longs.find(tag);
    return it == longs.end() ? -999999 : it->second;
  }
};

class PageTest : public JobTest {
 protected:
  // The driver on S1 installed as library (driver or driverext) with the
  // configuration lines given.
  SDK_DRIVERC& OnScanner(const std::string& config = "", const char* library = "driver") {
    Scanner(config, library);
    // The feeder position survives in the library's state: every test
    // starts with the feeder full.
    EXPECT_EQ(Control("fill"), "ok");
    return *driver_;
  }
  // Front and back windows of one kind: bits and samples, compression.
  static void Duplex(SDK_DRIVERC& d, int32_t samples, int32_t bits, int32_t compression, int32_t dpi = 300) {
    d.m_ScanType = 4;
    d.m_WindowCountFront = 1;
    d.m_WindowCountBack = 1;
    for (int32_t w : {1, -1}) {
      d.m_Window = w;
      d.m_SamplesPerPixel = samples;
      d.m_BitsPerSample = bits;
      d.m_XResolution = SDKRatC(dpi, 1);
      d.m_Compression = compression;
    }
    d.m_Window = 1;
  }
  // A4 pages, as an application asks for them: the longest document the
  // feeder takes, then the page size (the cropping mode stays fixed to the
  // transport). 2480 x 3507 pixels at 300 dpi.
  static constexpr const char* kA4 = "A4 - 210 x 297 mm";
  static constexpr int32_t kA4Width = 2480, kA4Length = 3507;
  static void PageA4(SDK_DRIVERC& d) {
    d.m_LongestDocument = SDKRatC(17, 1);
    d.m_PageSize = kA4;
  }
  // The tag messages queued so far, into the page.
  static void Drain(SDK_DRIVERC& d, ScannedPage& page) {
    while (!d.m_ScanQ.IsEmpty()) {
      // Straight from the queue, past the fix-up levels that hold messages
      // back for the application.
      SDKMsgC* m = d.m_ScanQ.SDKMaxByteQueueC::GetBuffer(0, nullptr, 0);
      if (!m) break;
      switch (m->GetType()) {
        case SDK_MSG_TAG_LONG: {
          auto* t = static_cast<SDKMsgTagLongC*>(m);
          page.longs[t->m_wTag] = t->m_lValue;
          page.order.push_back(t->m_wTag);
          break;
        }
        case SDK_MSG_TAG_ASCII: {
          auto* t = static_cast<SDKMsgTagAsciiC*>(m);
          page.texts[t->m_wTag] = t->GetText();
          page.order.push_back(t->m_wTag);
          break;
        }
        case SDK_MSG_TAG_RAT: {
          auto* t = static_cast<SDKMsgTagRatC*>(m);
          page.rationals[t->m_wTag] = {t->m_lNum, t->m_lDen};
          page.order.push_back(t->m_wTag);
          break;
        }
        case SDK_MSG_BARDATAREADY:
          ++page.barDataReady;
          page.order.push_back(0);
          break;
        default:
          break;
      }
      delete m;
    }
  }
  static void Keep(SDKMsgC* m, ScannedPage& page) {
    if (!m) return;
    if (m->GetType() == SDK_MSG_DATA) {
      auto* data = static_cast<SDKMsgDataBaseC*>(m);
      page.chunks.push_back(data->m_lLength);
      page.data.insert(page.data.end(), data->GetData(), data->GetData() + data->m_lLength);
    }
    delete m;
  }
  // One page through the hooks as the kit's loop calls them; the page
  // finish runs also after an error, as the loop's clean-up runs it.
  static ScannedPage ScanOnePage(SDK_DRIVERC& d) {
    ScannedPage page;
    try {
      d.ScanPageStart(0);
      page.imageName = d.ImageFileName;
      {
        std::ifstream in(d.ImageFileName, std::ios::binary);
        char bytes[8] = {};
        in.read(bytes, 7);
        page.head = bytes;
      }
      if (!d.ImageFileName.empty()) {
        CMappedImageFile apart;
        if (apart.Create(d.ImageFileName.c_str())) {
          page.delivered.resize(apart.GetSize());
          uint32_t count = 0;
          if (!page.delivered.empty()) apart.Read(page.delivered.data(), apart.GetSize(), &count);
          apart.Close();
        }
      }
      d.ScanForwardTags(0);
      Drain(d, page);
      bool first = true;
      for (;;) {
        SDKMsgC* m = nullptr;
        int32_t e = 0;
        try {
          if (first)
            d.ScanReadFirstData(&m, 0);
          else
            d.ScanReadData(&m, 0);
        } catch (int32_t thrown) {
          e = thrown;
        }
        first = false;
        Keep(m, page);
        if (e == -4522) break;
        if (e) throw e;
      }
      d.ScanPageFinish(0);
    } catch (int32_t e) {
      page.error = e;
      try {
        d.ScanPageFinish(0);
      } catch (int32_t) {
      }
      Drain(d, page);
    }
    return page;
  }
  // A batch: the batch start, pages until one fails (at most limit), the
  // batch finish. The failing page is the last one listed.
  static std::vector<ScannedPage> ScanBatch(SDK_DRIVERC& d, int limit = 40) {
    std::vector<ScannedPage> pages;
    try {
      d.ScanBatchStart(0);
    } catch (int32_t e) {
      ADD_FAILURE() << "the batch start failed with " << e;
      return pages;
    }
    for (int i = 0; i < limit; ++i) {
      pages.push_back(ScanOnePage(d));
      if (pages.back().error) break;
    }
    try {
      d.ScanBatchFinish(0);
    } catch (int32_t e) {
      ADD_FAILURE() << "the batch finish failed with " << e;
    }
    return pages;
  }
};
