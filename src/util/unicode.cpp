/*
 * Decodes, checks, measures, trims and lower-cases UTF-8 text, with next_code_point as the shared
 * decoder that every scanning function steps through. The decoder never rejects input: on a bad
 * sequence it yields kReplacement and moves past the bad bytes. Callers then choose what to do
 * with it. remove_white_space and trim_white_space keep the original bytes, while to_valid_utf8
 * re-encodes the replacement. Table lookups go through find_range, which needs each table sorted
 * by first and free of overlaps.
 */
#include "util/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace util::unicode {
namespace {

// An inclusive range [first, last] that lower-cases by adding delta, but only for every stride-th
// code point counted from first. stride must be at least 1 because to_lower divides by it.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::int32_t stride;
};
// A code point whose lower case is several code points; the first length entries of to are written
// in order.
struct LowerSpecial {
  char32_t from;
  char32_t to[3];
  int length;
};
// An inclusive code point range; is_numeric tests membership in a sorted array of these.
struct CodeRange {
  char32_t first;
  char32_t last;
};

#include "util/unicode_tables.inc"

// Takes the first entry that starts after c and steps back one. With ranges {10,20} and {30,40}, c
// = 25 lands on {30,40}, steps back to {10,20}, and fails 25 <= 20, so the result is nullptr.
template <class T, std::size_t N>
const T* find_range(const T (&table)[N], char32_t c) {
  auto it = std::upper_bound(std::begin(table), std::end(table), c,
                             [](char32_t v, const T& r) { return v < r.first; });
  if (it == std::begin(table)) return nullptr;
  --it;
  return c <= it->last ? &*it : nullptr;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Linear scan where the first match wins. to_lower checks this before the runs, so a special
// mapping takes precedence over a run.
const LowerSpecial* find_special(char32_t c) {
  for (const auto& sp : kLowerSpecials) {
    if (sp.from == c) return &sp;
  }
  return nullptr;
}

}  // namespace

// The lead byte sets the length, its payload bits and the smallest value that length may encode.
// C0, C1, F5 and above, and stray continuation bytes each give one single-byte replacement.
char32_t next_code_point(std::string_view s, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  std::size_t i = 1;
  for (; i < len; ++i) {
    if (pos + i >= s.size() || !is_continuation(static_cast<unsigned char>(s[pos + i]))) break;
    const char32_t next = (c << 6) | (static_cast<unsigned char>(s[pos + i]) & 0x3F);
    // Reject overlong forms, surrogates and values past U+10FFFF as early as possible.
    if (i == 1 && ((len == 3 && (next < 0x20 || (next >= 0x360 && next < 0x380))) ||
                   (len == 4 && (next < 0x10 || next > 0x10F)))) {
      // Worked bounds: E0 followed by 80–9F gives next < 0x20; ED followed by A0–BF gives
      // 0x360–0x37F; F0 followed by 80–8F gives < 0x10; F4 followed by 90 or above gives > 0x10F.
      break;
    }
    c = next;
  }
  if (i < len) {
    // Only the lead and the continuations accepted so far are consumed. ED A0 80 stops at i = 1
    // and consumes one byte; A0 and 80 then give one replacement each.
    pos += i;
    return kReplacement;
  }
  pos += len;
  return c < min ? kReplacement : c;
}

