// Timing our code against its peer in the same run: each iteration runs both
// sides once, in turn (the order alternates), and the benchmark reports the
// median time of each side and the median of the ratios peer / ours taken
// iteration by iteration (above 1: ours is faster), which holds up when the
// machine's speed drifts during the run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace benchpair {

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <class Ours, class Peer>
void run(benchmark::State& state, Ours&& ours, Peer&& peer) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> oursTimes, peerTimes, ratios;
  bool oursFirst = true;
  for (auto _ : state) {
    double tOurs = 0, tPeer = 0;
    for (int side = 0; side < 2; ++side) {
      const bool isOurs = (side == 0) == oursFirst;
      const auto start = Clock::now();
      if (isOurs) ours();
      else peer();
      const double t = std::chrono::duration<double>(Clock::now() - start).count();
      (isOurs ? tOurs : tPeer) = t;
    }
    oursFirst = !oursFirst;
    oursTimes.push_back(tOurs);
    peerTimes.push_back(tPeer);
    ratios.push_back(tPeer / tOurs);
    state.SetIterationTime(tOurs);
  }
  state.counters["ours_ms"] = median(oursTimes) * 1e3;
  state.counters["peer_ms"] = median(peerTimes) * 1e3;
  state.counters["ratio"] = median(ratios);
}

}  // namespace benchpair
