#include "json/string.h"

#include <string>

#include "hex.h"
#include "unicode.h"

namespace {

// The bits of a block from byte `offset` on; none from 64 on.
inline uint64_t bitsFrom(size_t offset) { return offset < 64 ? ~uint64_t{0} << offset : 0; }

// Whether the byte at `at`, in a string body, is escaped: an odd run of
// backslashes before it, which the window holds whole (see the refill of
// scanStringBody).
bool escapedAt(const TokenStream& stream, const char* at) {
  size_t backslashes = 0;
  for (const char* p = at; p > stream.begin() && p[-1] == '\\'; --p) ++backslashes;
  return backslashes % 2 == 1;
}

// The malformed escape at `at`, a backslash.
bool failEscape(const TokenStream& stream, const char* at, StringFault& fault) {
  if (at[1] == 'u') {
    fault = {at, "invalid \\u escape in string"};
  } else if (at + 1 >= stream.end()) {
    fault = {at + 1, "unexpected end of input in string"};
  } else {
    fault = {at, "invalid escape " + describeByte(at + 1) + " in string"};
  }
  return false;
}

bool failControl(const char* at, StringFault& fault) {
  fault = {at, "invalid control character " + describeByte(at) + " in string"};
  return false;
}

}  // namespace

std::string describeByte(const char* p) {
  unsigned char b = static_cast<unsigned char>(*p);
  if (b >= 0x20 && b < 0x7F) {
    std::string s = "'";
    s += static_cast<char>(b);
    s += '\'';
    return s;
  }
  std::string s = b < 0x80 ? "U+00" : "byte 0x";
  appendHex(s, b, 2, true);
  return s;
}

// The walk has just taken the opening quote `open`. The body goes by a
// block at a time, and only its marked bytes are looked at: for the text,
// the escaping backslashes, the bytes at or above 0x80 (each must start a
// valid character, or it stands for U+FFFD) and control bytes; to check
// only, the escaped byte of every escape but \" and \\ (whose escapes are
// always well-formed) and control bytes. The text is a view into the window
// when no byte needed a change and the window did not move; otherwise it is
// built in scratch. The walk ends past the closing quote.
bool scanStringBody(TokenStream& stream, const char* open, Keep keep, ByteBuffer& scratch, std::string_view* text,
                    bool* plain, StringFault& fault) {
  TokenIndex& index = stream.index();
  const char* end = stream.end();
  const bool decode = keep == Keep::Text;
  const char* from = open + 1;  // the first byte of the body not yet looked at
  const char* run = from;       // decoding: the first byte not yet in scratch
  bool copying = false;         // decoding: the text is in scratch up to run
  bool unmarked = true;         // no byte of the body was marked
  auto copyUpTo = [&](const char* to) {
    if (!copying) {
      scratch.clear();
      copying = true;
    }
    scratch.append(run, static_cast<size_t>(to - run));
    run = to;
  };
  // Back to the body's start, from the closing quote or the window's end.
  bool inBlock = index.seek(from, true);
  for (;;) {
    const char* cut = nullptr;  // where a byte the window's end may cut starts
    if (inBlock) {
      const char* block = index.block();
      const IndexSlot& slot = index.slot();
      // The first token left in the block is the closing quote.
      uint64_t closing = index.tokensLeft() & (0 - index.tokensLeft());
      uint64_t body = bitsFrom(static_cast<size_t>(from - block));
      if (closing) body &= closing - 1;
      uint64_t marks = (decode ? slot.marks : slot.special) & body;
      while (marks) {
        unmarked = false;
        const char* m = atLowestBit(block, marks);
        unsigned char c = static_cast<unsigned char>(*m);
        size_t left = static_cast<size_t>(end - m);
        if (!decode) {
          // The escaped byte of an escape, or a control byte.
          if (c < 0x20) return escapedAt(stream, m) ? failEscape(stream, m - 1, fault) : failControl(m, fault);
          if (left < 5 && !stream.finished()) {
            cut = m - 1;
            break;
          }
          if (!escapeLength(m - 1)) return failEscape(stream, m - 1, fault);
          from = m + 1;
        } else if (c == '\\') {
          // The longest escape is a surrogate pair.
          if (left < 12 && !stream.finished()) {
            cut = m;
            break;
          }
          size_t length = escapeLength(m);
          if (!length) return failEscape(stream, m, fault);
          copyUpTo(m);
          if (char escaped = shortEscape(m[1])) {
            from = m + 2;
            // \", \\ and \/ stand for the byte after the backslash: it
            // starts the next run.
            if (escaped == m[1]) {
              run = m + 1;
            } else {
              scratch.push(escaped);
              run = from;
            }
          } else {
            appendUtf8(scratch, unicodeEscape(m, length));
            from = run = m + length;
          }
        } else if (c >= 0x80) {
          // The whole run of characters above ASCII, as far as it goes: the
          // byte after it is ASCII (the closing quote at the latest) or the
          // padding at the window's end.
          const char* at = m;
          do {
            size_t room = static_cast<size_t>(end - at);
            if (room < 4 && !stream.finished()) {
              cut = at;
              break;
            }
            size_t length = 0;
            if (decodeUtf8(std::string_view(at, room), length) == kInvalidUtf8) {
              copyUpTo(at);
              appendUtf8(scratch, kReplacementChar);
              run = at + 1;
            }
            at += length;
          } while (static_cast<unsigned char>(*at) >= 0x80);
          if (cut) break;
          from = at;
        } else {
          // A control byte; an escaped one failed at its backslash.
          return failControl(m, fault);
        }
        marks &= bitsFrom(static_cast<size_t>(from - block));
      }
      if (!cut) {
        if (closing) {
          const char* close = atLowestBit(block, closing);
          index.take();
          if (decode) {
            if (copying) {
              copyUpTo(close);
              *text = scratch.view();
            } else {
              *text = std::string_view(open + 1, static_cast<size_t>(close - open - 1));
            }
            *plain = unmarked;
          }
          return true;
        }
        if (from < block + 64) from = block + 64;
        inBlock = index.nextBlock();
        if (inBlock) continue;
      }
    }
    if (!cut) {
      // The window ends inside the string. An escaping backslash at its end
      // stays, so that its escape is read whole.
      if (stream.finished()) {
        fault = {end, "unexpected end of input in string"};
        return false;
      }
      cut = index.escapedAtEnd() ? end - 1 : end;
    }
    if (decode) copyUpTo(cut);
    stream.refill(cut, true);
    end = stream.end();
    from = run = cut;
    inBlock = index.nextBlock();
  }
}
