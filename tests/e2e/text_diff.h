// A line diff for the messages of failed comparisons.
#ifndef VORNSYNC_TESTS_E2E_TEXT_DIFF_H_
#define VORNSYNC_TESTS_E2E_TEXT_DIFF_H_

#include <algorithm>
#include <string>
#include <vector>

namespace hotsync::e2e {

// A newline ends a line instead of opening another, so "a\n\nb\n" gives "a", "" and "b", and an
// empty text gives no lines. Texts that differ only in the final newline therefore split alike.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// "-" lines only in expected, "+" lines only in actual, "  " lines in both (near a change).
inline std::string LineDiff(const std::string& expected, const std::string& actual) {
  std::vector<std::string> a = SplitLines(expected), b = SplitLines(actual);
  constexpr size_t kMaxLines = 3000;
  std::string out = "--- expected\n+++ actual\n";
  // The table below has (a + 1) * (b + 1) cells, about nine million at 3000 lines each. Longer
  // texts get only their first differing line.
  if (a.size() > kMaxLines || b.size() > kMaxLines) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    out += "first difference at line " + std::to_string(i + 1) + ":\n";
    // When one text is the beginning of the other, only the longer one still has a line to print
    // here.
    if (i < a.size()) out += "-" + a[i] + "\n";
    if (i < b.size()) out += "+" + b[i] + "\n";
    return out;
  }
  // Longest common subsequence, then a walk that prints changes with a line of context.
  std::vector<std::vector<unsigned>> lcs(a.size() + 1, std::vector<unsigned>(b.size() + 1, 0));
  // lcs[i][j] is the longest common subsequence of a from i and b from j. Filling from the ends
  // means the three neighbours it reads are ready; the extra last row and column stay 0.
  for (size_t i = a.size(); i-- > 0;) {
    for (size_t j = b.size(); j-- > 0;) {
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  struct Row {
    char mark;
    std::string text;
  };
  std::vector<Row> rows;
  size_t i = 0, j = 0;
  while (i < a.size() || j < b.size()) {
    if (i < a.size() && j < b.size() && a[i] == b[j]) {
      rows.push_back({' ', a[i++]});
      ++j;
    } else if (j < b.size() && (i == a.size() || lcs[i][j + 1] >= lcs[i + 1][j])) {
      // Ties go here, so a replaced line prints its "+" before its "-". The i == a.size() test
      // comes first because lcs[i + 1] would then be past the table.
      rows.push_back({'+', b[j++]});
    } else {
      rows.push_back({'-', a[i++]});
    }
  }
  bool skipped = false;
  for (size_t r = 0; r < rows.size(); ++r) {
    bool near = false;
    // An unchanged row is kept if a change lies within two rows of it. The r >= 2 test keeps the
    // unsigned subtraction from wrapping.
    for (size_t k = r >= 2 ? r - 2 : 0; k < std::min(rows.size(), r + 3); ++k) {
      near = near || rows[k].mark != ' ';
    }
    if (!near) {
      // A run of dropped rows gives a single "...".
      if (!skipped) out += "  ...\n";
      skipped = true;
      continue;
    }
    skipped = false;
    out += (rows[r].mark == ' ' ? std::string("  ") : std::string(1, rows[r].mark)) + rows[r].text +
           "\n";
  }
  return out;
}

}  // namespace hotsync::e2e

#endif  // VORNSYNC_TESTS_E2E_TEXT_DIFF_H_
