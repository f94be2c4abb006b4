// Windows-style name folding through the C library's wide-character case
// mapping under the C.UTF-8 locale, and the case-insensitive resolution of
// host paths through the folders' kept listings (folder_listings.h).
#include "platform/posix/name_fold.h"

#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <wchar.h>
#include <wctype.h>

#include "platform/posix/folder_listings.h"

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

// FoldAscii(text): ASCII letters upper-cased, the common case kept cheap.
std::string FoldAscii(const std::string& text) {
  std::string out = text;
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
  }
  return out;
}

// FoldWide(text, locale): each UTF-8 character through towupper; a byte that
// starts no character is copied and skipped.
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
    size_t made = wcrtomb(bytes, (wchar_t)towupper((wint_t)wide), &put);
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

bool Exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

}  // namespace

using host_detail::FindInFolder;

namespace host {

std::string FoldName(const std::string& utf8) {
  if (IsAscii(utf8)) return FoldAscii(utf8);
  locale_t locale = FoldLocale();
  if (locale == (locale_t)0) return FoldAscii(utf8);
  return FoldWide(utf8, locale);
}

std::string ResolveCase(const std::string& hostPath) {
  if (hostPath.empty() || Exists(hostPath)) return hostPath;
  std::string resolved;
  size_t at = 0;
  if (hostPath[0] == '/') {
    resolved = "/";
    at = 1;
  }
  while (at <= hostPath.size()) {
    size_t slash = hostPath.find('/', at);
    if (slash == std::string::npos) slash = hostPath.size();
    std::string name = hostPath.substr(at, slash - at);
    std::string folder = resolved;
    bool root = folder.empty() || folder == "/";
    std::string candidate = root ? folder + name : folder + "/" + name;
    std::string found;
    if (!name.empty() && !Exists(candidate) &&
        FindInFolder(root && folder.empty() ? "" : folder, name, &found)) {
      candidate = root ? folder + found : folder + "/" + found;
    } else if (!name.empty() && !Exists(candidate)) {
      // Nothing of that name here: the rest cannot exist either.
      return candidate + hostPath.substr(slash);
    }
    resolved = candidate;
    at = slash + 1;
  }
  return resolved;
}

}  // namespace host
