// Timing our code against its peer in the same run: each round runs both
// sides once, in turn (the order alternates), and the benchmark reports the
// median time of each side and the median of the ratios peer / ours taken
// round by round (above 1: ours is faster), with the smallest and the
// largest of them; the median holds up when the machine's speed drifts
// during the run. With a check (a callable answering whether both sides'
// outputs are equal), the check runs after the rounds and a difference
// fails the benchmark: no ratio is reported for outputs that differ.
// Times are the process's CPU time (all its threads), not the wall clock:
// on a shared machine the wall clock also counts the time the other
// processes took the cores, which swamps the ratios.
// scripts/bench reads the counters ours_ms, peer_ms, ratio, ratio_min and
// ratio_max.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <time.h>

#include <vector>

namespace benchpair {

inline double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class Ours, class Peer, class Check>
void run(benchmark::State& state, Ours&& ours, Peer&& peer, Check&& check) {
  std::vector<double> oursTimes, peerTimes, ratios;
  bool oursFirst = true;
  for (auto _ : state) {
    double tOurs = 0, tPeer = 0;
    for (int side = 0; side < 2; ++side) {
      const bool isOurs = (side == 0) == oursFirst;
      const double start = cpuSeconds();
      if (isOurs) ours();
      else peer();
      const double t = cpuSeconds() - start;
      (isOurs ? tOurs : tPeer) = t;
    }
    oursFirst = !oursFirst;
    oursTimes.push_back(tOurs);
    peerTimes.push_back(tPeer);
    ratios.push_back(tPeer / tOurs);
    state.SetIterationTime(tOurs);
  }
  if (!check()) {
    state.SkipWithError("the two sides' outputs differ");
    return;
  }
  state.counters["ours_ms"] = median(oursTimes) * 1e3;
  state.counters["peer_ms"] = median(peerTimes) * 1e3;
  state.counters["ratio"] = median(ratios);
  if (!ratios.empty()) {
    state.counters["ratio_min"] = *std::min_element(ratios.begin(), ratios.end());
    state.counters["ratio_max"] = *std::max_element(ratios.begin(), ratios.end());
  }
}

// The form for benchmarks that check the outputs themselves after the
// rounds (and fail with SkipWithError, which drops the counters).
template <class Ours, class Peer>
void run(benchmark::State& state, Ours&& ours, Peer&& peer) {
  run(state, ours, peer, [] { return true; });
}

}  // namespace benchpair
