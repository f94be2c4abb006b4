// One iconv loop for every conversion: strict, or keeping what does not
// convert, or replacing it.
#include "winnames/cp932.h"

#include <errno.h>
#include <iconv.h>

namespace {

// What Convert does with input that does not convert.
enum Unconvertible {
  FAIL,           // the conversion fails
  KEEP_BYTE,      // the byte is copied as it is
  REPLACE_CHAR,   // a well-formed UTF-8 character becomes the replacement,
                  // any other byte is kept
};

// Utf8SequenceLength(bytes, left): the length of the well-formed UTF-8
// sequence at bytes, or 0 when it is not one.
size_t Utf8SequenceLength(const unsigned char* bytes, size_t left) {
  size_t length = bytes[0] < 0x80   ? 1
                  : bytes[0] < 0xC2 ? 0
                  : bytes[0] < 0xE0 ? 2
                  : bytes[0] < 0xF0 ? 3
                  : bytes[0] < 0xF5 ? 4
                                    : 0;
  if (length == 0 || length > left) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((bytes[i] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Convert(text, from, to, mode, out): text re-encoded into *out; false when
// there is no converter, or in FAIL mode when some input does not convert.
bool Convert(const std::string& text, const char* from, const char* to, Unconvertible mode,
             std::string* out) {
  out->clear();
  iconv_t cd = iconv_open(to, from);
  if (cd == (iconv_t)-1) return false;
  bool ok = true;
  char buffer[256];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  while (ok && inLeft > 0) {
    char* outPos = buffer;
    size_t outLeft = sizeof buffer;
    size_t rc = iconv(cd, &in, &inLeft, &outPos, &outLeft);
    out->append(buffer, outPos - buffer);
    if (rc != (size_t)-1 || errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end.
    if (mode == FAIL) {
      ok = false;
      continue;
    }
    size_t skip = mode == REPLACE_CHAR ? Utf8SequenceLength((unsigned char*)in, inLeft) : 0;
    if (skip > 0) {
      *out += '?';
    } else {
      *out += *in;
      skip = 1;
    }
    in += skip;
    inLeft -= skip;
  }
  // Flush any shift state: CP932 and UTF-8 have none, other charsets may.
  char* outPos = buffer;
  size_t outLeft = sizeof buffer;
  if (ok && iconv(cd, nullptr, nullptr, &outPos, &outLeft) == (size_t)-1) ok = false;
  if (ok) out->append(buffer, outPos - buffer);
  iconv_close(cd);
  return ok;
}

}  // namespace

namespace host {

bool Encode(const char* to, const char* from, const std::string& in, std::string* out) {
  return Convert(in, from, to, FAIL, out);
}

std::string Cp932ToUtf8(const std::string& bytes) {
  std::string out;
  // No converter: the bytes pass unchanged.
  return Convert(bytes, CP932_CHARSET, UTF8_CHARSET, KEEP_BYTE, &out) ? out : bytes;
}

std::string Utf8ToCp932(const std::string& text) {
  std::string out;
  return Convert(text, UTF8_CHARSET, CP932_CHARSET, REPLACE_CHAR, &out) ? out : text;
}

}  // namespace host
