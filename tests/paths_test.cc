/*
 * Checks how paths are joined and reduced by their text: repeated slashes and "." vanish, and ".."
 * cancels the name before it.
 */
#include "paths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Paths, JoinAndClean) {
  struct Case {
    std::string_view dir;
    std::string_view want;
  } cases[] = {
      {"", "internal/perms"},
      {"/srv/app/", "/srv/app/internal/perms"},
      {"./a/../b", "b/internal/perms"},
      {".", "internal/perms"},
      {"/", "/internal/perms"},
      {"//a//b//", "/a/b/internal/perms"},
      {"/../..", "/internal/perms"},
      {"..", "../internal/perms"},
      {"../../x/..", "../../internal/perms"},
      {"a/b/../../..", "../internal/perms"},
      {"svc/.hidden/..x", "svc/.hidden/..x/internal/perms"},
  };
  // A ".." with no name left to cancel is dropped after a leading slash but kept in a relative
  // path: "a/b/../../.." leaves "..".
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.dir, "internal", "perms"), c.want) << c.dir;
  EXPECT_EQ(cleanPath(""), ".");
  EXPECT_EQ(cleanPath("a/.."), ".");
  EXPECT_EQ(cleanPath("/.."), "/");
}

}  // namespace
