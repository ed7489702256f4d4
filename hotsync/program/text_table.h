// A plain text table: a header row and rows of cells, columns as wide as their widest cell.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_TEXT_TABLE_H_
#define VORNSYNC_HOTSYNC_PROGRAM_TEXT_TABLE_H_

#include <string>
#include <vector>

namespace hotsync::program {

class TextTable {
 public:
  // rightAligned names the columns (by index) whose cells are aligned right (numbers).
  explicit TextTable(std::vector<std::string> headers, std::vector<size_t> rightAligned = {});

  // REQUIRES: cells are UTF-8 texts without line feeds (TerminalText gives such).
  void AddRow(std::vector<std::string> cells);
  bool empty() const { return rows_.empty(); }

  // Every row, each line starting with indent; trailing blanks are dropped.
  std::string Render(const std::string& indent = "") const;

 private:
  std::vector<std::string> headers_;
  std::vector<bool> right_;
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_TEXT_TABLE_H_
