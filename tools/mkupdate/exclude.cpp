// Glob matching by backtracking over the pattern; paths are short, so the
// simple recursion on '*' is enough.
#include "exclude.h"

namespace mkupdate {
namespace {

// Lower(c): c with an ASCII capital made small.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// MatchSet(pattern, p, c, matched): the set starting at pattern[p] ('[')
// against c; the index after the set, or npos when the set is not closed
// (then '[' is an ordinary character).
size_t MatchSet(const std::string& pattern, size_t p, char c, bool* matched) {
  size_t i = p + 1;
  bool negate = i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^');
  if (negate) i++;
  bool in = false;
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != ']')) {
    first = false;
    char low = pattern[i];
    if (low == '\\' && i + 1 < pattern.size()) low = pattern[++i];
    char high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
      high = pattern[i + 2];
      i += 2;
    }
    char lc = Lower(c);
    if ((c >= low && c <= high) || (lc >= Lower(low) && lc <= Lower(high))) in = true;
    i++;
  }
  if (i >= pattern.size()) return std::string::npos;
  *matched = (in != negate) && c != '/';
  return i + 1;
}

// MatchFrom(pattern, p, text, t): whether pattern[p..] matches text[t..].
bool MatchFrom(const std::string& pattern, size_t p, const std::string& text, size_t t) {
  while (p < pattern.size()) {
    char c = pattern[p];
    if (c == '*') {
      bool crossing = p + 1 < pattern.size() && pattern[p + 1] == '*';
      size_t rest = p + (crossing ? 2 : 1);
      // "**/" also matches no folder at all.
      if (crossing && rest < pattern.size() && pattern[rest] == '/' &&
          MatchFrom(pattern, rest + 1, text, t)) {
        return true;
      }
      for (size_t k = t;; k++) {
        if (MatchFrom(pattern, rest, text, k)) return true;
        if (k >= text.size() || (!crossing && text[k] == '/')) return false;
      }
    }
    if (t >= text.size()) return false;
    if (c == '?') {
      if (text[t] == '/') return false;
    } else if (c == '[') {
      bool matched = false;
      size_t next = MatchSet(pattern, p, text[t], &matched);
      if (next != std::string::npos) {
        if (!matched) return false;
        p = next;
        t++;
        continue;
      }
      if (text[t] != '[') return false;
    } else {
      if (c == '\\' && p + 1 < pattern.size()) c = pattern[++p];
      if (Lower(c) != Lower(text[t])) return false;
    }
    p++;
    t++;
  }
  return t == text.size();
}

}  // namespace

bool MatchesGlob(const std::string& pattern, const std::string& text) {
  return MatchFrom(pattern, 0, text, 0);
}

bool IsExcluded(const std::vector<std::string>& patterns, const std::string& relPath,
                bool isFolder) {
  size_t slash = relPath.rfind('/');
  std::string name = slash == std::string::npos ? relPath : relPath.substr(slash + 1);
  for (std::string pattern : patterns) {
    if (!pattern.empty() && pattern.back() == '/') {
      if (!isFolder) continue;
      pattern.pop_back();
    }
    if (!pattern.empty() && pattern[0] == '/') pattern.erase(0, 1);
    if (pattern.empty()) continue;
    bool anchored = pattern.find('/') != std::string::npos;
    if (MatchesGlob(pattern, anchored ? relPath : name)) return true;
  }
  return false;
}

}  // namespace mkupdate
