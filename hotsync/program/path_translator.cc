#include "hotsync/program/path_translator.h"

#include <algorithm>

namespace hotsync::program {

PathTranslator::PathTranslator(std::ostream& target,
                               std::vector<std::pair<std::string, std::string>> paths)
    : target_(target), paths_(std::move(paths)) {
  std::stable_sort(paths_.begin(), paths_.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
}

PathTranslator::~PathTranslator() { Finish(); }

void PathTranslator::Finish() {
  if (!line_.empty()) Emit();
  target_.flush();
}

std::string PathTranslator::Translate(std::string_view text) const {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    bool matched = false;
    for (const auto& [from, to] : paths_) {
      if (!from.empty() && text.compare(at, from.size(), from) == 0) {
        out += to;
        at += from.size();
        matched = true;
        break;
      }
    }
    if (!matched) out.push_back(text[at++]);
  }
  return out;
}

int PathTranslator::overflow(int c) {
  if (c == traits_type::eof()) return traits_type::not_eof(c);
  line_.push_back(static_cast<char>(c));
  if (c == '\n') Emit();
  return c;
}

std::streamsize PathTranslator::xsputn(const char* s, std::streamsize n) {
  for (std::streamsize i = 0; i < n; ++i) overflow(static_cast<unsigned char>(s[i]));
  return n;
}

int PathTranslator::sync() {
  target_.flush();
  return 0;
}

void PathTranslator::Emit() {
  target_ << Translate(line_);
  line_.clear();
}

}  // namespace hotsync::program
