// Lookups of the keyword dictionary: by name for every keyword (narrow and
// wide), by name for texts that are no keyword, and by number; an ordered
// std::map over the same keywords is measured beside them for comparison.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "keydict/keydict.h"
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

void BM_GetKey_AllKeywords(benchmark::State& state) {
  const auto& names = keywords();
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(DictionaryGetKey(name.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_GetKey_AllKeywords);

void BM_GetKeyW_AllKeywords(benchmark::State& state) {
  const auto& names = wideKeywords();
  for (auto _ : state) {
    for (const std::u16string& name : names) benchmark::DoNotOptimize(DictionaryGetKeyW(name.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_GetKeyW_AllKeywords);

void BM_GetKey_NoKeyword(benchmark::State& state) {
  // Every keyword with its last character changed: near misses all over the table.
  std::vector<std::string> names = keywords();
  for (std::string& n : names) n.back() = n.back() == 'q' ? 'Q' : 'q';
  for (auto _ : state) {
    for (const std::string& name : names) benchmark::DoNotOptimize(DictionaryGetKey(name.c_str()));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_GetKey_NoKeyword);

void BM_GetValue_AllIndexes(benchmark::State& state) {
  const UINT count = static_cast<UINT>(DictionaryGetSize()) + 1;
  for (auto _ : state) {
    for (UINT i = 0; i < count; ++i) benchmark::DoNotOptimize(DictionaryGetValue(i));
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_GetValue_AllIndexes);

void BM_StdMap_AllKeywords(benchmark::State& state) {
  const auto& names = keywords();
  std::map<std::string, int> map;
  for (const std::string& name : names) map.emplace(name, DictionaryGetKey(name.c_str()));
  for (auto _ : state) {
    for (const std::string& name : names) {
      // The argument is copied before the search, as a lookup of a C string into such a map does.
      auto it = map.find(std::string(name.c_str()));
      benchmark::DoNotOptimize(it == map.end() ? -1 : it->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
BENCHMARK(BM_StdMap_AllKeywords);

}  // namespace

BENCHMARK_MAIN();
