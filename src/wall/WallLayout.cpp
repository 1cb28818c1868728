/*
 * Describes how a window is divided into cells and how a picture fits into one. A layout comes
 * from text, from a cell count or from given sides; CellSpans turns it into spans on a grid, and
 * CellRects scales those to pixels. ChooseStream uses Letterbox to find the size at which a
 * picture would really be shown. The order of CellSpans is the order of the cells, so CellCount
 * and CellRects must agree with it.
 */
#include "wall/WallLayout.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace npk {

namespace {

struct TNamedLayout {
  std::string_view name;
  TLayoutKind kind;
  int side;  // of the square grid under it
};

// Text and ParseLayout both use this table, so a name written by one is read by the other. A new
// kind also needs its case in CellCount and CellSpans.
constexpr TNamedLayout kBigCellLayouts[] = {
    {"1+5", TLayoutKind::OnePlusFive, 3},
    {"1+7", TLayoutKind::OnePlusSeven, 4},
    {"1+12", TLayoutKind::OnePlusTwelve, 4},
    {"2+8", TLayoutKind::TwoPlusEight, 4},
};

// The whole text must be a number: "3a" and "" give nothing. "-1" does parse, so the caller checks
// the range.
std::optional<int> SmallNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The grid's cells not covered by `big`, row by row.
void AddSmallCells(std::vector<TCellSpan>& out, int side, const std::vector<TCellSpan>& big) {
  for (int row = 0; row < side; ++row)
    for (int column = 0; column < side; ++column) {
      // Callers pass the same vector as out and big. That works because each search ends before
      // the push_back, and an added 1x1 cell covers only its own position, which is not visited
      // again.
      const bool covered = std::any_of(big.begin(), big.end(), [&](const TCellSpan& b) {
        return column >= b.Column && column < b.Column + b.Columns && row >= b.Row && row < b.Row + b.Rows;
      });
      if (!covered) out.push_back({column, row, 1, 1});
    }
}

// Where grid line i of n falls in a length that starts at origin.
int GridLine(int origin, int length, int i, int n) {
  // Rounding lines rather than widths spreads the remainder: 1000 in 3 gives lines at 0, 333, 666
  // and 1000. The 64-bit product cannot overflow.
  return origin + static_cast<int>(static_cast<int64_t>(length) * i / n);
}

}  // namespace

TLayout GridLayout(int rows, int columns) {
  return {TLayoutKind::Grid, rows, columns};
}

// Must match the length of CellSpans, as it does while a grid's sides are within 1 to
// kMaxGridSide. For 1+5: 9 squares, less the 4 under the big cell, plus that cell, is 6.
int TLayout::CellCount() const {
  switch (Kind) {
    case TLayoutKind::Grid:
      return Rows * Columns;
    case TLayoutKind::OnePlusFive:
      return 6;
    case TLayoutKind::OnePlusSeven:
      return 8;
    case TLayoutKind::OnePlusTwelve:
      return 13;
    case TLayoutKind::TwoPlusEight:
      return 10;
    case TLayoutKind::Invalid:
      break;
  }
  return 0;
}

std::string TLayout::Text() const {
  if (Kind == TLayoutKind::Grid) return std::to_string(Rows) + "x" + std::to_string(Columns);
  for (const TNamedLayout& named : kBigCellLayouts)
    if (named.kind == Kind) return std::string(named.name);
  return {};
}

// Rows come first: "2x3" is two rows of three. "2x3x4" fails, since "3x4" is not a number.
std::optional<TLayout> ParseLayout(std::string_view text) {
  for (const TNamedLayout& named : kBigCellLayouts)
    if (text == named.name) return TLayout{named.kind, named.side, named.side};
  const size_t x = text.find_first_of("xX");
  if (x == std::string_view::npos) return std::nullopt;
  const auto rows = SmallNumber(text.substr(0, x));
  const auto columns = SmallNumber(text.substr(x + 1));
  if (!rows || !columns || *rows < 1 || *rows > kMaxGridSide || *columns < 1 || *columns > kMaxGridSide)
    return std::nullopt;
  return GridLayout(*rows, *columns);
}

// Takes the smallest square that holds the cells, then drops the rows not needed: 5 gives 3
// columns and (5 + 2) / 3 = 2 rows. Zero or less counts as one cell.
TLayout GridFor(int cells) {
  cells = std::clamp(cells, 1, kMaxWallCells);
  int columns = 1;
  while (columns * columns < cells) ++columns;
  const int rows = (cells + columns - 1) / columns;
  return GridLayout(rows, columns);
}

