#include "gofmt_align.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A key of `size` bytes as quoted: letter, repeated, inside its quotes.
std::string keyOfSize(size_t size, char letter) { return std::string(size - 2, letter); }

// Each case as gofmt 1.19 prints it: the spaces after each key's colon.
TEST(GofmtAlign, ColumnsAndTheirBreaks) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::vector<size_t> want;
  };
  const Case cases[] = {
      {"one entry keeps one space", {"a"}, {1}},
      {"small keys align", {"a", "bb", "ccc"}, {3, 2, 1}},
      {"two small keys align whatever their ratio", {"a", keyOfSize(40, 'b'), "c"}, {38, 1, 38}},
      // Keys of 20 and 50 bytes stand exactly at the ratio 2.5; gofmt's
      // geometric mean of 20 comes out just below 20, so the column breaks.
      {"20 then 50 bytes break", {keyOfSize(20, 'a'), keyOfSize(50, 'b')}, {1, 1}},
      {"24 then 60 bytes align", {keyOfSize(24, 'a'), keyOfSize(60, 'b')}, {37, 1}},
      {"100 then 40 bytes break", {keyOfSize(100, 'a'), keyOfSize(40, 'b')}, {1, 1}},
      {"400 then 160 bytes align", {keyOfSize(400, 'a'), keyOfSize(160, 'b')}, {1, 241}},
      // Where the C library's exp and log would decide the other way.
      {"48 then 120 bytes break", {keyOfSize(48, 'a'), keyOfSize(120, 'b')}, {1, 1}},
      {"95 then 38 bytes align", {keyOfSize(95, 'a'), keyOfSize(38, 'b')}, {1, 58}},
      // After a break the mean starts again from the key that broke.
      {"a break starts a new mean",
       {keyOfSize(20, 'a'), keyOfSize(50, 'b'), keyOfSize(60, 'c'), keyOfSize(24, 'd')},
       {1, 11, 1, 37}},
      {"the mean is geometric", {keyOfSize(16, 'a'), keyOfSize(25, 'b'), keyOfSize(50, 'c')}, {10, 1, 1}},
      // Sizes count bytes, the column counts characters.
      {"characters set the width", {"中文", "ab", "abc"}, {2, 2, 1}},
      {"escapes are as wide as written", {"\x01", "\u2028", "a"}, {3, 1, 6}},
      // 44 bytes then 10 break, where 16 and 10 characters would be two
      // small keys that align.
      {"a size counts bytes", {"中中中中中中中中中中中中中中", "bbbbbbbb"}, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<fieldPair> map;
    for (const std::string& key : c.keys) map.emplace_back(key, "v");
    std::vector<size_t> spaces = {7};  // appended to, not replaced
    appendGofmtSpaces(map, spaces);
    std::vector<size_t> want = {7};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(spaces, want);
  }
}

// A line longer than a million bytes (key, ": " and code as written) is no
// cell: it keeps one space and breaks the column on both sides.
TEST(GofmtAlign, LinesPastTheLimitStandApart) {
  for (size_t pairSize : {1000000, 1000001}) {
    SCOPED_TRACE(pairSize);
    std::string code(pairSize - 4 - 2 - 2, 'v');  // "bb", ": ", the code's quotes
    std::vector<fieldPair> map = {{"a", "v"}, {"bb", code}, {"ccc", "v"}};
    std::vector<size_t> spaces;
    appendGofmtSpaces(map, spaces);
    std::vector<size_t> want = pairSize == 1000000 ? std::vector<size_t>{3, 2, 1} : std::vector<size_t>{1, 1, 1};
    EXPECT_EQ(spaces, want);
  }
}

}  // namespace
