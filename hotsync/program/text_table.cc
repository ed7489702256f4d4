#include "hotsync/program/text_table.h"

#include <algorithm>

namespace hotsync::program {
namespace {

// The number of characters of a UTF-8 text.
size_t Width(const std::string& text) {
  size_t width = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

}  // namespace

TextTable::TextTable(std::vector<std::string> headers, std::vector<size_t> rightAligned)
    : headers_(std::move(headers)), right_(headers_.size(), false) {
  for (size_t column : rightAligned) {
    if (column < right_.size()) right_[column] = true;
  }
}

void TextTable::AddRow(std::vector<std::string> cells) {
  cells.resize(headers_.size());
  rows_.push_back(std::move(cells));
}

std::string TextTable::Render(const std::string& indent) const {
  std::vector<size_t> widths(headers_.size());
  for (size_t c = 0; c < headers_.size(); ++c) widths[c] = Width(headers_[c]);
  for (const auto& row : rows_) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c]));
  }
  std::string out;
  auto renderRow = [&](const std::vector<std::string>& row) {
    std::string line = indent;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += "  ";
      std::string padding(widths[c] - Width(row[c]), ' ');
      line += right_[c] ? padding + row[c] : row[c] + padding;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  };
  renderRow(headers_);
  for (const auto& row : rows_) renderRow(row);
  return out;
}

}  // namespace hotsync::program
