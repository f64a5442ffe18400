#include "collect.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Collect, GeneratedNamesAndDataCodes) {
  struct Case {
    std::string_view code;
    std::string_view name;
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

TEST(Collect, ExtractTagValue) {
  struct Case {
    std::string_view tag;
    std::string_view key;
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

TEST(Collect, FieldPermsKeepFirstEntryOrder) {
  std::vector<Member> members = {
      {"a", "`json:\"a\"`"},
      {"b", "`json:\"b\" perm:\"Y\"`"},
      {"a", "`json:\"a\" perm:\"X\"`"},
      {"Nick", "`json:\"-\" perm:\"N\"`"},
      {"c", "`json:\"c\" perm:\"\"`"},
  };
  auto fields = extractFieldPerms(members);
  std::vector<std::pair<std::string_view, std::string_view>> want = {{"b", "Y"}, {"a", "X"}, {"Nick", "N"}};
  EXPECT_EQ(fields, want);

  // Past the linear search the order and replacement rules hold the same.
  std::vector<Member> many;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back(std::string("f").append(std::to_string(i)));
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) many.push_back({names[static_cast<size_t>(i)], round ? "perm:\"late\"" : "perm:\"early\""});
  }
  auto manyFields = extractFieldPerms(many);
  ASSERT_EQ(manyFields.size(), 40u);
  for (size_t i = 0; i < 40; ++i) {
    EXPECT_EQ(manyFields[i].first, names[i]);
    EXPECT_EQ(manyFields[i].second, "late");
  }
}

}  // namespace
