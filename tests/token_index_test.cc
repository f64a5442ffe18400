#include "json/token_index.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "json/block_classifier.h"

namespace {

// A document in a buffer with the zero padding the index may read.
struct Window {
  std::vector<char> bytes;
  explicit Window(std::string_view doc) : bytes(doc.size() + 64, '\0') {
    std::memcpy(bytes.data(), doc.data(), doc.size());
  }
  const char* begin() const { return bytes.data(); }
  const char* end() const { return bytes.data() + bytes.size() - 64; }
};

// What the index should find, worked out byte by byte with none of its code.
struct Expected {
  std::vector<bool> token, special, escapes, high;
  std::vector<bool> walkable;  // outside strings and not a closing quote
  std::vector<bool> opening;   // an opening quote
};

Expected expectedOf(std::string_view doc) {
  Expected e;
  size_t n = doc.size();
  e.token.assign(n, false);
  e.special.assign(n, false);
  e.escapes.assign(n, false);
  e.high.assign(n, false);
  e.walkable.assign(n + 1, false);
  e.opening.assign(n, false);
  e.walkable[n] = true;
  bool inString = false, escaped = false;
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(doc[i]);
    if (!inString) {
      e.walkable[i] = true;
      if (c == '"') inString = e.opening[i] = true;
      e.token[i] = !(c == ' ' || c == '\t' || c == '\n' || c == '\r');
      continue;
    }
    if (!escaped && c == '"') {
      e.token[i] = true;
      inString = false;
      continue;
    }
    e.high[i] = c >= 0x80;
    e.special[i] = c < 0x20 || (escaped && c != '"' && c != '\\');
    e.escapes[i] = !escaped && c == '\\';
    escaped = !escaped && c == '\\';
  }
  return e;
}

size_t nextToken(const Expected& e, size_t from) {
  while (from < e.token.size() && !e.token[from]) ++from;
  return from;
}

// Looks up from walk as the reader would and checks the hit, the marks it
// gathered and those it hands out per block against the expectation.
// Returns where the walk goes next.
size_t lookUp(TokenIndex& index, const Window& w, const Expected& e, size_t walk) {
  size_t from = walk < e.opening.size() && e.opening[walk] ? walk + 1 : walk;
  TokenHit hit = index.next(w.begin() + walk, w.begin() + from);
  size_t want = nextToken(e, from);
  size_t size = e.token.size();
  size_t at = static_cast<size_t>(hit.at - w.begin());
  if (want - walk < 64 * (TokenIndex::kReachBlocks - 1) && want < size) {
    EXPECT_TRUE(hit.found) << "walk " << walk << " token " << want;
  }
  if (!hit.found) {
    EXPECT_LE(at, want) << "walk " << walk;
    // A string that does not close within reach is then stepped over byte by byte.
    if (e.opening[walk]) return want + 1;
    EXPECT_TRUE(at == size || at - walk >= 64 * (TokenIndex::kReachBlocks - 1)) << "walk " << walk << " stop " << at;
    return at > walk ? at : walk + 1;
  }
  EXPECT_EQ(at, want) << "walk " << walk;
  // The marks between from and the token, as gathered and per block.
  bool anySpecial = false, anyEscape = false, anyHigh = false;
  for (size_t i = from; i < at; ++i) {
    anySpecial |= e.special[i];
    anyEscape |= e.escapes[i];
    anyHigh |= e.high[i];
  }
  EXPECT_EQ(hit.special != 0, anySpecial) << "walk " << walk;
  EXPECT_EQ(hit.escapes != 0, anyEscape) << "walk " << walk;
  EXPECT_EQ(hit.high != 0, anyHigh) << "walk " << walk;
  const char* first = index.blockOf(w.begin() + from);
  for (const char* block = first; block <= hit.at; block += 64) {
    uint64_t want = 0, wantEscapes = 0;
    for (size_t i = 0; i < 64; ++i) {
      size_t byte = static_cast<size_t>(block - w.begin()) + i;
      if (byte < from || byte >= at) continue;
      if (e.special[byte]) want |= uint64_t{1} << i;
      if (e.escapes[byte]) wantEscapes |= uint64_t{1} << i;
    }
    EXPECT_EQ(index.specialIn(block, w.begin() + from, hit.at, false), want) << "walk " << walk;
    EXPECT_EQ(index.specialIn(block, w.begin() + from, hit.at, true), want | wantEscapes) << "walk " << walk;
    if (first == index.blockOf(hit.at)) {
      EXPECT_EQ(hit.special, want) << "walk " << walk;
      EXPECT_EQ(hit.escapes, wantEscapes) << "walk " << walk;
    }
  }
  return at + (e.opening[walk] ? 1 : 0);
}

// One step of a reader's walk from walk: a lookup, then on past the token
// there, or to the token the lookup found.
size_t step(TokenIndex& index, const Window& w, const Expected& e, size_t walk) {
  size_t next = lookUp(index, w, e, walk);
  return e.token[walk] && !e.opening[walk] ? walk + 1 : next;
}

