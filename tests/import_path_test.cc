/*
 * Runs a table of candidate paths through importPathFault and compares the exact wording of each
 * verdict, then checks how importPathSetting turns an environment value into a path, an origin
 * flag and an optional fault. The two tests share the rule that an import path must end in wardkit
 * or wardkit/vN. Because whole messages are compared, rewording one in the checker means changing
 * it here too.
 */
#include "import_path.h"

#include <gtest/gtest.h>

#include <string>

#include "error.h"

namespace {

// Where a path breaks several rules, the expected text also fixes which one is reported. For
// example "corp/wardkit//v2" has an empty element and a doubtful ending, and the element is what
// must be named; "corp/wardkit/" is reported for its last slash, not for its ending.
TEST(ImportPath, GoImportPathsEndingInWardkit) {
  struct Case {
    std::string_view path;
    std::string_view fault;  // empty: accepted
  };
  using namespace std::string_view_literals;
  // The row with a NUL byte carries the sv suffix because a string_view built from a plain literal
  // stops at the first NUL: it would hold just "corp" and test the ending rule instead of the
  // character rule.
  const Case cases[] = {
      {"github.com/grantsmith/wardkit", ""},
      {"wardkit", ""},
      {"corp.example/platform/v2/wardkit", ""},
      {"example.com/a+b/c~d/e_f/g-h/wardkit", ""},
      {"example.com/com/com0/lpt/a~b/wardkit", ""},  // near the reserved names, not one
      {"", "it is empty"},
      {"/corp/wardkit", "it starts with a slash"},
      {"corp/wardkit/", "it ends with a slash"},
      {"-corp/wardkit", "it starts with a dash"},
      {"corp//wardkit", "it has an empty element"},
      {"./wardkit", "it has a . or .. element"},
      {"corp/../wardkit", "it has a . or .. element"},
      {"corp/.hidden/wardkit", "an element starts with a dot"},
      {"corp./wardkit", "an element ends with a dot"},
      {"corp/wardkit\"\nimport \"os", "it holds a character other than ASCII letters, digits and - . _ ~ +"},
      {"corp x/wardkit", "it holds a character other than ASCII letters, digits and - . _ ~ +"},
      {"corp\t/wardkit", "it holds a character other than ASCII letters, digits and - . _ ~ +"},
      {"corp\x7f/wardkit", "it holds a character other than ASCII letters, digits and - . _ ~ +"},
      {"corp\0/wardkit"sv, "it holds a character other than ASCII letters, digits and - . _ ~ +"},
      {"corp\\wardkit", "it holds a character other than ASCII letters, digits and - . _ ~ +"},
      {"corp@v1/wardkit", "it holds a character other than ASCII letters, digits and - . _ ~ +"},
      {"例子.com/wardkit", "it holds a character other than ASCII letters, digits and - . _ ~ +"},
      {"corp/Aux/wardkit", "an element is a name that Windows reserves"},
      {"corp/nul.txt/wardkit", "an element is a name that Windows reserves"},
      {"corp/LPT9/wardkit", "an element is a name that Windows reserves"},
      {"corp/com1.x/wardkit", "an element is a name that Windows reserves"},
      {"corp/progra~1/wardkit", "an element ends in a tilde and digits"},
      // A major version suffix after wardkit: v and a number from 2, as Go
      // writes a module's path from its second major version on.
      {"corp/wardkit/v2", ""},
      {"corp/wardkit/v10", ""},
      {"wardkit/v2", ""},
      {"corp/WardKit", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/wardkit.v1", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/wardkit/v1", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/wardkit/v0", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/wardkit/v02", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/wardkit/v", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/wardkit/V2", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/wardkit/v2x", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/wardkit/v2/v3", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/wardkit/v2/wardkit2", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/xwardkit/v2", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"v2", "it ends neither in wardkit nor in wardkit/vN with N >= 2"},
      {"corp/wardkit//v2", "it has an empty element"},
  };
  for (const Case& c : cases) {
    // The path is printed on failure because the loop gives each row the same source line.
    EXPECT_EQ(importPathFault(c.path), c.fault) << c.path;
  }
}

// A null pointer stands for a variable that is not set and yields the default path without a
// fault. An empty string is a variable that is set, so it is judged like any other value and
// fails.
TEST(ImportPath, SettingFromTheEnvironment) {
  ImportPathSetting unset = importPathSetting(nullptr);
  EXPECT_EQ(unset.path, kDefaultImportPath);
  EXPECT_FALSE(unset.fromEnvironment);
  EXPECT_FALSE(unset.fault);

  ImportPathSetting set = importPathSetting("corp.example/wardkit");
  EXPECT_EQ(set.path, "corp.example/wardkit");
  // The flag tells a path taken from the environment from the default.
  EXPECT_TRUE(set.fromEnvironment);
  EXPECT_FALSE(set.fault);

  // The value is shown quoted, so that a line feed cannot split the message.
  ImportPathSetting bad = importPathSetting("corp\n/wardkit");
  // The fault is dereferenced next, so a missing one has to end the test here.
  ASSERT_TRUE(bad.fault);
  EXPECT_EQ(errorText(*bad.fault),
            "GRANTSMITH_IMPORT_PATH \"corp\\n/wardkit\" is not a Go import path ending in wardkit or wardkit/vN: "
            "it holds a character other than ASCII letters, digits and - . _ ~ +");
  // Differs from the null case at the top: the empty value is not replaced by the default but
  // reported, with empty quotes in the message.
  ImportPathSetting empty = importPathSetting("");
  ASSERT_TRUE(empty.fault);
  EXPECT_EQ(errorText(*empty.fault),
            "GRANTSMITH_IMPORT_PATH \"\" is not a Go import path ending in wardkit or wardkit/vN: it is empty");
}

}  // namespace
