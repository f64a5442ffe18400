/*
 * Checks how permission codes, field tags and routes become the results and warnings of collect.
 * The string helpers are called directly on small tables of inputs and wanted values. The tests of
 * collect instead write a description as JSON text, pass it through decodeInput and hand the
 * decoded PluginInput to collect together with an OutBuffer. Warnings are then compared as one
 * exact text taken from pending, so a surplus, missing or misplaced line fails just as a wrong one
 * does. The two large tests build the expected outcome beside the document, route by route, and
 * compare the returned route, code and field lists as well.
 */
#include "collect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace {

// The generated name drops the text through the first colon and joins the other segments with
// hyphens, empty ones included: "api::a::" leaves ":a::", whose segments "", "a", "", "" give
// "-a--". Known verbs are translated as whole segments in lower case only, so "Read" and "reads"
// stay. A code without a colon is its own name.
TEST(Collect, GeneratedNamesAndDataCodes) {
  struct Case {
    std::string_view code;
    std::string_view name;
    // Empty when no data code is derived. Only the exact prefix "api:" is exchanged, so
    // "API:user:read" gives nothing, while a bare "api:" still gives "data:".
    std::string_view dataCode;
  } cases[] = {
      {"api:user:read", "user-读取", "data:user:read"},
      {"data:user:read", "user-读取", ""},
      {"api:order:export", "order-export", "data:order:export"},
      {"admin", "admin", ""},
      {"api:user:", "user-", "data:user:"},
      {"data:", "", ""},
      {"api:", "", "data:"},
      {"", "", ""},
      {"API:user:read", "user-读取", ""},
      {"admin:x", "x", ""},
      {":read", "读取", ""},
      {"api::a::", "-a--", "data::a::"},
      {"p:write:create:update:delete:list:detail", "写入-创建-更新-删除-列表-详情", ""},
      {"p:Read:READ:reads", "Read-READ-reads", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(generatePermName(c.code), c.name) << c.code;
    EXPECT_EQ(apiToDataCode(c.code), c.dataCode) << c.code;
  }
}

// The value runs from the first key:" to the next quote. For json it is cut at the comma before it
// is compared with "-", which is why "-," also ends up empty. The first match is final even if its
// value is empty: the later perm:"second" is not tried.
TEST(Collect, ExtractTagValue) {
  struct Case {
    std::string_view tag;
    std::string_view key;
    // An absent key, an unclosed value and a value that is really empty all read as the empty
    // string; callers cannot tell them apart.
    std::string_view want;
  } cases[] = {
      {"`json:\"phone\" perm:\"api:user:phone\"`", "perm", "api:user:phone"},
      {"`json:\"phone\" perm:\"api:user:phone\"`", "json", "phone"},
      {"json:\"phone\" perm:\"x\"", "perm", "x"},            // no backquotes
      {"``json:\"a\"``", "json", "a"},                        // every backquote at the ends
      {"`json:\"a`b\"`", "json", "a`b"},                      // inside ones stay
      {"`json:\"nick,omitempty\"`", "json", "nick"},
      {"`json:\"-\"`", "json", ""},
      {"`json:\"-,\"`", "json", ""},
      {"`json:\"\"`", "json", ""},
      {"`json:\",omitempty\"`", "json", ""},
      {"`perm:\"a,b\"`", "perm", "a,b"},                      // only json is cut at a comma
      {"`perm:\"-\"`", "perm", "-"},
      {"`json:\"a\"`", "perm", ""},
      {"`perm:\"unclosed`", "perm", ""},
      {"`noperm:\"n\" perm:\"p\"`", "perm", "n"},             // no key boundaries: first match wins
      {"`perm:\"a\\\"b\"`", "perm", "a\\"},                   // no unescaping
      {"`perm: \"spaced\"`", "perm", ""},
      {"`perm:\"\" perm:\"second\"`", "perm", ""},
      {"", "perm", ""},
      {"`", "perm", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extractTagValue(c.tag, c.key), c.want) << c.tag << " / " << c.key;
}

// The same rule on a tag's JSON text as it stands, whose quotes read \".
TEST(Collect, ExtractTagValueAsItStands) {
  struct Case {
    std::string_view tag;
    std::string_view key;
    // The value in its JSON spelling, not decoded. In the tag with a backslash the text after the
    // key's quote is a\\\", where the first two backslashes stand for one and \" closes the value,
    // so a and two backslashes are wanted.
    std::string_view want;
  } cases[] = {
      {R"(`json:\"phone\" perm:\"api:user:phone\"`)", "perm", "api:user:phone"},
      {R"(`json:\"nick,omitempty\"`)", "json", "nick"},
      {R"(json:\"-\")", "json", ""},
      {R"(noperm:\"n\" perm:\"p\")", "perm", "n"},
      {R"(perm:\\\"q\")", "perm", ""},  // decoded perm:\"q", which holds no perm:"
      // Decoded a\: a value with a backslash, which the decoded tag decides.
      {R"(perm:\"a\\\" json:\"j\")", "perm", "a\\\\"},
      {R"(perm:\"unclosed)", "perm", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(extractTagValueAsItStands(c.tag, c.key), c.want) << c.tag << " / " << c.key;
}

// The search for key:\" against the library's find, on tags laid in a
// buffer whose bytes after the tag would complete a match: a search that
// looked past the tag's end would find one there.
TEST(Collect, HoldsTagKeyAsItStands) {
  auto holds = [](std::string_view tag) {
    std::string buffer(tag);
    buffer.append(kTagKeyReadPast, '"');
    return holdsTagKeyAsItStands(std::string_view(buffer).substr(0, tag.size()), "perm");
  };
  struct Case {
    std::string_view tag;
    bool want;
  } cases[] = {
      {R"(`json:\"phone\" perm:\"api:user:phone\"`)", true},
      {R"(`json:\"id,optional\"`)", false},
      {R"(perm:\")", true},
      {R"(perm:\)", false},  // the quote would be the first byte after
      {R"(xperm:\)", false},
      {R"(0123456789abcdefperm:\)", false},
      {R"(perm:")", false},
      {R"(perm :\")", false},
      {R"(perm_perm:\")", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(holds(c.tag), c.want) << c.tag;
  // Every start in a chunk of sixteen and across chunks: random tags of
  // the needle's bytes, so that near misses are many.
  std::mt19937 random(7);
  // A braced list of characters has no terminating NUL, so sizeof is exactly the eight letters to
  // draw from.
  const char alphabet[] = {'p', 'e', 'r', 'm', ':', '\\', '"', ' '};
  for (int n = 0; n < 20000; ++n) {
    // Lengths run from 0 to 69 before the needle is added, so tags shorter than one chunk and tags
    // spanning several both occur.
    std::string tag(random() % 70, ' ');
    for (char& c : tag) c = alphabet[random() % sizeof alphabet];
    // The needle inside, or cut short at the end.
    if (random() % 4 == 0) tag.replace(random() % (tag.size() + 1), 0, "perm:\\\"");
    // The needle has seven characters and at most six are appended here, so this step alone never
    // completes it. The longest cut, perm:\, is the one that the quote laid behind the tag would
    // finish.
    if (random() % 4 == 0) tag += std::string_view("perm:\\\"").substr(0, random() % 7);
    // The answer is searched for afresh rather than remembered from the insertion, because random
    // letters can spell the needle by themselves.
    bool want = std::string_view(tag).find("perm:\\\"") != std::string_view::npos;
    ASSERT_EQ(holds(tag), want) << tag;
  }
}

// A member as decoding keeps it from its tag: the values only beside a
// perm value, held for the whole test program.
Member tagged(std::string_view name, std::string_view tag) {
  // A deque leaves its elements where they are when it grows at the end, so pointers handed out
  // earlier stay valid. A vector would move them and leave earlier members with dangling pointers.
  static std::deque<TagValues> kept;
  std::string_view perm = extractTagValue(tag, "perm");
  // A null pointer stands for "no perm", whether the key is missing or its value is empty; the
  // json name is then dropped as well.
  if (perm.empty()) return {name, nullptr};
  kept.push_back({perm, extractTagValue(tag, "json")});
  return {name, &kept.back()};
}

// A field takes its place at its first perm entry, not at its first appearance: "a" comes first
// without a perm and so is listed after "b". The key is the json name, or the member's own name
// where that is empty, as with "Nick" and its "-".
TEST(Collect, FieldPermsKeepFirstEntryOrder) {
  std::vector<Member> members = {
      tagged("a", "`json:\"a\"`"),
      tagged("b", "`json:\"b\" perm:\"Y\"`"),
      tagged("a", "`json:\"a\" perm:\"X\"`"),
      tagged("Nick", "`json:\"-\" perm:\"N\"`"),
      tagged("c", "`json:\"c\" perm:\"\"`"),
  };
  auto fields = extractFieldPerms(members);
  std::vector<std::pair<std::string_view, std::string_view>> want = {{"b", "Y"}, {"a", "X"}, {"Nick", "N"}};
  EXPECT_EQ(fields, want);

  // Past the linear search the order and replacement rules hold the same.
  std::vector<Member> many;
  // Filled completely before tagged takes views of the strings: a growing vector moves them, and
  // short strings may keep their characters inside the object.
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(std::string("f").append(std::to_string(i)));
  for (int round = 0; round < 2; ++round) {
    // The second round names the same forty fields again. Each must keep its place from the first
    // round and take the new value "late".
    for (int i = 0; i < 40; ++i) many.push_back(tagged(names[static_cast<size_t>(i)], round ? "perm:\"late\"" : "perm:\"early\""));
  }
  auto manyFields = extractFieldPerms(many);
  // Stops the test here if the count is wrong, since the loop below indexes forty entries.
  ASSERT_EQ(manyFields.size(), 40u);
  for (size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(manyFields[i].first, names[i]);
    EXPECT_EQ(manyFields[i].second, "late");
  }
}

// The warnings collect writes for a description holding the given routes.
std::string warningsFor(std::string_view routes) {
  // The routes go into a single group, so a case lists them as the comma-separated contents of one
  // JSON array.
  std::string doc = R"({"Api": {"Service": {"Groups": [{"Routes": [)";
  doc.append(routes).append("]}]}}}");
  auto decoded = decodeInput(doc);
  // A decoding failure is returned as text, so it shows up as a mismatch in the calling test
  // instead of an exception from std::get.
  if (auto* err = std::get_if<Error>(&decoded)) return "decoding failed: " + errorText(*err);
  OutBuffer warnings{-1, {}};
  collect(std::get<PluginInput>(decoded), warnings);
  return warnings.pending;
}

// The first appearance of a code fixes its name, and later summaries are held against that name,
// even a generated one: "u-读取" as a summary matches the generated name and is silent. Each
// differing summary is reported once per code, so handler C repeating B's adds nothing. A code
// that came from a field tag counts as a first appearance too, but reaching a data code again by
// derivation gives no warning.
TEST(Collect, WarnsAboutASecondName) {
  struct Case {
    std::string_view what;
    std::string_view routes;
    std::string_view want;
  } cases[] = {
      {"a different summary, the same one again, another, none, the first",
       R"({"Method": "get", "Path": "/a", "Handler": "A", "AtDoc": {"Properties": {"perm": "p", "summary": "甲"}}},
          {"Method": "get", "Path": "/b", "Handler": "B", "AtDoc": {"Properties": {"perm": "p", "summary": "乙"}}},
          {"Method": "get", "Path": "/c", "Handler": "C", "AtDoc": {"Properties": {"perm": "p", "summary": "乙"}}},
          {"Method": "put", "Path": "/d", "Handler": "D", "AtDoc": {"Properties": {"perm": "p", "summary": "丙"}}},
          {"Method": "get", "Path": "/e", "Handler": "E", "AtDoc": {"Properties": {"perm": "p"}}},
          {"Method": "get", "Path": "/f", "Handler": "F", "AtDoc": {"Properties": {"perm": "p", "summary": "甲"}}})",
       R"(WARN: perm "p" keeps the name "甲" of handler "A" ("GET" "/a") and drops the summary "乙" of handler "B" ("GET" "/b"))"
       "\n"
       R"(WARN: perm "p" keeps the name "甲" of handler "A" ("GET" "/a") and drops the summary "丙" of handler "D" ("PUT" "/d"))"
       "\n"},
      {"first without a summary",
       R"({"Method": "get", "Path": "/a", "Handler": "A", "AtDoc": {"Properties": {"perm": "api:u:read"}}},
          {"Method": "get", "Path": "/b", "Handler": "B", "AtDoc": {"Properties": {"perm": "api:u:read", "summary": "看"}}},
          {"Method": "get", "Path": "/c", "Handler": "C", "AtDoc": {"Properties": {"perm": "api:u:read", "summary": "u-读取"}}})",
       R"(WARN: perm "api:u:read" keeps the generated name "u-读取" of handler "A" ("GET" "/a") and drops the summary "看" of handler "B" ("GET" "/b"))"
       "\n"},
      {"a field code, then a route naming it",
       R"({"Method": "get", "Path": "/a", "Handler": "A", "AtDoc": {"Properties": {"perm": "p"}},
           "ResponseType": {"Members": [{"Name": "Phone", "Tag": "`perm:\"api:u:phone\"`"}]}},
          {"Method": "get", "Path": "/b", "Handler": "B", "AtDoc": {"Properties": {"perm": "api:u:phone", "summary": "手机"}}})",
       R"(WARN: perm "api:u:phone" keeps the generated name "u-phone" of handler "A" ("GET" "/a") and drops the summary "手机" of handler "B" ("GET" "/b"))"
       "\n"},
      {"a data code reached again by derivation",
       R"({"Method": "get", "Path": "/a", "Handler": "A", "AtDoc": {"Properties": {"perm": "data:u", "summary": "数据"}}},
          {"Method": "get", "Path": "/b", "Handler": "B", "AtDoc": {"Properties": {"perm": "api:u", "summary": "接口"}}})",
       ""},
      {"an empty summary is no name",
       R"({"Method": "get", "Path": "/a", "Handler": "A", "AtDoc": {"Properties": {"perm": "p", "summary": "甲"}}},
          {"Method": "get", "Path": "/b", "Handler": "B", "AtDoc": {"Properties": {"perm": "p", "summary": ""}}})",
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(warningsFor(c.routes), c.want) << c.what;
}

// Two protected routes are the same when the method in upper case, a space and the path give equal
// text. "get /a" with "b" and "GET" with "/A b" both give "GET /A b", so they collide, whereas
// "/a" and "/A" differ because the path keeps its case. A missing method counts as an empty one. A
// public route takes no part in the comparison and gets only its own warning.
TEST(Collect, WarnsAboutARepeatedProtectedRoute) {
  struct Case {
    std::string_view what;
    std::string_view routes;
    std::string_view want;
  } cases[] = {
      {"each repetition names the first route",
       R"({"Method": "get", "Path": "/a", "Handler": "A1", "AtDoc": {"Properties": {"perm": "p"}}},
          {"Method": "GET", "Path": "/a", "Handler": "A2", "AtDoc": {"Properties": {"perm": "q"}}},
          {"Method": "Get", "Path": "/a", "Handler": "A3", "AtDoc": {"Properties": {"perm": "p"}}})",
       R"(WARN: handler "A2" ("GET" "/a") repeats the protected route of handler "A1", so the route has two permission rules)"
       "\n"
       R"(WARN: handler "A3" ("GET" "/a") repeats the protected route of handler "A1", so the route has two permission rules)"
       "\n"},
      {"one path under two methods, and a public route on a protected key",
       R"({"Method": "get", "Path": "/a", "Handler": "A1", "AtDoc": {"Properties": {"perm": "p"}}},
          {"Method": "post", "Path": "/a", "Handler": "A2", "AtDoc": {"Properties": {"perm": "p"}}},
          {"Method": "get", "Path": "/a", "Handler": "Pub"},
          {"Method": "get", "Path": "/A", "Handler": "A3", "AtDoc": {"Properties": {"perm": "p"}}})",
       "WARN: handler Pub (GET /a) has no perm declaration, treated as public\n"},
      {"keys compared as written, method and path joined",
       R"({"Method": "get /a", "Path": "b", "Handler": "J1", "AtDoc": {"Properties": {"perm": "p"}}},
          {"Method": "GET", "Path": "/A b", "Handler": "J2", "AtDoc": {"Properties": {"perm": "p"}}},
          {"Method": "", "Path": "", "Handler": "E1", "AtDoc": {"Properties": {"perm": "p"}}},
          {"Method": " ", "Path": "", "Handler": "E2", "AtDoc": {"Properties": {"perm": "p"}}},
          {"Path": "", "Handler": "E3", "AtDoc": {"Properties": {"perm": "p"}}})",
       R"(WARN: handler "J2" ("GET" "/A b") repeats the protected route of handler "J1", so the route has two permission rules)"
       "\n"
       R"(WARN: handler "E2" (" " "") has a method with white space at an end: " ")"
       "\n"
       R"(WARN: handler "E3" ("" "") repeats the protected route of handler "E1", so the route has two permission rules)"
       "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(warningsFor(c.routes), c.want) << c.what;
}

// Fields are listed by the name they would be registered under and each name once: "Again" has the
// json name "z", which is already there, so it is left out. A perm that is present but empty makes
// a route public, and an empty perm tag on a field is not listed. The tag permission:"x" does not
// count, as it holds no perm:" text.
TEST(Collect, WarnsAboutFieldTagsOfAPublicRoute) {
  struct Case {
    std::string_view what;
    std::string_view routes;
    std::string_view want;
  } cases[] = {
      {"field names in member order, each once, request before response",
       R"({"Method": "get", "Path": "/p", "Handler": "P", "AtDoc": {"Properties": {"summary": "公开"}},
           "RequestType": {"Members": [
             {"Name": "Z", "Tag": "`json:\"z,omitempty\" perm:\"api:z\"`"},
             {"Name": "Plain", "Tag": "`json:\"plain\"`"},
             {"Name": "Nick", "Tag": "`json:\"-\" perm:\"api:n\"`"},
             {"Name": "Empty", "Tag": "`json:\"empty\" perm:\"\"`"},
             {"Name": "Again", "Tag": "`json:\"z\" perm:\"api:z2\"`"}]},
           "ResponseType": {"Members": [{"Name": "A", "Tag": "perm:\"api:a\""}]}})",
       "WARN: handler P (GET /p) has no perm declaration, treated as public\n"
       R"(WARN: handler "P" ("GET" "/p") is public, its fields' perm tags are not registered: request "z", "Nick"; response "A")"
       "\n"},
      {"response only",
       R"({"Method": "get", "Path": "/p", "Handler": "P",
           "RequestType": {"Members": [{"Name": "A", "Tag": "`json:\"a\"`"}]},
           "ResponseType": {"Members": [{"Name": "B", "Tag": "`json:\"b\" perm:\"api:b\"`"}]}})",
       "WARN: handler P (GET /p) has no perm declaration, treated as public\n"
       R"(WARN: handler "P" ("GET" "/p") is public, its fields' perm tags are not registered: response "b")"
       "\n"},
      {"only json tags, or no types",
       R"({"Method": "get", "Path": "/p", "Handler": "P", "AtDoc": {"Properties": {"perm": ""}},
           "RequestType": {"Members": [{"Name": "A", "Tag": "`json:\"a\" permission:\"x\"`"}]},
           "ResponseType": {"Members": []}},
          {"Method": "get", "Path": "/q", "Handler": "Q"})",
       "WARN: handler P (GET /p) has no perm declaration, treated as public\n"
       "WARN: handler Q (GET /q) has no perm declaration, treated as public\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(warningsFor(c.routes), c.want) << c.what;
}

