// The wall's layouts: a view's cells as rectangles of its window, the
// picture's place inside a cell, and which of a camera's streams a cell
// shows. Pure geometry; no widgets.
#pragma once

#include <QRect>
#include <QSize>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace npk {

inline constexpr int kMaxWallCells = 64;
inline constexpr int kMaxGridSide = 8;

enum class TLayoutKind {
  Invalid,
  Grid,           // "RxC": R rows of C equal cells, 1x1 to 8x8
  OnePlusFive,    // "1+5": one cell of 2x2 in a 3x3 grid, five small ones
  OnePlusSeven,   // "1+7": one cell of 3x3 in a 4x4 grid, seven small ones
  OnePlusTwelve,  // "1+12": one cell of 2x2 in the middle of a 4x4 grid, twelve around it
  TwoPlusEight,   // "2+8": two cells of 2x2 side by side over two rows of four
};

struct TLayout {
  TLayoutKind Kind = TLayoutKind::Invalid;
  // The grid the cells are cut from: the layout's own for Grid, the grid
  // under the big cells for the others.
  int Rows = 0;
  int Columns = 0;

  int CellCount() const;
  // As the cameras file writes it: "3x3", "1+5".
  std::string Text() const;
  bool operator==(const TLayout&) const = default;
};

TLayout GridLayout(int rows, int columns);

// "RxC" (R and C from 1 to 8; "x" in either case) or one of "1+5", "1+7",
// "1+12", "2+8"; nothing for any other text.
std::optional<TLayout> ParseLayout(std::string_view text);

// The smallest grid that holds `cells` cells and is as square as it can be
// (columns first: 3 cells are 2x2, 5 are 2x3, 7 are 3x3); 1x1 for none, 8x8
// for more than 64.
TLayout GridFor(int cells);

// A cell in units of the layout's grid.
struct TCellSpan {
  int Column = 0;
  int Row = 0;
  int Columns = 1;
  int Rows = 1;
  bool operator==(const TCellSpan&) const = default;
};

// The layout's cells in their order: big cells first, then the small ones
// row by row. Empty for an invalid layout.
std::vector<TCellSpan> CellSpans(const TLayout& layout);

// The cells' rectangles in `area`. The grid's lines fall on whole pixels and
// the cells tile the area without a gap or an overlap: a line that cannot be
// placed evenly gives one cell a pixel more than its neighbour.
std::vector<QRect> CellRects(const TLayout& layout, const QRect& area);

// The largest rectangle of the picture's shape that fits in `cell`, centred
// (the bars are what is left); the whole cell when the picture has no size.
QRect Letterbox(const QRect& cell, const QSize& picture);

enum class TStreamChoice { None, Sub, Main };
const char* StreamChoiceName(TStreamChoice choice);  // "", "sub", "main"

// Which stream a cell shows. `shown` is the cell's picture area; `sub` the
// sub-stream's picture size (empty until it is known). A camera with a main
// stream shows it when the sub-stream's picture would be enlarged to fill
// the cell (letterboxed when keepAspect), else the sub-stream; without a main
// stream, always the sub-stream.
TStreamChoice ChooseStream(const QSize& shown, const QSize& sub, bool hasMain, bool keepAspect);

}  // namespace npk
