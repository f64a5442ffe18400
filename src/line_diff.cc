#include "line_diff.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace {

// Lines of context around each change, as diff -u has them.
constexpr size_t kContext = 3;

// Beyond this many removed and added lines, past the common start and end,
// the shortest script is not sought: its search keeps a row of positions
// for each step, so its memory grows with the square of the edits.
constexpr size_t kMaxEdits = 1000;

// The lines of text, each with its line feed: a last line without one
// differs from the same text with one.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    end = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return lines;
}

enum class Op : char { Same = ' ', Removed = '-', Added = '+' };

// Myers's search for a shortest edit script from a to b (lines as numbers,
// equal lines equal numbers), appended to ops; false, with ops unchanged,
// when it takes more than maxEdits removals and additions.
bool shortestEdits(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, size_t maxEdits,
                   std::vector<Op>& ops) {
  const long n = static_cast<long>(a.size()), m = static_cast<long>(b.size());
  const long limit = std::min<long>(n + m, static_cast<long>(maxEdits));
  // x reached on each diagonal k = x - y, for k from -limit - 1 to limit + 1.
  std::vector<long> reach(static_cast<size_t>(2 * limit + 3), 0);
  auto at = [&](long k) -> long& { return reach[static_cast<size_t>(k + limit + 1)]; };
  // After step d, the reach of the diagonals -d to d, for the way back.
  std::vector<std::vector<long>> steps;
  long found = -1;
  for (long d = 0; d <= limit && found < 0; ++d) {
    for (long k = -d; k <= d; k += 2) {
      long x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      long y = x - k;
      while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) ++x, ++y;
      at(k) = x;
      if (x >= n && y >= m) found = d;
    }
    steps.emplace_back(reach.begin() + (limit + 1 - d), reach.begin() + (limit + 1 + d + 1));
  }
  if (found < 0) return false;

  std::vector<Op> backwards;
  long x = n, y = m;
  for (long d = found; d > 0; --d) {
    const std::vector<long>& before = steps[static_cast<size_t>(d - 1)];
    auto reachBefore = [&](long k) { return before[static_cast<size_t>(k + d - 1)]; };
    long k = x - y;
    bool down = k == -d || (k != d && reachBefore(k - 1) < reachBefore(k + 1));
    long fromK = down ? k + 1 : k - 1;
    long fromX = reachBefore(fromK), fromY = fromX - fromK;
    long moveX = down ? fromX : fromX + 1, moveY = down ? fromY + 1 : fromY;
    for (; x > moveX && y > moveY; --x, --y) backwards.push_back(Op::Same);
    backwards.push_back(down ? Op::Added : Op::Removed);
    x = fromX;
    y = fromY;
  }
  for (; x > 0 && y > 0; --x, --y) backwards.push_back(Op::Same);
  ops.insert(ops.end(), backwards.rbegin(), backwards.rend());
  return true;
}

// "start,count" of a hunk's range, 1-based, as diff -u writes it: the count
// left out when it is 1, and an empty range named by the line before it.
void appendRange(std::string& out, size_t first, size_t count) {
  out += std::to_string(count == 0 ? first : first + 1);
  if (count != 1) {
    out += ',';
    out += std::to_string(count);
  }
}

// One line of a hunk, cut to limits.lineBytes at a character start.
void appendLine(std::string& out, Op op, std::string_view line, const DiffLimits& limits) {
  out += static_cast<char>(op);
  bool feed = line.ends_with('\n');
  if (feed) line.remove_suffix(1);
  if (line.size() > limits.lineBytes) {
    size_t cut = limits.lineBytes;
    for (size_t back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80; ++back) --cut;
    out += line.substr(0, cut);
    out += "… (";
    out += std::to_string(line.size() - cut);
    out += " more bytes)";
  } else {
    out += line;
  }
  out += '\n';
  if (!feed) out += "\\ No newline at end of file\n";
}

}  // namespace

LineDiff diffLines(std::string_view oldText, std::string_view newText, DiffLimits limits) {
  std::vector<std::string_view> oldLines = splitLines(oldText), newLines = splitLines(newText);
  size_t prefix = 0;
  while (prefix < oldLines.size() && prefix < newLines.size() && oldLines[prefix] == newLines[prefix]) ++prefix;
  size_t suffix = 0;
  while (suffix < oldLines.size() - prefix && suffix < newLines.size() - prefix &&
         oldLines[oldLines.size() - 1 - suffix] == newLines[newLines.size() - 1 - suffix]) {
    ++suffix;
  }

  // The stretch between, its lines as numbers.
  std::unordered_map<std::string_view, uint32_t> numbers;
  auto number = [&numbers](std::string_view line) {
    return numbers.emplace(line, static_cast<uint32_t>(numbers.size())).first->second;
  };
  std::vector<uint32_t> a, b;
  for (size_t i = prefix; i < oldLines.size() - suffix; ++i) a.push_back(number(oldLines[i]));
  for (size_t i = prefix; i < newLines.size() - suffix; ++i) b.push_back(number(newLines[i]));

  std::vector<Op> ops(prefix, Op::Same);
  if (!shortestEdits(a, b, kMaxEdits, ops)) {
    ops.insert(ops.end(), a.size(), Op::Removed);
    ops.insert(ops.end(), b.size(), Op::Added);
  }
  ops.insert(ops.end(), suffix, Op::Same);

  LineDiff diff;
  size_t shown = 0;
  size_t oldAt = 0, newAt = 0;  // lines before op i
  for (size_t i = 0; i < ops.size();) {
    if (ops[i] == Op::Same) {
      ++i, ++oldAt, ++newAt;
      continue;
    }
    // A hunk: context before, then changes until a run of more than twice
    // the context separates the next one, then context after.
    size_t before = std::min(kContext, std::min(oldAt, newAt));
    size_t start = i - before;
    size_t end = i;
    for (;;) {
      while (end < ops.size() && ops[end] != Op::Same) ++end;
      size_t run = end;
      while (run < ops.size() && ops[run] == Op::Same) ++run;
      if (run < ops.size() && run - end <= 2 * kContext) {
        end = run;
        continue;
      }
      end = std::min(run, end + kContext);
      break;
    }
    size_t oldStart = oldAt - before, newStart = newAt - before;
    size_t oldCount = 0, newCount = 0;
    for (size_t j = start; j < end; ++j) {
      oldCount += ops[j] != Op::Added;
      newCount += ops[j] != Op::Removed;
    }
    if (shown < limits.lines) {
      diff.hunks += "@@ -";
      appendRange(diff.hunks, oldStart, oldCount);
      diff.hunks += " +";
      appendRange(diff.hunks, newStart, newCount);
      diff.hunks += " @@\n";
    }
    size_t o = oldStart, n = newStart;
    for (size_t j = start; j < end; ++j) {
      Op op = ops[j];
      std::string_view line = op == Op::Added ? newLines[n] : oldLines[o];
      if (shown < limits.lines) {
        appendLine(diff.hunks, op, line, limits);
        ++shown;
      } else {
        ++diff.hiddenLines;
      }
      o += op != Op::Added;
      n += op != Op::Removed;
    }
    oldAt = o;
    newAt = n;
    i = end;
  }
  return diff;
}
