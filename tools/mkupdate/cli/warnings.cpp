// Warnings grouped by kind in the order each kind first appears.
#include "cli/warnings.h"

#include <stdio.h>

#include <map>

namespace mkupdate {

std::string LikeKey(const std::string& line) {
  size_t colon = line.find(": ");
  if (colon == std::string::npos) return line;
  size_t first = line.find(' ', colon + 2);
  if (first == std::string::npos) return line;
  size_t second = line.find(' ', first + 1);
  return line.substr(colon + 2, second == std::string::npos ? std::string::npos : second - colon - 2);
}

void PrintWarnings(const std::vector<std::string>& lines, const char* prefix, bool verbose) {
  std::vector<std::string> order;
  std::map<std::string, std::vector<const std::string*>> kinds;
  for (const std::string& line : lines) {
    std::string key = LikeKey(line);
    if (!kinds.count(key)) order.push_back(key);
    kinds[key].push_back(&line);
  }
  for (const std::string& key : order) {
    const std::vector<const std::string*>& like = kinds[key];
    size_t shown = verbose || like.size() <= WARNINGS_LISTED ? like.size() : WARNINGS_LISTED;
    for (size_t i = 0; i < shown; i++) fprintf(stderr, "%s%s\n", prefix, like[i]->c_str());
    if (shown < like.size()) {
      fprintf(stderr, "%s... and %zu more like these (%s ...; --verbose lists every one)\n",
              prefix, like.size() - shown, key.c_str());
    }
  }
}

}  // namespace mkupdate