TEST(TokenIndex, FindsTheTokenAtTheEdgesOfTheReach) {
  // A token on the last byte the first lookup may index, and one byte past
  // it, which a second lookup from where the first stopped finds.
  constexpr size_t kReach = 64 * TokenIndex::kReachBlocks;
  for (size_t spaces : {kReach - 65, kReach - 64, kReach - 1, kReach, kReach + 1, kReach + 63}) {
    std::string doc = std::string(spaces, ' ') + "1";
    Window w(doc);
    TokenIndex index(bestClassifier());
    index.restart(w.begin(), w.end());
    TokenHit first = index.next(w.begin(), w.begin());
    EXPECT_EQ(first.found, spaces < kReach) << spaces;
    if (!first.found) {
      EXPECT_EQ(first.at, w.begin() + kReach) << spaces;
      first = index.next(first.at, first.at);
    }
    EXPECT_TRUE(first.found) << spaces;
    EXPECT_EQ(first.at, w.begin() + spaces) << spaces;
  }
}

TEST(TokenIndex, KeysAfterTokensSteppedOverByteByByte) {
  // A number walked over without lookups ends anywhere in the blocks after
  // the index: the key after it is read from blocks filled for it.
  for (const Classifier& kernel : allClassifiers()) {
    for (size_t lead = 0; lead < 64; ++lead) {
      for (size_t digits = 400; digits < 520; ++digits) {
        std::string doc = std::string(lead, ' ') + "[\"k\"," + std::string(digits, '7') + ",\"a\\nb\", \"\xC3\xA9\"]";
        Window w(doc);
        Expected e = expectedOf(doc);
        TokenIndex index(kernel);
        index.restart(w.begin(), w.end());
        size_t walk = 0;
        while (doc[walk] != '7') walk = step(index, w, e, walk);
        // The digits and the comma after them, which the reader sees right
        // at its walk, go by without a lookup.
        walk += digits + 1;
        while (walk < doc.size()) walk = step(index, w, e, walk);
        ASSERT_FALSE(testing::Test::HasFailure()) << kernel.name << " lead " << lead << " digits " << digits;
      }
    }
  }
}

TEST(TokenIndex, RestartForgetsTheOldWindow) {
  // The same bytes of memory, indexed, then refilled with other content.
  Window w("[\"abcdef\",    1]");
  TokenIndex index(bestClassifier());
  index.restart(w.begin(), w.end());
  EXPECT_EQ(index.next(w.begin() + 1, w.begin() + 2).at, w.begin() + 8);
  std::memcpy(w.bytes.data(), "[\"a\",    1, 2 ]", 16);
  index.restart(w.begin(), w.end());
  Expected e = expectedOf(std::string_view(w.begin(), 16));
  for (size_t walk = 1; walk < 16;) walk = step(index, w, e, walk);
}

// A document of strings (escapes, control bytes, multi-byte characters and,
// when `far`, bodies beyond the reach), numbers of up to a few thousand
// digits, often followed by a key, and runs of white space.
std::string randomDocument(std::mt19937& rng, bool far) {
  auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  auto longRun = [&](size_t shortLength) { return far && pick(8) == 0 ? 60000 + pick(12000) : pick(shortLength); };
  std::string doc;
  while (doc.size() < 200000) {
    switch (pick(6)) {
      case 0: {
        size_t length = longRun(200);
        doc += '"';
        for (size_t i = 0; i < length; ++i) {
          switch (pick(40)) {
            case 0: doc += "\\\""; break;
            case 1: doc += "\\\\"; break;
            case 2: doc += "\\u00e9"; break;
            case 3: doc += '\x01'; break;
            case 4: doc += "\xE4\xB8\xAD"; break;
            default: doc += static_cast<char>('a' + pick(26));
          }
        }
        doc += '"';
        break;
      }
      case 1:
      case 2:
        doc += std::string(1 + (pick(3) == 0 ? pick(3000) : pick(2) == 0 ? pick(500) : pick(30)), '9');
        if (pick(4)) doc += ",\"k\":";
        break;
      case 3: doc += std::string(longRun(130), pick(2) ? ' ' : '\n'); break;
      default: doc += "{}[],:"[pick(6)];
    }
  }
  return doc;
}

TEST(TokenIndex, AgreesWithAByteWiseReadingOnAnyWalk) {
  // Walks as the reader's: numbers, and the byte right after them, stepped
  // over without a lookup; strings found on the index or, now and then,
  // stepped over byte by byte; jumps ahead to any place outside strings.
  std::mt19937 rng(20261220);
  for (const Classifier& kernel : allClassifiers()) {
    for (int round = 0; round < 32; ++round) {
      std::string doc = randomDocument(rng, round % 2 == 1);
      Window w(doc);
      Expected e = expectedOf(doc);
      TokenIndex index(kernel);
      index.restart(w.begin(), w.end());
      size_t walk = 0;
      while (walk < doc.size()) {
        if (doc[walk] == '9') {
          while (walk < doc.size() && doc[walk] == '9') ++walk;
          if (walk < doc.size() && doc[walk] == ',') ++walk;
        } else {
          switch (rng() % 12) {
            case 0:  // a string stepped over byte by byte
              walk = e.opening[walk] ? nextToken(e, walk + 1) + 1 : step(index, w, e, walk);
              break;
            case 1:  // a jump ahead to the next place outside strings
              walk += 1 + rng() % 5000;
              while (walk < doc.size() && !e.walkable[walk]) ++walk;
              break;
            default:
              walk = step(index, w, e, walk);
          }
        }
        ASSERT_FALSE(testing::Test::HasFailure()) << kernel.name << " round " << round;
      }
    }
  }
}

}  // namespace
