// The names of the tasks in an XML-stream trace ("<xid name=...>" groups),
// in the order they were sent.
#pragma once

#include <string>
#include <vector>

inline std::vector<std::string> Tasks(const std::string& trace) {
  std::vector<std::string> names;
  const std::string mark = "<xid name=\"";
  for (size_t at = trace.find(mark); at != std::string::npos; at = trace.find(mark, at + 1)) {
    const size_t start = at + mark.size();
    names.push_back(trace.substr(start, trace.find('"', start) - start));
  }
  return names;
}
