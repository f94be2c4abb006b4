// Glob matching by backtracking over the pattern; paths are short, so the
// simple recursion on '*' is enough. Pattern and path are folded as Windows
// compares names and then matched character by character, so that '?' and
// a set take one character of a Japanese name, not one of its bytes.
#include "scan/exclude.h"

#include "winnames/fold.h"

namespace mkupdate {
namespace {

typedef std::u32string Text;
const size_t NPOS = Text::npos;

// Bytes that are no UTF-8 stand for themselves in a range no character uses.
const char32_t RAW_BYTE_BASE = 0xDC00;

// SequenceLength(lead): the length of the UTF-8 sequence that lead opens, or
// 0 when lead cannot open one.
size_t SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Decode(utf8): the characters of utf8; a byte that starts no complete
// sequence becomes RAW_BYTE_BASE + byte.
Text Decode(const std::string& utf8) {
  Text out;
  size_t i = 0;
  while (i < utf8.size()) {
    unsigned char lead = (unsigned char)utf8[i];
    size_t length = SequenceLength(lead);
    bool complete = length != 0 && i + length <= utf8.size();
    for (size_t k = 1; complete && k < length; k++)
      complete = ((unsigned char)utf8[i + k] & 0xC0) == 0x80;
    if (!complete) {
      out.push_back(RAW_BYTE_BASE + lead);
      i++;
      continue;
    }
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; k++) c = (c << 6) | ((unsigned char)utf8[i + k] & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

// MatchSet(pattern, p, c, matched): the set starting at pattern[p] ('[')
// against c; the index after the set, or NPOS when the set is not closed
// (then '[' is an ordinary character).
size_t MatchSet(const Text& pattern, size_t p, char32_t c, bool* matched) {
  size_t i = p + 1;
  bool negate = i < pattern.size() && (pattern[i] == U'!' || pattern[i] == U'^');
  if (negate) i++;
  bool in = false;
  bool first = true;
  while (i < pattern.size() && (first || pattern[i] != U']')) {
    first = false;
    char32_t low = pattern[i];
    if (low == U'\\' && i + 1 < pattern.size()) low = pattern[++i];
    char32_t high = low;
    if (i + 2 < pattern.size() && pattern[i + 1] == U'-' && pattern[i + 2] != U']') {
      high = pattern[i + 2];
      i += 2;
    }
    if (c >= low && c <= high) in = true;
    i++;
  }
  if (i >= pattern.size()) return NPOS;
  *matched = (in != negate) && c != U'/';
  return i + 1;
}

// MatchFrom(pattern, p, text, t): whether pattern[p..] matches text[t..].
bool MatchFrom(const Text& pattern, size_t p, const Text& text, size_t t) {
  while (p < pattern.size()) {
    char32_t c = pattern[p];
    if (c == U'*') {
      bool crossing = p + 1 < pattern.size() && pattern[p + 1] == U'*';
      size_t rest = p + (crossing ? 2 : 1);
      // "**/" also matches no folder at all.
      if (crossing && rest < pattern.size() && pattern[rest] == U'/' &&
          MatchFrom(pattern, rest + 1, text, t)) {
        return true;
      }
      for (size_t k = t;; k++) {
        if (MatchFrom(pattern, rest, text, k)) return true;
        if (k >= text.size() || (!crossing && text[k] == U'/')) return false;
      }
    }
    if (t >= text.size()) return false;
    if (c == U'?') {
      if (text[t] == U'/') return false;
    } else if (c == U'[') {
      bool matched = false;
      size_t next = MatchSet(pattern, p, text[t], &matched);
      if (next != NPOS) {
        if (!matched) return false;
        p = next;
        t++;
        continue;
      }
      if (text[t] != U'[') return false;
    } else {
      if (c == U'\\' && p + 1 < pattern.size()) c = pattern[++p];
      if (c != text[t]) return false;
    }
    p++;
    t++;
  }
  return t == text.size();
}

}  // namespace

bool MatchesGlob(const std::string& pattern, const std::string& text) {
  return MatchFrom(Decode(host::FoldName(pattern)), 0, Decode(host::FoldName(text)), 0);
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
