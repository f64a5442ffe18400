// The line diff: the exact hunks where their form matters, and random texts
// checked against GNU diff and patch, which share none of its code.
#include "line_diff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "test_files.h"

namespace {

using test_files::readFile;
using test_files::WorkDir;

// The first limit bounds the lines shown, the second the bytes shown of a line. Patch can apply
// only hunks that are complete, so both are at SIZE_MAX.
constexpr DiffLimits kWhole{SIZE_MAX, SIZE_MAX};

TEST(LineDiff, HunkForms) {
  struct Case {
    std::string_view what;
    std::string_view before, after;
    std::string_view want;
  };
  const Case cases[] = {
      {"one line changed, three of context around it", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nV\n6\n7\n8\n9\n",
       "@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+V\n 6\n 7\n 8\n"},
      {"into an empty file", "", "a\nb\n", "@@ -0,0 +1,2 @@\n+a\n+b\n"},
      {"all removed, a range of one written without its count", "a\n", "", "@@ -1 +0,0 @@\n-a\n"},
      {"added at the end", "a\nb\n", "a\nb\nc\n", "@@ -1,2 +1,3 @@\n a\n b\n+c\n"},
      {"last lines without a line feed", "a\nb", "a\nc", "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+c\n\\ No newline at end of file\n"},
      {"only the last line feed differs", "a\nb", "a\nb\n", "@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
      {"changes six lines apart share one hunk", "x\n1\n2\n3\n4\n5\n6\nx\n", "y\n1\n2\n3\n4\n5\n6\ny\n",
       "@@ -1,8 +1,8 @@\n-x\n+y\n 1\n 2\n 3\n 4\n 5\n 6\n-x\n+y\n"},
      {"seven lines apart, two hunks", "x\n1\n2\n3\n4\n5\n6\n7\nx\n", "y\n1\n2\n3\n4\n5\n6\n7\ny\n",
       "@@ -1,4 +1,4 @@\n-x\n+y\n 1\n 2\n 3\n@@ -6,4 +6,4 @@\n 5\n 6\n 7\n-x\n+y\n"},
      {"a line moved: the shortest script keeps the rest", "a\nb\nc\nd\n", "b\nc\nd\na\n",
       "@@ -1,4 +1,4 @@\n-a\n b\n c\n d\n+a\n"},
  };
  for (const Case& c : cases) {
    LineDiff diff = diffLines(c.before, c.after, kWhole);
    EXPECT_EQ(diff.hunks, c.want) << c.what;
    EXPECT_EQ(diff.hiddenLines, 0u) << c.what;
  }
  EXPECT_EQ(diffLines("same\n", "same\n").hunks, "");
}

TEST(LineDiff, LimitsWhatIsShown) {
  std::string many;
  for (int i = 0; i < 100; ++i) many += "line " + std::to_string(i) + "\n";
  // With nothing before, all 100 lines are additions: 40 are shown and 60 counted as hidden, while
  // the hunk header still gives 100.
  LineDiff diff = diffLines("", many, {40, 1000});
  EXPECT_EQ(diff.hiddenLines, 60u);
  EXPECT_TRUE(diff.hunks.starts_with("@@ -0,0 +1,100 @@\n+line 0\n")) << diff.hunks;
  EXPECT_TRUE(diff.hunks.ends_with("\n+line 39\n")) << diff.hunks;

  // A long line is cut at a character start: 4 bytes of 我 (3 bytes each)
  // show only the first.
  diff = diffLines("", "我我\n", {40, 4});
  // Byte 4 falls inside the second character, so the cut moves back to 3; 3 of the line's 6 bytes
  // remain, its line feed not counted.
  EXPECT_EQ(diff.hunks, "@@ -0,0 +1 @@\n+我… (3 more bytes)\n");
}

// Drops the command's exit status, so a caller must read success from the printed text; a failed
// popen gives an empty string.
std::string run(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

bool haveTools() { return std::system("command -v patch >/dev/null && command -v diff >/dev/null") == 0; }

// Expects hunks without the ---/+++ file header, whose two lines would count as changes, and with
// a line feed after the last line, since the scan resumes one past the next line feed.
size_t changedLines(std::string_view hunks) {
  size_t count = 0;
  for (size_t at = 0; at < hunks.size();) {
    size_t end = hunks.find('\n', at);
    if (hunks[at] == '-' || hunks[at] == '+') ++count;
    at = end + 1;
  }
  return count;
}

// What GNU patch makes of before with hunks applied, or "patch failed".
std::string patched(const WorkDir& work, const std::string& before, const std::string& hunks) {
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before patch starts.
  std::ofstream(work.path() / "before", std::ios::binary) << before;
  std::ofstream(work.path() / "diff", std::ios::binary) << "--- before\n+++ after\n" << hunks;
  // -f keeps patch from asking questions, and -o leaves the file before untouched for a later run
  // of diff. The echo runs only if patch succeeds.
  std::string command = "cd '" + work.path().string() +
                        "' && patch -s -f -o patched before < diff >/dev/null 2>&1 && echo applied";
  if (run(command) != "applied\n") return "patch failed";
  return readFile(work.path() / "patched");
}

// Texts of lines from a small set, so that most lines match somewhere; some
// end without a line feed.
std::string randomText(std::mt19937& random, size_t lines) {
  static const char* kLines[] = {"a", "b", "c", "{", "}", "\t{Code: \"x\"},", ""};
  std::string text;
  for (size_t i = 0; i < lines; ++i) text += std::string(kLines[random() % 7]) + "\n";
  // If the last line is empty, this removes that line instead: "a\n\n" becomes "a\n", which still
  // ends in a line feed.
  if (!text.empty() && random() % 4 == 0) text.pop_back();
  return text;
}

TEST(LineDiff, AgainstGnuDiffAndPatch) {
  if (!haveTools()) {
    if (const char* ci = std::getenv("CI"); ci && std::string_view(ci) == "true") FAIL() << "patch or diff missing";
    GTEST_SKIP() << "GNU patch or diff is not installed";
  }
  WorkDir work("line-diff");
  // The fixed seed and plain remainders give the same texts in each run, so a round number
  // identifies a failing case.
  std::mt19937 random(20261220);
  // The check must reject a wrong diff: one added line's text changed.
  {
    std::string before = "a\nb\nc\n", after = "a\nB\nc\n";
    std::string hunks = diffLines(before, after, kWhole).hunks;
    ASSERT_EQ(patched(work, before, hunks), after);
    std::string wrong = hunks;
    // The replacement is as long as the old text and the hunk's counts still hold, so patch
    // applies it and only the comparison with after can tell.
    wrong.replace(wrong.find("+B"), 2, "+X");
    ASSERT_NE(patched(work, before, wrong), after);
    // And a right but longer one.
    std::string longer = "@@ -1,3 +1,3 @@\n-a\n-b\n+a\n+B\n c\n";
    ASSERT_EQ(patched(work, before, longer), after);
    std::ofstream(work.path() / "after", std::ios::binary) << after;
    // tail drops GNU diff's two file header lines, which changedLines would count.
    std::string gnu = run("cd '" + work.path().string() + "' && diff --minimal -U3 before after | tail -n +3");
    ASSERT_EQ(changedLines(hunks), changedLines(gnu)) << gnu;
    ASSERT_NE(changedLines(longer), changedLines(gnu));
  }
  for (int round = 0; round < 200; ++round) {
    std::string before = randomText(random, random() % 40), after;
    // Mostly edits of before, sometimes a text of its own.
    if (round % 5 == 0) {
      after = randomText(random, random() % 40);
    } else {
      after = before;
      for (int edits = 1 + static_cast<int>(random() % 4); edits > 0; --edits) {
        size_t at = after.empty() ? 0 : random() % after.size();
        // Moves on to the start of the next line, or to the end if no line feed follows: in
        // "a\nb\nc" offset 2 becomes 4, and offset 4 becomes 5.
        at = after.find('\n', at) == std::string::npos ? after.size() : after.find('\n', at) + 1;
        if (random() % 2) {
          after.insert(at, randomText(random, 1 + random() % 3));
        } else {
          size_t end = after.find('\n', at);
          after.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
        }
      }
    }
    SCOPED_TRACE("round " + std::to_string(round));
    LineDiff diff = diffLines(before, after, kWhole);
    if (before == after) {
      EXPECT_EQ(diff.hunks, "");
      continue;
    }
    EXPECT_EQ(patched(work, before, diff.hunks), after) << diff.hunks;
    // As short as GNU diff's shortest script.
    std::ofstream(work.path() / "after", std::ios::binary) << after;
    // Reads the file before that patched wrote above, so it must follow that call. Only counts are
    // compared, as several scripts can be equally short.
    std::string gnu = run("cd '" + work.path().string() + "' && diff --minimal -U3 before after | tail -n +3");
    EXPECT_EQ(changedLines(diff.hunks), changedLines(gnu)) << "ours:\n" << diff.hunks << "GNU:\n" << gnu;
  }
  // Past the bound on edits the script is long but still right.
  std::string before, after;
  for (int i = 0; i < 1500; ++i) {
    before += "old " + std::to_string(i) + "\n";
    after += "new " + std::to_string(i) + "\n";
  }
  before = "same\n" + before + "end\n";
  after = "same\n" + after + "end\n";
  LineDiff diff = diffLines(before, after, kWhole);
  EXPECT_EQ(patched(work, before, diff.hunks), after);
  // No old line matches a new one, so one hunk holds everything: 1500 lines plus same and end make
  // 1502 on each side.
  EXPECT_TRUE(diff.hunks.starts_with("@@ -1,1502 +1,1502 @@\n same\n-old 0\n")) << diff.hunks.substr(0, 200);
}

}  // namespace