// Hundreds of routes over several groups whose keys and codes come back at
// every distance: each repetition is found, warned about once, and the field
// maps of a key are its last route's, against a plain walk over the routes.
TEST(Collect, RepeatsAmongManyRoutes) {
  // With 300 keys the 900 routes go through the keys three times. Since 7 and 11 share no factor,
  // each code meets all eleven names within 77 routes, so ten summaries are dropped for each code,
  // 70 in all.
  constexpr int kRoutes = 900, kKeys = 300, kCodes = 7, kNames = 11;
  std::string doc = R"({"Api": {"Service": {"Groups": [)";
  std::string want;
  std::set<std::pair<int, int>> warned;  // code, dropped name
  // Holds the bytes of the key as decoded, and is overwritten by each later route, so its size is
  // the number of distinct keys.
  std::map<std::string, int> lastWithKey;
  // Every fifth path ends in a NUL byte, written escaped.
  auto pathOf = [](int key) {
    std::string path = std::string("/r").append(std::to_string(key));
    return key % 5 == 0 ? path + '\0' : path;
  };
  for (int i = 0; i < kRoutes; ++i) {
    int key = i % kKeys, code = i % kCodes;
    std::string path = pathOf(key);
    std::string pathJson = std::string("/r").append(std::to_string(key)).append(key % 5 == 0 ? "\\u0000" : "");
    std::string handler = std::string("H").append(std::to_string(i));
    // Starts a new group at routes 0, 300 and 600, closing the one before. The opening text takes
    // the place of the comma that otherwise separates routes.
    if (i % 300 == 0) doc.append(i == 0 ? "" : "]},").append(R"({"Routes": [)");
    else doc += ',';
    // Odd routes write the method in lower case, yet the keys and warnings expected below read
    // "GET".
    doc.append(R"({"Method": ")").append(i % 2 ? "get" : "GET").append(R"(", "Path": ")").append(pathJson);
    doc.append(R"(", "Handler": ")").append(handler).append(R"(", "AtDoc": {"Properties": {"perm": "api:p)");
    doc.append(std::to_string(code)).append(R"(", "summary": "n)").append(std::to_string(i % kNames));
    doc.append(R"("}}, "ResponseType": {"Members": [{"Name": "F", "Tag": "perm:\"api:f)");
    doc.append(std::to_string(i % 3)).append(R"(\""}]}})");
    // Paths as the warnings quote them.
    auto quotedPath = [](int key) {
      return "\"/r" + std::to_string(key) + (key % 5 == 0 ? "\\x00\"" : "\"");
    };
    std::string route = "handler \"" + handler + "\" (\"GET\" " + quotedPath(key) + ")";
    // The order of the three checks from here on is the order in which collect must write a
    // route's warnings: the path, the repetition, then the dropped summary. The path is reported
    // again for each route that has it, not once per key.
    if (key % 5 == 0) want += "WARN: " + route + " has a path with a character that does not print: " + quotedPath(key) + "\n";
    // The first 300 routes introduce the keys in turn, so the first holder of a key is the handler
    // with the same number: route 610 has key 10 and must name "H10".
    if (i >= kKeys) {
      want += "WARN: " + route + " repeats the protected route of handler \"H" + std::to_string(key) +
              "\", so the route has two permission rules\n";
    }
    // Route number c is the first with code c and gives it the name n(c). The set lets a code and
    // summary pair through once: route 70 has code 0 and summary "n4", which is dropped for "n0"
    // of H0; route 147 has the same pair and stays silent.
    if (i >= kCodes && i % kNames != code % kNames && warned.emplace(code, i % kNames).second) {
      want += "WARN: perm \"api:p" + std::to_string(code) + "\" keeps the name \"n" + std::to_string(code % kNames) +
              "\" of handler \"H" + std::to_string(code) + "\" (\"GET\" " + quotedPath(code) +
              ") and drops the summary \"n" + std::to_string(i % kNames) + "\" of " + route + "\n";
    }
    lastWithKey["GET " + path] = i;
  }
  // Closes, from the inside out, the route list, the last group, the group list, Service, Api and
  // the document.
  doc += "]}]}}}";

  auto decoded = decodeInput(doc);
  // The message is evaluated only if the assertion fails, that is, when an Error is held;
  // otherwise std::get would throw.
  ASSERT_TRUE(std::holds_alternative<PluginInput>(decoded)) << errorText(std::get<Error>(decoded));
  OutBuffer warnings{-1, {}};
  collectResult result = collect(std::get<PluginInput>(decoded), warnings);
  EXPECT_EQ(warnings.pending, want);
  // Repeated routes are warned about but not merged: each of the 900 keeps its own entry.
  EXPECT_EQ(result.routePerms.size(), size_t{kRoutes});
  // api:p0..6 and their data codes, then api:f0..2 in order of appearance.
  ASSERT_EQ(result.perms.size(), size_t{2 * kCodes + 3});
  // A route enters its code, the derived data code and then its field codes before the next route
  // is looked at. Route 0 thus fills places 0 to 2 and route 1 begins at 3. Field codes get no
  // data code, or there would be 20 entries rather than 17.
  EXPECT_EQ(result.perms[1].Code, "data:p0");
  EXPECT_EQ(result.perms[2].Code, "api:f0");
  EXPECT_EQ(result.perms[3].Code, "api:p1");
  ASSERT_EQ(result.fieldPerms.size(), lastWithKey.size());
  size_t at = 0;
  for (const auto& [key, last] : lastWithKey) {  // std::map: ascending keys
    const auto& [gotKey, maps] = result.fieldPerms[at++];
    EXPECT_EQ(gotKey, key);
    // Asserted before the element is read, as indexing an empty list would be undefined.
    ASSERT_EQ(maps.Response.size(), 1u) << key;
    EXPECT_EQ(maps.Response[0].second, "api:f" + std::to_string(last % 3)) << key;
  }
}

