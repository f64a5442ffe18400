#include "json/token_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/block_classifier.h"

namespace {

// Bytes in a buffer with the zero padding the index may read.
struct Window {
  std::vector<char> bytes;
  size_t size;
  explicit Window(std::string_view doc) : bytes(doc.size() + 64, '\0'), size(doc.size()) {
    std::memcpy(bytes.data(), doc.data(), doc.size());
  }
  const char* begin() const { return bytes.data(); }
  const char* end() const { return bytes.data() + size; }
};

// What the index should find, worked out byte by byte with none of its code.
struct Expected {
  std::vector<bool> token, special, escapes, high;
  std::vector<bool> inBody;   // in a string body (not its quotes)
  std::vector<bool> escaped;  // escaped by a backslash before it
  std::vector<bool> opening;  // an opening quote
  std::vector<bool> outside;  // outside strings, where a walk may seek to
  // Closing quotes of strings with a special byte, or any mark, in the body.
  std::vector<bool> specialClose, markedClose;
};

Expected expectedOf(std::string_view doc) {
  Expected e;
  size_t n = doc.size();
  for (auto* v : {&e.token, &e.special, &e.escapes, &e.high, &e.inBody, &e.escaped, &e.opening, &e.outside,
                  &e.specialClose, &e.markedClose}) {
    v->assign(n, false);
  }
  bool inString = false, escaped = false, anySpecial = false, anyMark = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(doc[i]);
    if (!inString) {
      e.outside[i] = true;
      if (c == '"') inString = e.opening[i] = true;
      anySpecial = anyMark = false;
      e.token[i] = !(c == ' ' || c == '\t' || c == '\n' || c == '\r');
      continue;
    }
    if (!escaped && c == '"') {
      e.token[i] = true;
      e.specialClose[i] = anySpecial;
      e.markedClose[i] = anyMark;
      inString = false;
      continue;
    }
    e.inBody[i] = true;
    e.escaped[i] = escaped;
    e.high[i] = c >= 0x80;
    e.special[i] = c < 0x20 || (escaped && c != '"' && c != '\\');
    e.escapes[i] = !escaped && c == '\\';
    escaped = !escaped && c == '\\';
    anySpecial = anySpecial || e.special[i];
    anyMark = anyMark || e.special[i] || e.escapes[i] || e.high[i];
  }
  return e;
}

size_t nextToken(const Expected& e, size_t from) {
  while (from < e.token.size() && !e.token[from]) ++from;
  return from;
}

// The marks of the block starting at byte `start` of the document, bit i
// for byte start + i, up to byte `limit`, as the index should hold them.
IndexSlot slotOf(const Expected& e, size_t start, size_t limit) {
  IndexSlot want;
  for (size_t i = 0; i < 64 && start + i < limit; ++i) {
    uint64_t bit = uint64_t{1} << i;
    if (e.special[start + i]) want.special |= bit;
    if (e.special[start + i] || e.escapes[start + i] || e.high[start + i]) want.marks |= bit;
    if (e.specialClose[start + i]) want.specialCloses |= bit;
    if (e.markedClose[start + i]) want.markedCloses |= bit;
    if (e.token[start + i]) want.tokens |= bit;
  }
  return want;
}

// Takes the token the walk stands at, as the reader does, unless the window
// has ended.
const char* take(TokenIndex& index, const Window& w) {
  const char* at = index.current();
  if (at != w.end()) index.take();
  return at;
}

// Takes every token until the window's end, checking each and
// the marks of the block it lies in. offset: where the window's first byte
// lies in the document. Returns where the walk stopped, a document offset.
size_t walkToEnd(TokenIndex& index, const Window& w, const Expected& e, size_t offset, size_t from) {
  for (;;) {
    const char* at = index.current();
    size_t want = nextToken(e, from);
    if (at == w.end()) {
      EXPECT_GE(want, offset + w.size) << "walk from " << from;
      return offset + w.size;
    }
    size_t got = offset + static_cast<size_t>(at - w.begin());
    EXPECT_EQ(got, want) << "walk from " << from;
    if (got != want) return e.token.size();
    IndexSlot slot = index.slot();
    IndexSlot wanted = slotOf(e, offset + static_cast<size_t>(index.block() - w.begin()), offset + w.size);
    EXPECT_EQ(slot.special, wanted.special) << "token " << got;
    EXPECT_EQ(slot.marks, wanted.marks) << "token " << got;
    EXPECT_EQ(slot.specialCloses, wanted.specialCloses) << "token " << got;
    EXPECT_EQ(slot.markedCloses, wanted.markedCloses) << "token " << got;
    if (e.token[got] && !e.outside[got]) {
      EXPECT_EQ(index.closesMarked(at, true), e.specialClose[got]) << "token " << got;
      EXPECT_EQ(index.closesMarked(at, false), e.markedClose[got]) << "token " << got;
    }
    EXPECT_EQ(slot.tokens, wanted.tokens) << "token " << got;
    index.take();
    from = got + 1;
  }
}

// Strings with escapes (a backslash run now and then), control bytes and
// multi-byte characters, numbers, runs of white space and structure. No
// backslash stands outside a string, where the reader stops at it.
std::string randomDocument(std::mt19937& rng, size_t size) {
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  std::string doc;
  while (doc.size() < size) {
    switch (pick(6)) {
      case 0: {
        size_t length = pick(8) == 0 ? pick(2000) : pick(90);
        doc += '"';
        for (size_t i = 0; i < length; ++i) {
          switch (pick(30)) {
            case 0: doc += "\\\""; break;
            case 1: doc += std::string(2 + 2 * pick(3), '\\'); break;  // even: it escapes nothing after it
            case 2: doc += "\\u00e9"; break;
            case 3: doc += "\\n"; break;
            case 4: doc += '\x01'; break;
            case 5: doc += "\xE4\xB8\xAD"; break;
            default: doc += static_cast<char>('a' + pick(26));
          }
        }
        doc += '"';
        break;
      }
      case 1: doc += std::string(1 + pick(pick(4) == 0 ? 3000 : 20), '9'); break;
      case 2: doc += std::string(pick(130), " \n\t"[pick(3)]); break;
      default: doc += "{}[],:"[pick(6)];
    }
  }
  return doc;
}

