// A plain text table: a header row and rows of cells, columns as wide as their widest cell,
// fitted into a width by cutting long texts.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_TEXT_TABLE_H_
#define VORNSYNC_HOTSYNC_PROGRAM_TEXT_TABLE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace hotsync::program {

// What ends a cell that was cut to fit: U+2026 HORIZONTAL ELLIPSIS.
inline constexpr char kEllipsis[] = "\xe2\x80\xa6";

// The number of characters of a UTF-8 text.
size_t TextWidth(const std::string& text);
// The text cut to at most width characters: its first width - 1 characters and kEllipsis when
// it is longer (nothing for width 0).
std::string CutText(const std::string& text, size_t width);

class TextTable {
 public:
  // rightAligned names the columns (by index) whose cells are aligned right (numbers); kept
  // names the columns that are never cut (dates, codes). Right-aligned columns are never cut.
  explicit TextTable(std::vector<std::string> headers, std::vector<size_t> rightAligned = {},
                     std::vector<size_t> kept = {});

  // REQUIRES: cells are UTF-8 texts without line feeds (TerminalText gives such).
  void AddRow(std::vector<std::string> cells);
  bool empty() const { return rows_.empty(); }

  // Every row, each line starting with indent; trailing blanks are dropped. A column whose
  // cells are all empty is left out (when the table has rows). With width 0 every cell is
  // shown whole. Otherwise, when the lines would be longer than width characters, first the
  // headers that are wider than their column's cells are cut (down to the cells, or a few
  // characters), then the widest of the columns that may be cut are made narrower, each no
  // less than a few characters; a text that was cut ends with kEllipsis. A table that does not
  // fit even so is as narrow as that.
  std::string Render(const std::string& indent = "", size_t width = 0) const;

 private:
  std::vector<std::string> headers_;
  std::vector<bool> right_;
  std::vector<bool> kept_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_TEXT_TABLE_H_
