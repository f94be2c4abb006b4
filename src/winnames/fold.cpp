// Windows-style name folding through the C library's wide-character case
// mapping under the C.UTF-8 locale, kept to the pairs Windows' upcase table
// holds, ASCII kept cheap.
#include "winnames/fold.h"

#include <limits.h>
#include <locale.h>
#include <stdint.h>
#include <wchar.h>
#include <wctype.h>

#include "container/format.h"
#include "winnames/cp932.h"

namespace {

const char* const FOLD_LOCALE = "C.UTF-8";

// FoldLocale(): the UTF-8 locale, made once; 0 when the C library has none.
locale_t FoldLocale() {
  static locale_t locale = newlocale(LC_CTYPE_MASK, FOLD_LOCALE, (locale_t)0);
  return locale;
}

// IsAscii(text): whether every byte is below 0x80.
bool IsAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

// FoldAscii(text, cp932): ASCII letters upper-cased; in code page 932 text
// the second byte of a double-byte character, which may look like a letter,
// is left alone.
std::string FoldAscii(const std::string& text, bool cp932) {
  std::string out = text;
  for (size_t i = 0; i < out.size(); i++) {
    unsigned char c = (unsigned char)out[i];
    if (cp932 && IsLeadByte(c)) {
      i++;
      continue;
    }
    if (c >= 'a' && c <= 'z') out[i] = (char)(c - 'a' + 'A');
  }
  return out;
}

// WindowsUpper(c): the upper case Windows compares a file name's letter by.
// Its upcase table maps one UTF-16 unit to one unit, and only where the
// mapping goes both ways: U+017F, U+0131, U+00B5, U+03C2, U+01C5 and the
// other letters whose upper case has another lower case stay as they are,
// and nothing beyond the Basic Multilingual Plane folds.
wint_t WindowsUpper(wint_t c) {
  if (c >= 0x10000) return c;
  wint_t upper = towupper(c);
  return towlower(upper) == c ? upper : c;
}

// FoldWide(text, locale): each UTF-8 character through WindowsUpper; a byte
// that starts no character is copied and skipped.
std::string FoldWide(const std::string& text, locale_t locale) {
  locale_t previous = uselocale(locale);
  std::string out;
  mbstate_t in = mbstate_t();
  size_t at = 0;
  while (at < text.size()) {
    wchar_t wide = 0;
    size_t used = mbrtowc(&wide, text.data() + at, text.size() - at, &in);
    if (used == (size_t)-1 || used == (size_t)-2 || used == 0) {
      out += text[at];
      at++;
      in = mbstate_t();
      continue;
    }
    char bytes[MB_LEN_MAX];
    mbstate_t put = mbstate_t();
    size_t made = wcrtomb(bytes, (wchar_t)WindowsUpper((wint_t)wide), &put);
    if (made == (size_t)-1) {
      out.append(text, at, used);
    } else {
      out.append(bytes, made);
    }
    at += used;
  }
  uselocale(previous);
  return out;
}

}  // namespace

namespace host {

std::string FoldName(const std::string& utf8) {
  if (IsAscii(utf8)) return FoldAscii(utf8, false);
  locale_t locale = FoldLocale();
  if (locale == (locale_t)0) return FoldAscii(utf8, false);
  return FoldWide(utf8, locale);
}

std::string FoldCase(const std::string& cp932) {
  if (IsAscii(cp932)) return FoldAscii(cp932, true);
  // The POSIX body resolves host names by the same fold, so the maker's
  // plan and its one-engine check take the same names for one file.
  std::string utf8;
  if (!Encode(UTF8_CHARSET, CP932_CHARSET, cp932, &utf8)) return FoldAscii(cp932, true);
  return FoldName(utf8);
}

}  // namespace host
