/*
 * Holds one shared store, guarded by a single lock, through which test modules leave events and
 * received bytes for the tests and read the settings the tests made.
 */
#include "testlog.h"

#include <map>
#include <mutex>

namespace qt {
namespace {
std::recursive_mutex g_lock;
std::vector<Event> g_events;
std::map<std::string, std::string> g_data;
std::map<std::string, int> g_settings;
}  // namespace

void log(const Event& event) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_events.push_back(event);
}

std::vector<Event>& events() { return g_events; }

std::vector<uint32_t> codes(const std::string& module) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  std::vector<uint32_t> out;
  for (const auto& e : g_events)
    if (e.module == module) out.push_back(e.message);
  return out;
}

// An unknown name creates an empty string. The reference survives the adding of other modules,
// since map entries do not move, but not clear().
std::string& data(const std::string& module) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  return g_data[module];
}

// A stored 0 is returned as 0; otherwise applies only when the key is absent.
int setting(const std::string& key, int otherwise) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  auto it = g_settings.find(key);
  return it == g_settings.end() ? otherwise : it->second;
}

void set(const std::string& key, int value) {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_settings[key] = value;
}

void clear() {
  std::lock_guard<std::recursive_mutex> guard(g_lock);
  g_events.clear();
  g_data.clear();
  g_settings.clear();
}

}  // namespace qt
