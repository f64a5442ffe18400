// The difference of two texts line by line, as the hunks of a unified diff.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

struct DiffLimits {
  size_t lines = 40;        // hunk lines shown (headers not counted); the rest is counted
  size_t lineBytes = 1000;  // of a longer line, this much is shown and the rest counted
};

struct LineDiff {
  std::string hunks;       // "@@ -a,b +c,d @@" and the lines, three of context around each change
  size_t hiddenLines = 0;  // hunk lines past the limit, not shown
};

// The hunks that turn oldText into newText: a shortest edit script where the
// texts differ in no more than a few thousand lines, otherwise one that
// removes and adds the differing stretch whole. A last line without a line
// feed is followed by "\ No newline at end of file".
LineDiff diffLines(std::string_view oldText, std::string_view newText, DiffLimits limits = {});
