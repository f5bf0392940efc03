// A decoder module held open in a chain across fuzz inputs: each input is
// one zone with the tags it chooses, its data in messages of the sizes it
// chooses.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "filterchain.h"

struct FuzzInput {
  int32_t width;
  std::vector<std::pair<uint16_t, int32_t>> tags;
  std::vector<std::string> messages;  // an empty one starts a new strip
};

// Cuts data into messages of `piece` bytes, where the byte pair 0xFF 0xFE
// starts a new message and adds one of 0 bytes.
inline std::vector<std::string> SplitMessages(const uint8_t* data, size_t size, size_t piece) {
  std::vector<std::string> messages;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0xFE) {
      if (!current.empty()) messages.push_back(current);
      messages.emplace_back();
      current.clear();
      ++i;
      continue;
    }
    current += static_cast<char>(data[i]);
    if (current.size() == piece) {
      messages.push_back(current);
      current.clear();
    }
  }
  if (!current.empty()) messages.push_back(current);
  return messages;
}

// The first 4 bytes: width (2 bytes), option bits, piece size; the rest is
// data in messages (SplitMessages).
inline FuzzInput ParseInput(const uint8_t* data, size_t size) {
  FuzzInput in;
  if (size < 4) return in;
  in.width = 1 + ((data[0] << 8 | data[1]) % 5000);
  const uint8_t options = data[2];
  in.messages = SplitMessages(data + 4, size - 4, 1 + data[3] % 96);
  in.tags.push_back({266, (options & 1) ? 2 : 1});
  in.tags.push_back({259, (options & 2) ? 2 : ((options & 4) ? 4 : 3)});
  in.tags.push_back({292, (options >> 3) & 1});
  in.tags.push_back({278, (options >> 4) & 7});
  return in;
}

// A zone of a decoder chain: the zone opened, the tags set, the data started
// with VYX_DRV_SDATA, the messages sent, the zone closed; the answers of the
// messages (data first) and last the zone end's.
inline std::vector<int32_t> SendZone(FilterChain& chain, Sink& sink, const std::vector<std::pair<uint16_t, int32_t>>& tags,
                                     const std::vector<std::string>& messages) {
  sink.data.clear();
  sink.pieces.clear();
  sink.tags.clear();
  sink.answers.clear();
  for (const auto& t : tags) sink.answers.push_back(t);
  if (chain.openZone() < 0) std::abort();
  for (const auto& t : tags) chain.setLong(t.first, t.second);
  chain.toZone(VYX_DRV_SDATA, 0, 0);
  std::vector<int32_t> answers;
  for (const std::string& m : messages) answers.push_back(chain.data(m.data(), m.size()));
  answers.push_back(chain.closeZone());
  return answers;
}

inline void RunZone(FilterChain& chain, Sink& sink, const FuzzInput& in) {
  sink.data.clear();
  sink.pieces.clear();
  sink.tags.clear();
  sink.answers = {{256, in.width}};
  for (const auto& t : in.tags)
    if (t.first == 292) sink.answers.push_back(t);
  if (chain.openZone() < 0) std::abort();
  chain.setLong(256, in.width);
  for (const auto& t : in.tags) chain.setLong(t.first, t.second);
  chain.startData();
  for (const std::string& m : in.messages) chain.data(m.data(), m.size());
  chain.closeZone();
  // Every list that came out is whole: positions within the width, ending
  // with W and -1.
  const auto* e = reinterpret_cast<const int32_t*>(sink.data.data());
  const size_t n = sink.data.size() / 4;
  if (sink.data.size() % 4 != 0) std::abort();
  for (size_t i = 0; i < n;) {
    size_t j = i + 1;
    int32_t previous = 0;
    while (j < n && e[j] != -1) {
      if (e[j] < previous || e[j] > in.width) std::abort();
      previous = e[j++];
    }
    if (j == n || previous != in.width) std::abort();
    i = j + 1;
  }
}

inline void SetModuleFolder() { setenv("VYX_MODULE_DIR", VYX_FUZZ_MODULE_DIR, 0); }

// The sink that records for the whole run, and a chain of the modules named
// held open across inputs (it must load). Both are kept and never destroyed:
// the runtime's own globals may be gone when static destructors run.
inline Sink& HeldSink() {
  static Sink* sink = new Sink;
  static SinkScope* scope = new SinkScope(*sink);
  (void)scope;
  return *sink;
}
inline FilterChain& HeldChain(const char* modules) {
  static std::map<std::string, FilterChain*>* chains = new std::map<std::string, FilterChain*>;
  FilterChain*& chain = (*chains)[modules];
  if (!chain) chain = new FilterChain(modules);
  if (!chain->ok()) std::abort();
  return *chain;
}