TEST(TokenIndex, GivesEveryTokenInOrderWithItsBlocksMarks) {
  std::mt19937 rng(20261221);
  for (const Classifier& kernel : allClassifiers()) {
    // One index restarted for each document, as the reader's is, so that
    // nothing of the last walk may leak into the next.
    TokenIndex index(kernel);
    for (int round = 0; round < 12; ++round) {
      std::string doc = randomDocument(rng, 20000 + 700 * static_cast<size_t>(round));
      Window w(doc);
      Expected e = expectedOf(doc);
      index.restart(w.begin(), w.end(), false);
      walkToEnd(index, w, e, 0, 0);
      EXPECT_TRUE(index.indexedToEnd());
      EXPECT_EQ(index.current(), w.end()) << "the end stays the end";
      ASSERT_FALSE(testing::Test::HasFailure()) << kernel.name << " round " << round;
    }
  }
}

TEST(TokenIndex, SeeksAheadWithinAndPastTheBatch) {
  // From any place outside strings, near or far past the batch indexed:
  // the first token at or after it, then on as before.
  std::mt19937 rng(7);
  for (const Classifier& kernel : allClassifiers()) {
    std::string doc = randomDocument(rng, 60000);
    Window w(doc);
    Expected e = expectedOf(doc);
    TokenIndex index(kernel);
    index.restart(w.begin(), w.end(), false);
    size_t walk = 0;
    while (walk < doc.size()) {
      size_t jump = rng() % 3 == 0 ? rng() % 5000 : rng() % 70;
      size_t to = walk + jump;
      while (to < doc.size() && !e.outside[to]) ++to;
      if (to >= doc.size()) break;
      index.seek(w.begin() + to, false);
      const char* at = take(index, w);
      size_t want = nextToken(e, to);
      ASSERT_EQ(static_cast<size_t>(at - w.begin()), want) << kernel.name << " seek " << to;
      walk = want + 1;
      // A string: on to its closing quote, then back into its body (as a
      // reading of the body does), which gives the closing quote again.
      if (e.opening[want]) {
        walk = nextToken(e, want + 1) + 1;
        ASSERT_EQ(static_cast<size_t>(index.current() - w.begin()), walk - 1) << kernel.name;
        index.seek(w.begin() + want + 1, true);
        const char* close = take(index, w);
        ASSERT_EQ(static_cast<size_t>(close - w.begin()), walk - 1) << kernel.name << " back into " << want;
        if (walk - 1 < doc.size()) {
          EXPECT_EQ(index.closesMarked(close, false), e.markedClose[walk - 1]) << want;
        }
      }
    }
  }
}

TEST(TokenIndex, RestartsInsideAStringBody) {
  // At any byte of a body that is not escaped, the next token is the
  // string's closing quote, and everything after it as from the start.
  std::mt19937 rng(3);
  std::string doc = randomDocument(rng, 30000);
  Window w(doc);
  Expected e = expectedOf(doc);
  for (const Classifier& kernel : allClassifiers()) {
    for (size_t at = 0; at < doc.size(); at += 1 + rng() % 97) {
      if (!e.inBody[at] || e.escaped[at]) continue;
      TokenIndex index(kernel);
      index.restart(w.begin() + at, w.end(), true);
      // The string's marks before `at` are not seen.
      Expected from = e;
      size_t close = nextToken(e, at);
      bool anySpecial = false, anyMark = false;
      for (size_t i = at; i < close; ++i) {
        anySpecial = anySpecial || e.special[i];
        anyMark = anyMark || e.special[i] || e.escapes[i] || e.high[i];
      }
      if (close < doc.size()) {
        from.specialClose[close] = anySpecial;
        from.markedClose[close] = anyMark;
      }
      walkToEnd(index, w, from, 0, at);
      ASSERT_FALSE(testing::Test::HasFailure()) << kernel.name << " at " << at;
    }
  }
}

TEST(TokenIndex, ResumesAfterARefillAtAnyByte) {
  // The document cut at every byte into two windows, the second read into
  // the same memory after the first was indexed to its end: the walk goes
  // on as over one input, also right after a string's escaping backslash
  // or inside a multi-byte character.
  const std::string doc = R"(["ab\"c\\", "\\\"", "\u00e9\n", {"k": 12}, "中文\\"])";
  Expected e = expectedOf(doc);
  for (const Classifier& kernel : allClassifiers()) {
    for (size_t cut = 1; cut < doc.size(); ++cut) {
      Window first(std::string_view(doc).substr(0, cut));
      TokenIndex index(kernel);
      index.restart(first.begin(), first.end(), false);
      walkToEnd(index, first, e, 0, 0);
      ASSERT_TRUE(index.indexedToEnd());
      EXPECT_EQ(index.escapedAtEnd(), cut < doc.size() && e.escaped[cut]) << cut;
      Window second(std::string_view(doc).substr(cut));
      index.resume(second.begin(), second.end());
      walkToEnd(index, second, e, cut, cut);
      ASSERT_FALSE(testing::Test::HasFailure()) << kernel.name << " cut " << cut;
    }
  }
}

}  // namespace