std::vector<TCellSpan> CellSpans(const TLayout& layout) {
  std::vector<TCellSpan> out;
  switch (layout.Kind) {
    case TLayoutKind::Grid:
      // A grid out of range gets no spans, so CellRects returns nothing and never divides by a
      // zero side.
      if (layout.Rows < 1 || layout.Columns < 1 || layout.Rows > kMaxGridSide ||
          layout.Columns > kMaxGridSide)
        break;
      for (int row = 0; row < layout.Rows; ++row)
        for (int column = 0; column < layout.Columns; ++column) out.push_back({column, row, 1, 1});
      break;
    case TLayoutKind::OnePlusFive:
      // Big cells go in first and so have the lowest numbers, even in 1+12, where the big one sits
      // in the middle.
      out = {{0, 0, 2, 2}};
      AddSmallCells(out, 3, out);
      break;
    case TLayoutKind::OnePlusSeven:
      out = {{0, 0, 3, 3}};
      AddSmallCells(out, 4, out);
      break;
    case TLayoutKind::OnePlusTwelve:
      out = {{1, 1, 2, 2}};
      AddSmallCells(out, 4, out);
      break;
    case TLayoutKind::TwoPlusEight:
      out = {{0, 0, 2, 2}, {2, 0, 2, 2}};
      AddSmallCells(out, 4, out);
      break;
    case TLayoutKind::Invalid:
      break;
  }
  return out;
}

// For the kinds with big cells, Rows and Columns must be the side of the grid beneath, as
// ParseLayout sets them; the spans are scaled by them.
std::vector<QRect> CellRects(const TLayout& layout, const QRect& area) {
  std::vector<QRect> out;
  const int w = std::max(0, area.width()), h = std::max(0, area.height());
  for (const TCellSpan& s : CellSpans(layout)) {
    const int left = GridLine(area.x(), w, s.Column, layout.Columns);
    const int right = GridLine(area.x(), w, s.Column + s.Columns, layout.Columns);
    const int top = GridLine(area.y(), h, s.Row, layout.Rows);
    const int bottom = GridLine(area.y(), h, s.Row + s.Rows, layout.Rows);
    // The size is the distance between two lines, and neighbours share a line, so cells meet
    // without gaps or overlaps.
    out.emplace_back(left, top, right - left, bottom - top);
  }
  return out;
}

QRect Letterbox(const QRect& cell, const QSize& picture) {
  // A picture of unknown size gets the whole cell.
  if (picture.width() <= 0 || picture.height() <= 0 || cell.width() <= 0 || cell.height() <= 0) return cell;
  // Compare the shapes in 64 bits: a picture may be 16384 wide and a cell as much.
  const int64_t byWidth = static_cast<int64_t>(cell.width()) * picture.height();
  // Cross products compare the two ratios without division. Cell 400x300 and picture 1920x1080:
  // 432000 against 576000, so the height shrinks to (432000 + 960) / 1920 = 225. The added half of
  // the divisor rounds to nearest.
  const int64_t byHeight = static_cast<int64_t>(cell.height()) * picture.width();
  int w = cell.width(), h = cell.height();
  if (byWidth > byHeight)  // the cell is wider than the picture: bars left and right
    w = static_cast<int>((static_cast<int64_t>(h) * picture.width() + picture.height() / 2) /
                         picture.height());
  else if (byWidth < byHeight)  // taller: bars above and below
    h = static_cast<int>((static_cast<int64_t>(w) * picture.height() + picture.width() / 2) /
                         picture.width());
  // A very thin picture could round to 0; it keeps at least one pixel.
  w = std::clamp(w, 1, cell.width());
  h = std::clamp(h, 1, cell.height());
  return {cell.x() + (cell.width() - w) / 2, cell.y() + (cell.height() - h) / 2, w, h};
}

const char* StreamChoiceName(TStreamChoice choice) {
  switch (choice) {
    case TStreamChoice::Sub:
      return "sub";
    case TStreamChoice::Main:
      return "main";
    case TStreamChoice::None:
      break;
  }
  return "";
}

// Main is chosen only when the picture would be enlarged beyond the sub-stream's size in either
// direction; an equal size stays with Sub. Without a main stream, or before the sub-stream's size
// is known, it is Sub.
TStreamChoice ChooseStream(const QSize& shown, const QSize& sub, bool hasMain, bool keepAspect) {
  if (!hasMain || sub.width() <= 0 || sub.height() <= 0) return TStreamChoice::Sub;
  // The bars do not count: a 640x360 sub-stream in a 640x480 cell is shown at 640x360 and stays
  // Sub, but stretched to 480 lines it gives Main.
  const QSize fitted = keepAspect ? Letterbox(QRect(QPoint(0, 0), shown), sub).size() : shown;
  return fitted.width() > sub.width() || fitted.height() > sub.height() ? TStreamChoice::Main
                                                                        : TStreamChoice::Sub;
}

}  // namespace npk