// 0xE9 takes the two-byte branch: 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t pos = 0; pos < s.size();) {
    // Eight ASCII bytes at a time: long texts are mostly ASCII.
    if (std::uint64_t word; pos + sizeof word <= s.size()) {
      // memcpy reads the word without alignment or aliasing limits. A word with any high bit set
      // falls through to the per-byte path, which advances at least one byte before the next word
      // test.
      std::memcpy(&word, s.data() + pos, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        pos += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    // A literal U+FFFD in the input also decodes to kReplacement. Comparing the consumed bytes
    // with the three bytes append_utf8 writes for kReplacement tells it apart from an error.
    if (next_code_point(s, pos) == kReplacement &&
        s.substr(start, pos - start) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

std::string_view utf8_prefix(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // The last sequence that starts before the cut: at most three continuation bytes back.
  std::size_t lead = max_bytes;
  while (lead > 0 && max_bytes - lead < 4 && (byte(lead - 1) & 0xC0) == 0x80) --lead;
  // lead reaching 0 means every byte before the cut is a continuation; four in a row cannot belong
  // to one sequence. Either way the plain byte cut is returned.
  if (lead == 0 || max_bytes - lead >= 4) return s.substr(0, max_bytes);  // not UTF-8 here
  --lead;
  const unsigned char b = byte(lead);
  // For 61 C3 A9 with max_bytes 2: lead is 1, C3 gives length 2, and 1 + 2 > 2, so the cut moves
  // back to 1.
  const std::size_t length = b < 0xC0 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  return s.substr(0, lead + length > max_bytes ? lead : max_bytes);
}

std::size_t utf16_length(std::string_view s) {
  std::size_t units = 0;
  for (const char ch : s) {
    const auto b = static_cast<unsigned char>(ch);
    // Each non-continuation byte starts one unit, and a four-byte lead adds a second unit for the
    // surrogate pair. 61 F0 90 80 80 counts 1 + 2 = 3.
    units += ((b & 0xC0) != 0x80) + (b >= 0xF0);
  }
  return units;
}

std::string to_valid_utf8(std::string_view s) {
  std::string out;
  // The output can outgrow this reservation, since one bad byte becomes a three-byte replacement.
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) append_utf8(out, next_code_point(s, pos));
  return out;
}

// Fourteen listed code points plus the eleven from 0x2000 to 0x200A make the 25.
bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool is_numeric(char32_t c) { return find_range(kNumericRanges, c) != nullptr; }

std::string_view trim_white_space(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    // An invalid sequence decodes to kReplacement, which is not white space, so it stops the
    // leading trim.
    if (!is_white_space(next_code_point(s, next))) break;
    begin = next;
  }
  // Backwards: step to the lead byte of the last code point and decode it from there.
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t lead = end - 1;
    while (lead > begin && end - lead < 4 && is_continuation(static_cast<unsigned char>(s[lead]))) --lead;
    std::size_t pos = lead;
    const char32_t c = next_code_point(s, pos);
    // pos != end means the bytes from lead do not decode to exactly one code point ending at end
    // (for example, a stray continuation), so trimming stops there.
    if (pos != end || !is_white_space(c)) break;
    end = lead;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) { return trim_white_space(s).empty(); }

std::string remove_white_space(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    // Copies the original bytes, so invalid sequences pass through without replacement.
    if (!is_white_space(next_code_point(s, pos))) out.append(s.substr(start, pos - start));
  }
  return out;
}

std::string to_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t pos = 0; pos < s.size();) {
    const std::size_t start = pos;
    const char32_t c = next_code_point(s, pos);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
      continue;
    }
    if (const auto* sp = find_special(c)) {
      for (int i = 0; i < sp->length; ++i) append_utf8(out, sp->to[i]);
      continue;
    }
    const auto* run = find_range(kLowerRuns, c);
    // A run with first 0x100, stride 2 and delta 1 maps 0x100 to 0x101 and 0x102 to 0x103, but
    // leaves 0x101 unchanged.
    if (run && (c - run->first) % static_cast<char32_t>(run->stride) == 0) {
      append_utf8(out, static_cast<char32_t>(static_cast<std::int32_t>(c) + run->delta));
    } else {
      out.append(s.substr(start, pos - start));  // unchanged, also invalid bytes
    }
  }
  return out;
}

// Works byte by byte. Bytes of multi-byte sequences are 0x80 or above and never fall in A–Z, so
// they pass through.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  }
  return out;
}

}  // namespace util::unicode
