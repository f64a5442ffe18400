#include "json/reader.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "json/block_classifier.h"
#include "input.h"
#include "json/string.h"
#include "pipe_input.h"

namespace {

// Validates doc whole with skipValue, as for a member nothing uses.
std::string skipError(std::string_view doc) {
  StringArena arena;
  JsonReader reader(doc, &arena);
  if (reader.skipValue() && reader.expectEnd()) return "";
  return errorText(reader.error());
}

// Decodes doc, which must be one string value.
std::string decodeString(std::string_view doc) {
  StringArena arena;
  JsonReader reader(doc, &arena);
  std::string_view value;
  EXPECT_EQ(reader.peek(), JsonKind::String);
  if (!reader.readString(&value) || !reader.expectEnd()) return "error: " + errorText(reader.error());
  return std::string(value);
}

// The pieces joined by append (g++ 12 warns falsely on chains of operator+).
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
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
  // Line feeds counted in runs longer than the 64-byte step of the count.
  std::string lines;
  for (int i = 0; i < 150; ++i) lines += i % 3 ? "\n" : " \t\n";
  EXPECT_EQ(skipError(join({"[", lines, "  1 2]"})), "invalid character '2' after array element (line 151, column 5)");
}

TEST(JsonReader, SkippedObjectsAndArraysOfStringsFaultWhereTheyStop) {
  // Objects and arrays of strings, compact, with anything else in between.
  EXPECT_EQ(skipError(R"([{"a":"b","c":1,"d":{"e":"\"\\"},"f":"g"},{"a" :"b" ,"c":[]}])"), "");
  EXPECT_EQ(skipError(R"([["a","b" ,"c",1,["d"],"e"],["\u00e9"]])"), "");
  struct Case {
    std::string_view doc;
    std::string_view error;
  } cases[] = {
      {"{\"a\":\"b\",\"c\":\"d\x01\"}", "invalid control character U+0001 in string (line 1, column 16)"},
      {R"({"a":"b",})", "invalid character '}' looking for beginning of object key (line 1, column 10)"},
      {R"({"a":"b"])", "invalid character ']' after object member (line 1, column 9)"},
      {R"({"a":"b","c":"d")", "unexpected end of input (line 1, column 17)"},
      {R"({"a":"b","c":})", "invalid character '}' looking for beginning of value (line 1, column 14)"},
      {R"([{"a":"b"},{"a":"b" x}])", "invalid character 'x' after object member (line 1, column 21)"},
      {R"({"a":"b","c""d"})", "invalid character '\"' after object key (line 1, column 13)"},
      {R"(["a","b",])", "invalid character ']' looking for beginning of value (line 1, column 10)"},
      {R"(["a","b"})", "invalid character '}' after array element (line 1, column 9)"},
      {"[\"a\",\"\x01\"]", "invalid control character U+0001 in string (line 1, column 7)"},
      {R"(["a","b")", "unexpected end of input (line 1, column 9)"},
  };
  for (const Case& c : cases) EXPECT_EQ(skipError(c.doc), c.error) << c.doc;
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

