#include "gofmt_align.h"

#include "go_math.h"
#include "go_quote.h"

// What gofmt does with a map whose entries stand one a line: each line is
// a cell, the key and its colon, then the code. The cells of consecutive
// lines form a column, padded to its widest cell and one space; the column
// breaks before a line when the key's size is far from the sizes of the
// keys since the last break (their geometric mean), unless both this key
// and the one before it are small. A key's size is its length in bytes as
// written (quotes and escapes included); a cell's width counts characters.
// A line longer than gofmt's limit for one line is no cell: it keeps a
// single space and stands apart from its neighbours.

namespace {

constexpr size_t kLineLimit = 1000000;  // longer is taken as not fitting on one line
constexpr size_t kSmallSize = 40;       // two keys this small always align
constexpr double kBreakRatio = 2.5;     // the size ratio, either way, that breaks

size_t quotedSize(std::string_view s) { return quotedBodySize(s) + 2; }

// The column so far: its first line, and the sum of the logs of its key
// sizes (0 for a line that is no cell). Most keys are small, and most
// columns never need the sum: it is taken only when asked for, in the order
// gofmt takes it, so it comes out the same to the last bit.
struct Column {
  size_t first = 0;
  size_t summed = 0;  // lines whose sizes are in logSum
  double logSum = 0;
  int count = 0;      // cells
};

// Whether the column breaks before line i, a key of size, after one of
// prevSize; sizes holds the key sizes of the lines before it.
bool breaksBefore(Column& column, const size_t* sizes, size_t i, size_t prevSize, size_t size) {
  if (prevSize == 0 || size == 0) return true;
  if (column.count == 0 || (prevSize <= kSmallSize && size <= kSmallSize)) return false;
  for (; column.summed < i; ++column.summed) {
    if (sizes[column.summed] > 0) column.logSum += goLog(static_cast<double>(sizes[column.summed]));
  }
  double geomean = goExp(column.logSum / static_cast<double>(column.count));
  double ratio = static_cast<double>(size) / geomean;
  return kBreakRatio * ratio <= 1 || kBreakRatio <= ratio;
}

// Pads the lines [first, end) of one column; the key sizes, 0 for a line
// that is no cell, are in spaces.
void padColumn(fieldMap map, size_t first, size_t end, size_t* spaces) {
  if (end - first == 1) {
    spaces[first] = 1;
    return;
  }
  size_t widest = 0;
  for (size_t i = first; i < end; ++i) {
    if (spaces[i] == 0) continue;
    spaces[i] = quotedBodyWidth(map[i].first) + 2;
    if (spaces[i] > widest) widest = spaces[i];
  }
  for (size_t i = first; i < end; ++i) spaces[i] = spaces[i] == 0 ? 1 : widest - spaces[i] + 1;
}

}  // namespace

void appendGofmtSpaces(fieldMap map, std::vector<size_t>& spaces) {
  size_t base = spaces.size();
  if (map.size() < 2) {
    spaces.resize(base + map.size(), 1);
    return;
  }
  spaces.resize(base + map.size());
  size_t* lines = spaces.data() + base;
  Column column;
  size_t prevSize = 0;
  for (size_t i = 0; i < map.size(); ++i) {
    const auto& [field, code] = map[i];
    size_t keySize = quotedSize(field);
    size_t size = keySize + 2 + quotedSize(code) <= kLineLimit ? keySize : 0;
    if (i > 0 && breaksBefore(column, lines, i, prevSize, size)) {
      padColumn(map, column.first, i, lines);
      column = Column{i, i, 0, 0};
    }
    lines[i] = size;
    column.count += size > 0;
    prevSize = size;
  }
  padColumn(map, column.first, map.size(), lines);
}
