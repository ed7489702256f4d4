#include "conduit/sync_properties.h"

#include <cstddef>

namespace vornsync {
namespace {

std::string BoundedText(const char* text, size_t room) {
  if (text == nullptr) return std::string();
  size_t length = 0;
  while (length < room && text[length] != '\0') ++length;
  return std::string(text, length);
}

}  // namespace

std::string DesktopFolderOf(const SyncProperties& properties) {
  return BoundedText(properties.desktopFolder, sizeof(properties.desktopFolder));
}

std::string FirstDatabaseOf(const SyncProperties& properties) {
  return BoundedText(properties.firstDatabase, 31);
}

}  // namespace vornsync