// Route keys that tie over long prefixes (past one, two and three of the
// sort's pieces) and differ after them, that differ only in length or in a
// NUL byte, and bytes above 0x7F: the field maps come in ascending byte
// order, each holding its own route's fields.
TEST(Collect, FieldMapsInAscendingKeyOrder) {
  struct Path {
    std::string json;   // as written in the document
    std::string bytes;  // as decoded
  };
  std::vector<Path> paths;
  const std::string longA(20, 'a'), longerA(40, 'a'), longestA(60, 'a');
  // Five stems with seven endings each make 35 different paths, and with two methods 70 different
  // keys. The size check at the end relies on none of them coinciding.
  for (const std::string& stem :
       {std::string("/"), "/" + longA, "/" + longerA, "/" + longA + "/" + longA, "/" + longestA}) {
    // The ending with a NUL in front of "b" is built with an explicit length, or it would stop at
    // the NUL. The accented letter is passed through unescaped in the document and has bytes above
    // 0x7F in UTF-8, so it must sort after "b"; comparing signed characters would put it first.
    for (auto [json, bytes] : {std::pair<std::string, std::string>{"", ""}, {"b", "b"}, {"\\u0000", std::string(1, '\0')},
                               {"\\u0000b", std::string("\0b", 2)}, {"\u00e9", "\u00e9"}, {"a", "a"}, {"B", "B"}}) {
      paths.push_back({stem + json, stem + bytes});
    }
  }
  std::string doc = R"({"Api": {"Service": {"Groups": [{"Routes": [)";
  std::vector<std::pair<std::string, std::string>> want;  // route key, its one field
  for (size_t i = 0; i < paths.size(); ++i) {
    for (std::string_view method : {"get", "post"}) {
      // Numbered by the entries so far, so each route has a field name of its own and a map
      // attached to the wrong key is noticed.
      std::string field = "f" + std::to_string(want.size());
      if (!want.empty()) doc += ',';
      doc.append(R"({"Method": ")").append(method).append(R"(", "Path": ")").append(paths[i].json);
      doc.append(R"(", "AtDoc": {"Properties": {"perm": "p"}}, "ResponseType": {"Members": [{"Name": ")");
      doc.append(field).append(R"(", "Tag": "perm:\"c\""}]}})");
      want.emplace_back((method == "get" ? "GET " : "POST ") + paths[i].bytes, field);
    }
  }
  // The same key again: with fields it replaces the maps, without it leaves them.
  doc.append(R"(, {"Method": "get", "Path": "/b", "AtDoc": {"Properties": {"perm": "p"}},
                  "ResponseType": {"Members": [{"Name": "again", "Tag": "perm:\"c\""}]}})");
  doc.append(R"(, {"Method": "get", "Path": "/b", "AtDoc": {"Properties": {"perm": "p"}}})");
  doc += "]}]}}}";
  // The two extra routes add no key, so only the field expected for "GET /b" changes and the
  // number of entries stays at 70.
  for (auto& [key, field] : want) {
    if (key == "GET /b") field = "again";
  }
  // std::string compares bytes as unsigned values, which is the order wanted of the field maps. As
  // the keys are unique, the field name never decides the order.
  std::sort(want.begin(), want.end());

  auto decoded = decodeInput(doc);
  ASSERT_TRUE(std::holds_alternative<PluginInput>(decoded)) << errorText(std::get<Error>(decoded));
  OutBuffer warnings{-1, {}};
  collectResult result = collect(std::get<PluginInput>(decoded), warnings);
  ASSERT_EQ(result.fieldPerms.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& [key, maps] = result.fieldPerms[i];
    EXPECT_EQ(key, want[i].first) << i;
    EXPECT_TRUE(maps.Request.empty()) << i;
    ASSERT_EQ(maps.Response.size(), 1u) << i;
    // The tag has no json part, so the field goes by the member's own name.
    EXPECT_EQ(maps.Response[0].first, want[i].second) << i;
    EXPECT_EQ(maps.Response[0].second, "c") << i;
  }
}

}  // namespace
