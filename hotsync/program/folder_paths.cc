#include "hotsync/program/folder_paths.h"

#include <algorithm>

namespace hotsync::program {

std::string WithoutTrailingSeparators(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

std::vector<std::string> PathComponents(const std::string& path, char separator) {
  std::vector<std::string> components;
  std::string component;
  for (size_t at = 0; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/' && path[at] != separator) {
      component.push_back(path[at]);
      continue;
    }
    if (!component.empty() && component != ".") components.push_back(component);
    component.clear();
  }
  return components;
}

bool LiesIn(const std::string& inner, const std::string& outer, char separator,
            std::string* relative) {
  const std::vector<std::string> in = PathComponents(inner, separator);
  const std::vector<std::string> out = PathComponents(outer, separator);
  if (in.size() < out.size() || !std::equal(out.begin(), out.end(), in.begin())) return false;
  if (relative != nullptr) {
    relative->clear();
    for (size_t i = out.size(); i < in.size(); ++i) {
      *relative = JoinRelative(*relative, in[i], separator);
    }
  }
  return true;
}

std::string JoinRelative(const std::string& relative, const std::string& name, char separator) {
  return relative.empty() ? name : relative + separator + name;
}

std::string ParentOf(const std::string& relative, char separator) {
  const size_t end = relative.find_last_of(std::string("/") + separator);
  return end == std::string::npos ? "" : relative.substr(0, end);
}

}  // namespace hotsync::program
