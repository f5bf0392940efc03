// Lookups of the keyword dictionary: by name for every keyword (narrow and
// wide), by name for texts that are no keyword, and by number. The narrow
// lookups by name are paired (paired.h) with an ordered std::map over the
// same keywords, interleaved in one run; both sides must answer each
// keyword's number as the dictionary lists it by number, and -1 (not found)
// for the texts that are no keyword.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "keydict/keydict.h"
#include "paired.h"
#include "win32/utf.h"

namespace {

// Copies of every keyword, so the lookups never see the module's own pointers.
const std::vector<std::string>& keywords() {
  static const std::vector<std::string> all = [] {
    std::vector<std::string> v;
    for (UINT i = 0; LPCSTR k = DictionaryGetValue(i); ++i)
      if (*k) v.emplace_back(k);
    return v;
  }();
  return all;
}

const std::vector<std::u16string>& wideKeywords() {
  static const std::vector<std::u16string> all = [] {
    std::vector<std::u16string> v;
    for (const std::string& k : keywords()) v.push_back(win32::toUtf16(k));
    return v;
  }();
  return all;
}

// The number under which the dictionary first lists `name`, or -1.
int firstListed(const std::string& name) {
  for (UINT i = 0; LPCSTR k = DictionaryGetValue(i); ++i)
    if (name == k) return static_cast<int>(i);
  return -1;
}

// Lookups by name, ours and the map's: every keyword, or (nearMisses) every
// keyword with its last character changed, near misses all over the table.
// The answers due are the numbers the dictionary lists the names under (by
// number, a search of the whole list). A round looks every name up
// kPasses times on each side, long enough for the CPU clock.
void PairedLookups(benchmark::State& state, bool nearMisses) {
  constexpr int kPasses = 100;
  std::vector<std::string> names = keywords();
  if (nearMisses)
    for (std::string& n : names) n.back() = n.back() == 'q' ? 'Q' : 'q';
  std::vector<int> due;
  for (const std::string& n : names) due.push_back(firstListed(n));
  std::map<std::string, int> map;
  for (const std::string& k : keywords()) map.emplace(k, firstListed(k));
  std::vector<int> ours(names.size()), theirs(names.size());
  benchpair::run(
      state,
      [&] {
        for (int pass = 0; pass < kPasses; ++pass) {
          for (size_t i = 0; i < names.size(); ++i) ours[i] = DictionaryGetKey(names[i].c_str());
          benchmark::ClobberMemory();
        }
      },
      [&] {
        for (int pass = 0; pass < kPasses; ++pass) {
          for (size_t i = 0; i < names.size(); ++i) {
            // The argument is copied before the search, as a lookup of a C string into such a map does.
            auto it = map.find(std::string(names[i].c_str()));
            theirs[i] = it == map.end() ? -1 : it->second;
          }
          benchmark::ClobberMemory();
        }
      },
      [&] { return ours == due && theirs == due; });
  state.SetItemsProcessed(state.iterations() * kPasses * static_cast<int64_t>(names.size()));
}

void BM_GetKey_AllKeywords(benchmark::State& state) { PairedLookups(state, false); }
BENCHMARK(BM_GetKey_AllKeywords)->UseManualTime();

void BM_GetKey_NoKeyword(benchmark::State& state) { PairedLookups(state, true); }
BENCHMARK(BM_GetKey_NoKeyword)->UseManualTime();

void BM_GetKeyW_AllKeywords(benchmark::State& state) {
  const auto& names = wideKeywords();
  for (auto _ : state) {
    for (const std::u16string& name : names) benchmark::DoNotOptimize(DictionaryGetKeyW(name.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_GetKeyW_AllKeywords);

void BM_GetValue_AllIndexes(benchmark::State& state) {
  const UINT count = static_cast<UINT>(DictionaryGetSize()) + 1;
  for (auto _ : state) {
    for (UINT i = 0; i < count; ++i) benchmark::DoNotOptimize(DictionaryGetValue(i));
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_GetValue_AllIndexes);

}  // namespace

BENCHMARK_MAIN();