TEST(JsonReader, EscapesDecodeStraightIntoTheArena) {
  // Every kind of escape at every offset around the 64-byte blocks, with
  // runs of all lengths between them; faults after decoded escapes keep
  // their message and column.
  const std::string ascii = R"(\"a\\\/\u00e9\u4E2D\ud83d\ude00\ud800\u0041\udc00\tb)";
  const std::string asciiWant = "\"a\\/\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xEF\xBF\xBD" "A\xEF\xBF\xBD\tb";
  // With bytes at or above 0x80: valid, invalid and cut characters between
  // the escapes, and a string too long to be decoded in the window at once.
  const std::string high = join({"\xE4\xB8\xAD", ascii, "\xFF\xC3\xA9\xE4\xB8\\n\xF0\x9F\x98\x80"});
  const std::string highWant = join({"\xE4\xB8\xAD", asciiWant, "\xEF\xBF\xBD\xC3\xA9\xEF\xBF\xBD\xEF\xBF\xBD\n\xF0\x9F\x98\x80"});
  std::string longHigh, longHighWant;
  for (int i = 0; i < 80; ++i) {
    longHigh += high;
    longHighWant += highWant;
  }
  for (const auto& [escapes, decoded] : {std::pair{ascii, asciiWant}, std::pair{high, highWant},
                                         std::pair{longHigh, longHighWant}}) {
    for (size_t at = 0; at < 140; ++at) {
      std::string pad(at, 'x'), tail(at % 37, 'y');
      EXPECT_EQ(decodeString(join({"\"", pad, escapes, tail, "\""})), join({pad, decoded, tail})) << at;
      std::string column = std::to_string(at + 2 + escapes.size());
      EXPECT_EQ(decodeString(join({"\"", pad, escapes, "\x01\""})),
                join({"error: invalid control character U+0001 in string (line 1, column ", column, ")"}))
          << at;
      EXPECT_EQ(decodeString(join({"\"", pad, escapes, R"(\u12x4")"})),
                join({"error: invalid \\u escape in string (line 1, column ", column, ")"}))
          << at;
      EXPECT_EQ(decodeString(join({"\"", pad, escapes, R"(\q")"})),
                join({"error: invalid escape 'q' in string (line 1, column ", column, ")"}))
          << at;
    }
  }
  // Strings decoded one after another each keep their own bytes.
  StringArena arena;
  std::string doc = "[";
  std::vector<std::string> want;
  for (size_t n = 0; n < 300; ++n) {
    std::string pad(n % 70, static_cast<char>('a' + n % 26));
    bool high = n % 2;
    doc += join({n ? "," : "", "\"", pad, high ? "\xE4\xB8\xAD\\n\xFF" : R"(\n\u0041)", pad, "\""});
    want.push_back(join({pad, high ? "\xE4\xB8\xAD\n\xEF\xBF\xBD" : "\nA", pad}));
  }
  doc += "]";
  JsonReader reader(doc, &arena);
  std::vector<std::string_view> got;
  ASSERT_EQ(reader.peek(), JsonKind::Array);
  ASSERT_TRUE(reader.beginArray());
  while (reader.nextElement()) {
    std::string_view value;
    ASSERT_TRUE(reader.readString(&value));
    got.push_back(value);
  }
  ASSERT_TRUE(reader.expectEnd());
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << i;
}

TEST(JsonReader, PeekChecksTheTokenBeforeItsKind) {
  struct Case {
    std::string_view doc;
    std::string_view want;  // "" when peek reports a kind
  } cases[] = {
      {"tx", "invalid character 'x' in literal true (line 1, column 2)"},
      {"nux", "invalid character 'x' in literal null (line 1, column 3)"},
      {"fals}", "invalid character '}' in literal false (line 1, column 5)"},
      {"nul", "unexpected end of input (line 1, column 4)"},
      {"-", "unexpected end of input (line 1, column 2)"},
      {"-}", "invalid character '}' in numeric literal (line 1, column 2)"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal (line 1, column 3)"},
      {"\n  01", ""},  // the number 0: what follows is not the token's fault
      {"true", ""},
      {"-12.5E+3", ""},
  };
  for (const Case& c : cases) {
    StringArena arena;
    JsonReader reader(c.doc, &arena);
    JsonKind kind = reader.peek();
    EXPECT_EQ(errorText(reader.error()), c.want) << c.doc;
    EXPECT_EQ(kind == JsonKind::None, !c.want.empty()) << c.doc;
    // skipValue after a failed peek keeps the first fault.
    EXPECT_EQ(reader.skipValue(), c.want.empty()) << c.doc;
    EXPECT_EQ(errorText(reader.error()), c.want) << c.doc;
  }
}

TEST(JsonReader, BinderSeesTheTokenFaultFirst) {
  struct Case {
    std::string_view doc;
    std::string_view want;
  } cases[] = {
      {R"({"Dir": tx})", "invalid character 'x' in literal true (line 1, column 10)"},
      {R"({"Dir": -})", "invalid character '}' in numeric literal (line 1, column 10)"},
      {R"({"Dir": nux})", "invalid character 'x' in literal null (line 1, column 11)"},
      {R"({"Api": {"Service": fals})", "invalid character '}' in literal false (line 1, column 25)"},
      {R"({"Dir": 1})", "cannot use number as string at Dir (line 1, column 9)"},
  };
  for (const Case& c : cases) {
    auto decoded = decodeInput(c.doc);
    ASSERT_TRUE(std::holds_alternative<Error>(decoded)) << c.doc;
    EXPECT_EQ(errorText(std::get<Error>(decoded)), c.want) << c.doc;
  }
}

// Decodes doc, one string value, through the given kernel.
std::string decodeStringWith(const Classifier& kernel, std::string_view doc) {
  selectClassifier(kernel);
  std::string out = decodeString(doc);
  selectClassifier(bestClassifier());
  return out;
}

TEST(JsonReader, StringsAcrossClassifierBlocks) {
  // Escapes, backslash runs, control bytes and multi-byte characters at
  // every offset around the 64-byte blocks of the classifier, kept and
  // skipped, through every kernel.
  // Two-byte escapes with a block between them, as in a struct tag.
  const std::string apart = join({R"(\/)", std::string(130, 'x'), R"(\b)"});
  const std::string apartWant = join({"/", std::string(130, 'x'), "\b"});
  struct Case {
    std::string_view body;
    std::string_view want;  // decoded, or the start of the message
  } cases[] = {
      {R"(\\\")", R"(\")"},
      {apart, apartWant},
      {R"(\\\\)", R"(\\)"},
      {R"(\u00e9\\)", "\xC3\xA9\\"},
      {R"(\ud83d\ude00)", "\xF0\x9F\x98\x80"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\x01", "error: invalid control character U+0001 in string"},
      {R"(\q)", "error: invalid escape 'q' in string"},
      {R"(\u12")", "error: invalid \\u escape in string"},
  };
  for (const Classifier& kernel : allClassifiers()) {
    for (const Case& c : cases) {
      for (size_t at = 0; at < 140; ++at) {
        std::string pad(at, 'x');
        std::string doc = join({"\"", pad, c.body, "y\""});
        std::string got = decodeStringWith(kernel, doc);
        if (c.want.starts_with("error: ")) {
          ASSERT_EQ(got.rfind(c.want, 0), 0u) << kernel.name << " " << at << " " << c.body << ": " << got;
          selectClassifier(kernel);
          EXPECT_EQ(skipError(doc), got.substr(7)) << kernel.name << " " << at << " " << c.body;
          selectClassifier(bestClassifier());
        } else {
          ASSERT_EQ(got, join({pad, c.want, "y"})) << kernel.name << " " << at << " " << c.body;
          selectClassifier(kernel);
          EXPECT_EQ(skipError(doc), "") << kernel.name << " " << at << " " << c.body;
          selectClassifier(bestClassifier());
        }
      }
    }
  }
}

// Every key, string and fault of doc as the reader reports them, the strings
// kept and everything else skipped: what two readings must agree on.
std::string trace(JsonReader& reader) {
  std::string out;
  std::string open;  // 'o' or 'a' per container open
  for (;;) {
    JsonKind kind = reader.peek();
    bool ok = true;
    if (kind == JsonKind::String) {
      std::string_view value;
      ok = reader.readString(&value);
      if (ok) out.append("s:").append(value).append("\n");
      // A string said to be ASCII is; the converse is only a hint.
      if (ok && reader.lastStringAscii()) {
        for (char c : value) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << value;
      }
    } else if (kind == JsonKind::Object) {
      ok = reader.beginObject();
      open += 'o';
    } else if (kind == JsonKind::Array) {
      ok = reader.beginArray();
      open += 'a';
    } else {
      ok = reader.skipValue();
      out += "v\n";
    }
    // Close what ends here; stop at the next member.
    while (ok && !open.empty()) {
      std::string_view key;
      bool next = open.back() == 'o' ? reader.nextKey(key) : reader.nextElement();
      if (reader.failed()) break;
      if (next) {
        if (open.back() == 'o') out.append("k:").append(key).append("\n");
        break;
      }
      open.pop_back();
      out += "end\n";
    }
    if (reader.failed() || open.empty()) break;
  }
  if (!reader.failed()) reader.expectEnd();
  if (reader.failed()) out += "error: " + errorText(reader.error());
  return out;
}

// What read gives of doc streamed from a file through a window of the given size.
template <typename Read>
std::string readStreamed(std::string_view doc, size_t window, Read read) {
  FILE* file = std::tmpfile();
  std::fwrite(doc.data(), 1, doc.size(), file);
  std::fflush(file);
  lseek(fileno(file), 0, SEEK_SET);
  StringArena arena;
  JsonReader reader(fileno(file), &arena, window);
  std::string out = read(reader);
  std::fclose(file);
  return out;
}

std::string traceStreamed(std::string_view doc, size_t window) { return readStreamed(doc, window, trace); }

// The same from a pipe, written in pieces of 7 bytes with pauses, so the
// reading thread's reads (of the window's size at most) end inside tokens.
std::string tracePiped(std::string_view doc, size_t window) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  std::thread writer([&] {
    for (size_t at = 0; at < doc.size(); at += 7) {
      if (write(fds[1], doc.data() + at, std::min<size_t>(7, doc.size() - at)) < 0) break;
      if (at % 4096 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    close(fds[1]);
  });
  StringArena arena;
  std::string out;
  {
    JsonReader reader(fds[0], &arena, window);
    out = trace(reader);
    reader.drain();
  }
  writer.join();
  close(fds[0]);
  return out;
}

TEST(JsonReader, StringsOnTheIndexTakeOnlyTheirOwnMarks) {
  // The first string of a document builds the index; those after it are
  // found on it, ending in their own block or a later one. Each takes only
  // the escapes and bytes at or above 0x80 inside its own quotes, kept or
  // skipped.
  for (size_t at = 0; at < 140; ++at) {
    std::string pad(at, 'x');
    std::string escapes = join({R"([")", pad, R"(\n", "\t", "a\/b"])"});
    std::string high = join({R"(["", ")", pad, "\xFF\"]"});
    StringArena arena;
    JsonReader escapesReader(escapes, &arena);
    EXPECT_EQ(trace(escapesReader), join({"s:", pad, "\n\ns:\t\ns:a/b\nend\n"})) << at;
    JsonReader highReader(high, &arena);
    EXPECT_EQ(trace(highReader), join({"s:\ns:", pad, "\xEF\xBF\xBD\nend\n"})) << at;
    EXPECT_EQ(skipError(escapes), "") << at;
    EXPECT_EQ(skipError(high), "") << at;
  }
}

TEST(JsonReader, StreamingAgreesAcrossWindowsAndKernels) {
  std::string longEscaped;
  for (int i = 0; i < 3000; ++i) longEscaped += i % 7 ? "ab\\\"" : "\u4e2d\\\\";
  const std::string docs[] = {
      R"({"a": ["x\"y", "\\", 1, -2.5e3, true, null, {"b": {}}, []], "c\u00e9": "d"})",
      // White space, and a string, over many of the index's batches.
      join({"[", std::string(70000, ' '), "\n1, \"", std::string(70000, 'z'), "\", \"e\"]"}),
      join({"{\"k\": \"", longEscaped, "\", \"s\": [\"", longEscaped, "\"]}"}),
      "{\"a\": [1, 2\n  3]}",
      join({"[", std::string(130, '\n'), " \t", std::string(70, '\n'), "1, 2\n 3]"}),
      join({"{\"a\": \"", std::string(100, 'q'), "\x01\"}"}),
      "{\"a\": tx}",
      join({"[\"\xE4\xB8\xAD\xE4\", \"", std::string(61, 'r'), "\\\"\"]"}),
  };
  for (const std::string& doc : docs) {
    StringArena arena;
    JsonReader whole(doc, &arena);
    std::string want = trace(whole);
    for (const Classifier& kernel : allClassifiers()) {
      selectClassifier(kernel);
      for (size_t window : {1, 2, 3, 63, 64, 65, 4096}) {
        std::string got = traceStreamed(doc, window);
        size_t differ = std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
        ASSERT_EQ(got, want) << kernel.name << " window " << window << ": " << doc.substr(0, 80) << "\n  differ at "
                             << differ << ": " << got.substr(differ, 80) << "\n  want: " << want.substr(differ, 80);
      }
      for (size_t window : {3, 64, 4096, 1 << 17}) {
        ASSERT_EQ(tracePiped(doc, window), want) << kernel.name << " piped, window " << window << ": "
                                                 << doc.substr(0, 80);
      }
    }
    selectClassifier(bestClassifier());
  }
}

// doc validated whole with skipValue, streamed: the message, or "" when it
// is valid.
std::string skipStreamed(std::string_view doc, size_t window) {
  return readStreamed(doc, window, [](JsonReader& reader) {
    return reader.skipValue() && reader.expectEnd() ? std::string() : errorText(reader.error());
  });
}

TEST(JsonReader, StringsCutByEveryRefill) {
  // Every escape, character and fault of a string falls across a refill
  // for some window size: kept and skipped, each window must read as the
  // document held whole does. The pieces lie apart, further than the
  // longest escape, so that each meets the window's end on its own.
  std::string body;
  for (std::string_view piece : {R"(\u00e9)", R"(\ud83d\ude00)", R"(\ud800)", R"(\")", R"(\\\\\")", R"(\n)", R"(\/)",
                                 "\xE4\xB8\xAD", "\xFF", "\xC3\xA9", "\xF0\x9F\x98\x80", R"(\\)"}) {
    body += piece;
    body += std::string(13, 'x');
  }
  const std::string docs[] = {
      join({"[\"", body, "\", \"", body, body, "\", \"\xE4\xB8\"]"}),
      join({"{\"", body, "\": \"", body, "\"}"}),
      join({"[\"", body, R"(\q")"}),
      join({"[\"", body, R"(\u12x4")"}),
      join({"[\"", body, "\x01\"]"}),
      join({"[\"", body, "\\\x02\"]"}),
      join({"[\"", body, "\\"}),
      join({"[\"", body}),
  };
  for (const std::string& doc : docs) {
    StringArena arena;
    JsonReader whole(doc, &arena);
    std::string want = trace(whole);
    std::string wantSkip = skipError(doc);
    for (size_t window = 1; window <= doc.size() + 1; ++window) {
      ASSERT_EQ(traceStreamed(doc, window), want) << "window " << window << ": " << doc;
      ASSERT_EQ(skipStreamed(doc, window), wantSkip) << "window " << window << ": " << doc;
    }
  }
}

// The first route's Handler, Method, Path and "perm" property, or the error.
std::string firstRoute(const std::variant<PluginInput, Error>& decoded) {
  if (auto* err = std::get_if<Error>(&decoded)) return "error: " + errorText(*err);
  const PluginInput& input = std::get<PluginInput>(decoded);
  if (!input.Api || input.Api->Service.Groups.empty() || input.Api->Service.Groups[0].Routes.empty()) return "no route";
  const Route& route = input.Api->Service.Groups[0].Routes[0];
  std::string perm = route.AtDoc.Properties ? std::string(route.AtDoc.Properties->get("perm")) : "-";
  return join({route.Handler, " ", route.Method, " ", route.Path, " ", perm});
}

// Decodes doc streamed from a file through a window of the given size.
std::variant<PluginInput, Error> decodeStreamed(std::string_view doc, size_t window) {
  static const int file = memfd_create("json_reader_test", 0);
  EXPECT_EQ(ftruncate(file, 0), 0);
  EXPECT_EQ(pwrite(file, doc.data(), doc.size(), 0), static_cast<ssize_t>(doc.size()));
  lseek(file, 0, SEEK_SET);
  return readInputFrom(file, window);
}

// A route whose kept fields follow a value under an unknown key, after
// `lead` bytes of white space: the walk steps over a number byte by byte
// and seeks on after it, or over a long string.
std::string routeAfter(size_t lead, std::string_view unknown) {
  return join({std::string(lead, ' '),
               R"({"Api":{"Service":{"Groups":[{"Routes":[{"AtDoc":{"Properties":{"perm":"api:b:read"}},"Z":)", unknown,
               R"(,"Handler":"H2","Method":"get","Path":"/b",")", std::string(22, 'Q'), R"(":1}]}]}}})"});
}

constexpr std::string_view kRouteWant = "H2 get /b api:b:read";

TEST(JsonReader, KeysAfterALongNumberAreFound) {
  // Number lengths across several blocks at every leading offset: for each
  // offset, one length once took the next key from a slot never filled.
  for (const Classifier& kernel : allClassifiers()) {
    selectClassifier(kernel);
    for (size_t lead = 0; lead < 64; ++lead) {
      for (size_t digits = 330; digits <= 480; ++digits) {
        std::string doc = routeAfter(lead, std::string(digits, '1'));
        ASSERT_EQ(firstRoute(decodeInput(doc)), kRouteWant) << kernel.name << " lead " << lead << " digits " << digits;
      }
    }
  }
  for (const Classifier& kernel : allClassifiers()) {
    selectClassifier(kernel);
    for (size_t lead = 0; lead < 64; ++lead) {
      for (size_t digits = 330; digits <= 480; ++digits) {
        std::string doc = routeAfter(lead, std::string(digits, '1'));
        for (size_t window : {97, 1024}) {
          ASSERT_EQ(firstRoute(decodeStreamed(doc, window)), kRouteWant)
              << kernel.name << " window " << window << " lead " << lead << " digits " << digits;
        }
      }
    }
    // The reported document, also from a pipe and a byte at a time.
    std::string reported = routeAfter(0, std::string(421, '1'));
    EXPECT_EQ(firstRoute(decodeStreamed(reported, 1)), kRouteWant) << kernel.name;
    EXPECT_EQ(firstRoute(readInputFromPipe(reported, reported.size(), kJsonWindow)), kRouteWant) << kernel.name;
    EXPECT_EQ(firstRoute(readInputFromPipe(reported, reported.size(), 1)), kRouteWant) << kernel.name;
  }
  selectClassifier(bestClassifier());
}

TEST(JsonReader, KeysAfterAStringLongerThanTheIndexKeepsAreFound) {
  // Skipped and kept strings around the blocks the index keeps (two
  // batches), and around 64 KiB, with a byte at their start that needs a
  // look: reading them goes back into a body begun in a block still kept,
  // or in one indexed again.
  constexpr size_t kKeptBytes = 64 * TokenIndex::kKept;
  for (size_t around : {kKeptBytes, size_t{65536}}) {
    for (size_t length = around - 130; length <= around + 130; ++length) {
      for (size_t lead : {0, 1, 31, 63}) {
        for (std::string_view mark : {"", "\\n", "\xC3\xA9"}) {
          std::string body = join({mark, std::string(length, 'x')});
          std::string skipped = routeAfter(lead, join({"\"", body, "\""}));
          std::string kept = join({R"({"Dir":")", body, R"(",)", routeAfter(lead, "1").substr(lead + 1)});
          ASSERT_EQ(firstRoute(decodeInput(skipped)), kRouteWant) << "length " << length << " lead " << lead;
          ASSERT_EQ(firstRoute(decodeInput(kept)), kRouteWant) << "length " << length << " lead " << lead;
          ASSERT_EQ(firstRoute(decodeStreamed(kept, 4096)), kRouteWant) << "length " << length << " lead " << lead;
        }
      }
    }
  }
  // The first length that lost keys, from a pipe.
  std::string skipped = routeAfter(31, join({"\"", std::string(65731, 'x'), "\""}));
  EXPECT_EQ(firstRoute(readInputFromPipe(skipped, skipped.size(), kJsonWindow)), kRouteWant);
  EXPECT_EQ(firstRoute(readInputFromPipe(skipped, skipped.size(), 61)), kRouteWant);
}

TEST(JsonReader, ANumberUnderAReadKeyIsReportedAtItsStart) {
  // Checked as it streams by, longer than the window: the message still
  // names the line and column where it starts, or of its first wrong byte.
  const std::string digits(5000, '7');
  struct Case {
    std::string doc;
    std::string_view want;
  } cases[] = {
      {join({"{\n \"Dir\":\n   ", digits, "}"}), "cannot use number as string at Dir (line 3, column 4)"},
      {join({"{\"Api\": {\"Service\": {\"Name\": -", digits, ".5e+", digits, "}}}"}),
       "cannot use number as string at Api.Service.Name (line 1, column 30)"},
      {join({"\n\n", digits}), "cannot use number as the top-level value, which must be an object (line 3, column 1)"},
      {join({"{\"Dir\":\n", digits, ".x}"}), "invalid character 'x' after decimal point in numeric literal (line 2, column 5002)"},
      {join({"{\"Dir\": ", digits, "e}"}), "invalid character '}' in exponent of numeric literal (line 1, column 5010)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(firstRoute(decodeInput(c.doc)), join({"error: ", c.want})) << c.want;
    for (size_t window : {1, 7, 4096}) {
      EXPECT_EQ(firstRoute(decodeStreamed(c.doc, window)), join({"error: ", c.want})) << "window " << window;
    }
  }
}

}  // namespace
