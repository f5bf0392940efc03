// Bitonal A4 pages at 300 dpi (2480 x 3508) through the driver kit's page
// memory: a scan of the simulation driver with a rotation asked for, so that
// the main filter thread collects every page and reads it back through
// bridgefrom, against the same scan without the main filter; and the pages
// through a CCompressionFilter on its own thread. Pages per second in the
// counters.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "qorb/vyx.h"
#include "sdklib/driverbase.h"
#include "sdklib/message.h"
#include "sdklib/queue.h"
#include "sdklib/vyxmfilter.h"
#include "simdriver.h"
#include "win32/module.h"

namespace {

constexpr int32_t kWidth = 2480, kLength = 3508;
constexpr int kPages = 20;

// It ignores its arguments and answers 0; its address goes into the record passed with
// VYX_DRV_NDRIVER.
int32_t SendCallback(intptr_t, uint32_t, intptr_t, intptr_t) { return 0; }

// Each iteration is a whole driver session, from VYX_DRV_NDRIVER to VYX_DRV_EDRIVER, so set-up and
// shutdown are timed along with the pages. Loading the module stays outside the loop.
void ScanThroughTheDriver(benchmark::State& state, bool mainFilter) {
  HMODULE module = LoadLibraryA("sdksimdrv");
  if (!module) {
    state.SkipWithError("the simulation driver module is missing");
    return;
  }
  auto main = reinterpret_cast<VyxMainProc>(GetProcAddress(module, VYX_MAIN_NAME));
  SDKSimDriverControl* control = reinterpret_cast<SDKSimDriverControlProc>(GetProcAddress(module, "SDKSimDriver"))();
  std::vector<unsigned char> buffer(0xFFFF);
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto tags = SDKSimPageTags(1, 1, kWidth, kLength);
    tags[1293] = 1;
    tags[1404] = kPages;
    // The two variants differ in these two tags alone, so the gap between their times is the cost
    // of the main filter.
    if (mainFilter) {
      tags[275] = 1;
      tags[276] = 2;
    }
    control->reset(tags);
    // The first call has no block to pass. The driver hands its block back in record.value, and
    // every later call needs it.
    VyxModuleStruct record{&SendCallback, 0};
    main(nullptr, VYX_DRV_NDRIVER, 0, reinterpret_cast<intptr_t>(&record));
    auto* block = reinterpret_cast<VyxHandleBlock*>(record.value);
    main(block, VYX_DRV_SDRIVER, 0, 0);
    // The simulated scanner does not turn pages itself.
    block->driver->m_bRotationSupported = 0;
    for (int page = 0; page < kPages; page++) {
      if (main(block, VYX_DRV_SPAGE, 0, 0) < 0 || main(block, VYX_DRV_FORWARD, 0, 0) < 0) {
        // This leaves the page loop only; the closing calls below still run and end the session.
        state.SkipWithError("a page did not start");
        break;
      }
      // Checked once the first page is under way: without this, a run could time the wrong path
      // and still look valid. With mainFilter true and a null handle, the two sides differ and the
      // run is rejected.
      if (page == 0 && mainFilter != (block->driver->m_hMainFilterThread != nullptr)) {
        state.SkipWithError("the main filter thread is not as asked");
        break;
      }
      for (;;) {
        const int32_t n = main(block, VYX_DRV_DATA, 0xFFFF, reinterpret_cast<intptr_t>(buffer.data()));
        if (n <= 0) break;
        bytes += static_cast<uint64_t>(n);
      }
      main(block, VYX_DRV_EZONE, 0, 0);
    }
    main(block, VYX_DRV_ESTACK, 0, 0);
    main(block, VYX_DRV_SCANAHEADCLEAR, 0, 0);
    main(block, VYX_DRV_EDRIVER, 0, 0);
  }
  // kIsRate divides the total by the elapsed time: 10 iterations of 20 pages in 4 seconds give 50
  // pages/s.
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(kPages) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
  FreeLibrary(module);
}

void ScanWithoutMainFilter(benchmark::State& state) { ScanThroughTheDriver(state, false); }
void ScanThroughMainFilter(benchmark::State& state) { ScanThroughTheDriver(state, true); }
BENCHMARK(ScanWithoutMainFilter)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is used because the main filter works on its own thread, whose CPU time the
// benchmark thread's clock would miss.
BENCHMARK(ScanThroughMainFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

class BenchDriverC : public SDKDriverBaseC {};

// The pages through a CCompressionFilter on its own thread (uncompressed
// output): collected in page memory and read back in blocks of 8192 bytes.
void PagesThroughCompressionFilter(benchmark::State& state) {
  const auto page = SDKSimPattern(1, 1, kWidth, kLength);
  BenchDriverC driver;
  uint64_t bytes = 0;
  for (auto _ : state) {
    // The queues are declared before the manager, so they are destroyed after it and outlive the
    // filter that uses them.
    SDKMaxByteQueueC in, out;
    // All kPages pages are put in before anything is taken out, so both queues must have room for
    // the whole scan.
    in.SetMaxBytes(0xFFFFFFFFu);
    out.SetMaxBytes(0xFFFFFFFFu);
    CFilterManager manager;
    manager.SetGetQueue(&in);
    manager.AddFilter(new CCompressionFilter(&driver, 1));
    manager.SetPutQueue(&out);
    manager.Start();
    for (int p = 0; p < kPages; ++p) {
      in.PutBuffer(new SDKMsgWindowStartC(1), 0);
      for (auto [tag, value] : {std::pair<uint16_t, int32_t>{277, 1}, {258, 1}, {262, 0}, {259, 1},
                                {256, kWidth}, {257, kLength}})
        in.PutBuffer(new SDKMsgTagLongC(tag, value), 0);
      in.PutBuffer(new SDKMsgTagRatC(282, 300, 1), 0);
      // A page of 310 x 3508 = 1087480 bytes would go in 17 messages, 16 full ones and a last one
      // of 38904 bytes.
      for (size_t done = 0; done < page.size(); done += 65536) {
        auto* m = new SDKMsgDataC<65536>;
        const size_t n = std::min<size_t>(65536, page.size() - done);
        std::memcpy(m->GetData(), page.data() + done, n);
        // The last message is usually part full, so its length must be set to the bytes copied,
        // not the capacity.
        m->m_lLength = static_cast<int32_t>(n);
        in.PutBuffer(m, 0);
      }
      in.PutBuffer(new SDKMsgWindowDoneC, 0);
    }
    in.PutBuffer(new SDKMsgScanDoneC, 0);
    for (bool ended = false; !ended;) {
      SDKMsgC* m = out.GetBuffer(-1, nullptr, 0);
      if (m->GetType() == SDK_MSG_DATA) bytes += static_cast<uint64_t>(static_cast<SDKMsgDataBaseC*>(m)->m_lLength);
      // The type is read before the delete, since the message is gone afterwards. An error message
      // ends the loop too, as no scan-done message may follow it.
      ended = m->GetType() == SDK_MSG_SCAN_DONE || m->GetType() == SDK_MSG_ERROR;
      delete m;
    }
    manager.RemoveAll();
  }
  // Output is uncompressed, so the byte total must match the input exactly: 3 iterations need 60
  // times the page size. Only the count is compared, not the content.
  if (bytes != static_cast<uint64_t>(page.size()) * kPages * state.iterations())
    state.SkipWithError("the pages did not come back whole");
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(kPages) * static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(PagesThroughCompressionFilter)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Defined outside the unnamed namespace so that it has external linkage and other translation
// units can link to it.
SDKDriverBaseC* CreateDriverObject() { return new BenchDriverC; }

BENCHMARK_MAIN();
