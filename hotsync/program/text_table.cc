#include "hotsync/program/text_table.h"

#include <algorithm>

namespace hotsync::program {
namespace {

// A column that may be cut is made no narrower than this (or its widest cell, when narrower).
constexpr size_t kNarrowest = 4;

bool IsLeadByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The widths of columns (indexes into the vectors) that together take at most budget
// characters where they can: each as wide as it wants (natural) but no wider than one cap,
// the largest that fits, and no narrower than its floor; then what the cap left over, one
// character at a time, to the columns that it made narrower.
void FitByCap(const std::vector<size_t>& columns, const std::vector<size_t>& natural,
              const std::vector<size_t>& floor, size_t budget, std::vector<size_t>* widths) {
  auto widthAt = [&](size_t c, size_t cap) {
    return std::max(floor[c], std::min(natural[c], cap));
  };
  auto totalAt = [&](size_t cap) {
    size_t total = 0;
    for (size_t c : columns) total += widthAt(c, cap);
    return total;
  };
  size_t cap = 0;
  for (size_t c : columns) cap = std::max(cap, natural[c]);
  while (cap > 0 && totalAt(cap) > budget) --cap;
  size_t total = totalAt(cap);
  size_t left = budget > total ? budget - total : 0;
  for (size_t c : columns) (*widths)[c] = widthAt(c, cap);
  for (bool grew = true; left > 0 && grew;) {
    grew = false;
    for (size_t c : columns) {
      if (left > 0 && (*widths)[c] < natural[c]) {
        ++(*widths)[c];
        --left;
        grew = true;
      }
    }
  }
}

}  // namespace

size_t TextWidth(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), IsLeadByte));
}

std::string CutText(const std::string& text, size_t width) {
  if (TextWidth(text) <= width) return text;
  if (width == 0) return "";
  size_t kept = 0;
  size_t end = 0;
  while (end < text.size()) {
    if (IsLeadByte(text[end]) && kept++ == width - 1) break;
    ++end;
  }
  return text.substr(0, end) + kEllipsis;
}

TextTable::TextTable(std::vector<std::string> headers, std::vector<size_t> rightAligned,
                     std::vector<size_t> kept)
    : headers_(std::move(headers)), right_(headers_.size(), false), kept_(headers_.size(), false) {
  for (size_t column : rightAligned) {
    if (column < right_.size()) right_[column] = kept_[column] = true;
  }
  for (size_t column : kept) {
    if (column < kept_.size()) kept_[column] = true;
  }
}

void TextTable::AddRow(std::vector<std::string> cells) {
  cells.resize(headers_.size());
  rows_.push_back(std::move(cells));
}

std::string TextTable::Render(const std::string& indent, size_t width) const {
  // The columns shown, the width of their cells and their natural widths (the header's too).
  std::vector<size_t> shown;
  for (size_t c = 0; c < headers_.size(); ++c) {
    bool filled = rows_.empty();
    for (const auto& row : rows_) filled = filled || !row[c].empty();
    if (filled) shown.push_back(c);
  }
  std::vector<size_t> cells(headers_.size(), 0), natural(headers_.size(), 0);
  for (size_t c : shown) {
    for (const auto& row : rows_) cells[c] = std::max(cells[c], TextWidth(row[c]));
    natural[c] = std::max(cells[c], TextWidth(headers_[c]));
  }
  std::vector<size_t> widths = natural;

  size_t separators = TextWidth(indent) + (shown.empty() ? 0 : 2 * (shown.size() - 1));
  size_t total = separators;
  for (size_t c : shown) total += natural[c];
  if (width > 0 && total > width) {
    size_t budget = width > separators ? width - separators : 0;
    // First the headers that are wider than their cells are cut, down to their cells.
    std::vector<size_t> headerFloor(headers_.size(), 0);
    for (size_t c : shown) headerFloor[c] = std::min(natural[c], std::max(cells[c], kNarrowest));
    FitByCap(shown, natural, headerFloor, budget, &widths);
    total = 0;
    for (size_t c : shown) total += widths[c];
    if (total > budget) {
      // Then the cells of the columns that may be cut; the others keep their width.
      std::vector<size_t> cuttable;
      size_t kept = 0;
      for (size_t c : shown) {
        if (kept_[c]) {
          kept += headerFloor[c];
        } else {
          cuttable.push_back(c);
        }
      }
      std::vector<size_t> cellFloor(headers_.size(), 0);
      for (size_t c : cuttable) cellFloor[c] = std::min(headerFloor[c], kNarrowest);
      FitByCap(cuttable, headerFloor, cellFloor, budget > kept ? budget - kept : 0, &widths);
    }
  }

  std::string out;
  auto renderRow = [&](const std::vector<std::string>& row) {
    std::string line = indent;
    bool first = true;
    for (size_t c : shown) {
      if (!first) line += "  ";
      first = false;
      std::string cell = CutText(row[c], widths[c]);
      std::string padding(widths[c] - TextWidth(cell), ' ');
      line += right_[c] ? padding + cell : cell + padding;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  };
  renderRow(headers_);
  for (const auto& row : rows_) renderRow(row);
  return out;
}

}  // namespace hotsync::program
