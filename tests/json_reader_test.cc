#include "json_reader.h"

#include <gtest/gtest.h>

#include <string>


namespace {

// Validates doc whole with skipValue, as for a member nothing uses.
std::string skipError(std::string_view doc) {
  StringArena arena;
  JsonReader reader(doc, &arena);
  if (reader.skipValue() && reader.finish()) return "";
  return errorText(reader.error());
}

// Decodes doc, which must be one string value.
std::string decodeString(std::string_view doc) {
  StringArena arena;
  JsonReader reader(doc, &arena);
  std::string_view value;
  EXPECT_EQ(reader.peek(), JsonKind::String);
  if (!reader.readString(&value) || !reader.finish()) return "error: " + errorText(reader.error());
  return std::string(value);
}

TEST(JsonReader, SkipValidatesSyntax) {
  struct Case {
    std::string_view doc;
    bool ok;
  } cases[] = {
      {R"({"a": [1, -2.5e+10, 0, 1E400, 1234567890123456789012345678901234567890], "b": {}})", true},
      {R"([true, false, null, "x", {"k": [[]]}])", true},
      {" \t\r\n[ ] \n", true},
      {"[1 2]", false},
      {"[1,]", false},
      {"{\"a\" 1}", false},
      {"{\"a\": 1,}", false},
      {"{,}", false},
      {"[01]", false},
      {"[1.]", false},
      {"[.5]", false},
      {"[1e]", false},
      {"[-]", false},
      {"[+1]", false},
      {"[tru]", false},
      {"[nul]", false},
      {"[True]", false},
      {"\xEF\xBB\xBF{}", false},  // a byte-order mark is not white space
      {"{} {}", false},
      {"[1]x", false},
      {"\f[]", false},
      {"", false},
      {"   ", false},
      {"[", false},
      {"{\"a\":", false},
      {"\"abc", false},
      {"\"a\tb\"", false},  // raw control character
      {"\"\\x\"", false},
      {"\"\\u12G4\"", false},
      {"\"\\u12\"", false},
      {"\"\\'\"", false},
      {"\"\xFF\xFE\"", true},  // invalid UTF-8 is no syntax fault
      {std::string_view("[\"a\",\0]", 7), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(skipError(c.doc).empty(), c.ok) << c.doc << ": " << skipError(c.doc);
  }
}

TEST(JsonReader, ErrorsGiveLineAndColumn) {
  EXPECT_EQ(skipError("{\n  \"a\": [1 2]\n}"),
            "invalid character '2' after array element (line 2, column 11)");
  // Columns count bytes.
  EXPECT_EQ(skipError("[\"é\", x]"), "invalid character 'x' looking for beginning of value (line 1, column 8)");
  EXPECT_EQ(skipError(""), "unexpected end of input (line 1, column 1)");
  EXPECT_EQ(skipError("[\"a\x01\"]"), "invalid control character U+0001 in string (line 1, column 4)");
}

std::string nested(char open, char close, int levels) {
  std::string doc(static_cast<size_t>(levels), open);
  if (open == '{') {
    doc.clear();
    for (int i = 0; i < levels - 1; ++i) doc += "{\"a\":";
    doc += "{}";
    doc += std::string(static_cast<size_t>(levels - 1), close);
    return doc;
  }
  return doc + std::string(static_cast<size_t>(levels), close);
}

TEST(JsonReader, NestingIsBounded) {
  EXPECT_EQ(skipError(nested('[', ']', 10000)), "");
  EXPECT_EQ(skipError(nested('{', '}', 10000)), "");
  EXPECT_NE(skipError(nested('[', ']', 10001)).find("nesting deeper than 10000 levels"), std::string::npos);
  EXPECT_NE(skipError(nested('{', '}', 10001)).find("nesting deeper than 10000 levels"), std::string::npos);
  // Far deeper than any stack would allow for recursion.
  EXPECT_NE(skipError(std::string(1000000, '[')), "");
}

TEST(JsonReader, StringsAreDecoded) {
  struct Case {
    std::string_view doc;
    std::string_view want;
  } cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u4E2D")", "A\xC3\xA9\xE4\xB8\xAD"},
      {R"("\u0000")", std::string_view("\0", 1)},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00\ud800")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud800\u0041")", "\xEF\xBF\xBD" "A"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {"\"中文\"", "中文"},
      {"\"a\xFF" "b\"", "a\xEF\xBF\xBD" "b"},
      {"\"\xE4\xB8\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},               // truncated: one per byte
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\"\xF4\x90\x80\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
      {"\"\xF0\x9F\x98\x80\\n\xFF\"", "\xF0\x9F\x98\x80\n\xEF\xBF\xBD"},
      {"\"a\x7F\"", "a\x7F"},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeString(c.doc), c.want) << c.doc;
}

// The pieces joined by append (g++ 12 warns falsely on chains of operator+).
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

TEST(JsonReader, LongStringsCrossScanBlocks) {
  // Specials at every offset around the 16-byte blocks of the scanner.
  for (size_t at = 0; at < 40; ++at) {
    std::string body(at, 'x');
    EXPECT_EQ(decodeString(join({"\"", body, "\\n", body, "\""})), join({body, "\n", body}));
    EXPECT_EQ(decodeString(join({"\"", body, "\xC3\xA9", body, "\""})), join({body, "\xC3\xA9", body}));
    EXPECT_EQ(decodeString(join({"\"", body, "\xFF", body, "\""})), join({body, "\xEF\xBF\xBD", body}));
    EXPECT_NE(decodeString(join({"\"", body})).find("unexpected end of input"), std::string::npos);
  }
}

TEST(JsonReader, BlockScanAgreesWithScalarScan) {
  std::string sample;
  for (int i = 0; i < 4096; ++i) sample += static_cast<char>((i * 7919 + i / 13) % 256 | (i % 5 ? 0x20 : 0));
  std::string padded = sample + std::string(kJsonPadding, '\0');
  for (size_t at = 0; at < sample.size(); ++at) {
    for (bool nonAscii : {false, true}) {
      size_t scalar = findStringSpecialScalar(padded.data() + at, nonAscii);
      ASSERT_EQ(findStringSpecial(padded.data() + at, nonAscii), scalar) << at << " " << nonAscii;
    }
  }
}

}  // namespace
