/*
 * Keeps a borrowed pointer to the host's record while a CurrentSyncScope lives, and copies text
 * out of it on request. Scopes must not nest: leaving the inner one empties the slot instead of
 * restoring the outer record.
 */
#include "conduit/current_sync.h"

#include <cstring>

namespace vornsync {
namespace {
const SyncProperties* g_properties = nullptr;
unsigned g_serial = 0;

std::string BoundedText(const char* text, size_t room) {
  if (text == nullptr) return std::string();
  size_t length = 0;
  while (length < room && text[length] != '\0') ++length;
  return std::string(text, length);
}
}  // namespace

CurrentSyncScope::CurrentSyncScope(const SyncProperties* properties) {
  g_properties = properties;
  ++g_serial;
}
CurrentSyncScope::~CurrentSyncScope() { g_properties = nullptr; }

const SyncProperties* CurrentSyncProperties() { return g_properties; }

unsigned CurrentSyncSerial() { return g_serial; }

std::string DefaultDesktopFolder() {
  if (g_properties == nullptr) return std::string();
  return BoundedText(g_properties->desktopFolder, sizeof(g_properties->desktopFolder));
}

std::string FirstDatabaseName() {
  if (g_properties == nullptr) return std::string();
  // firstDatabase is a pointer, so sizeof would give the pointer's width, not the room for text.
  return BoundedText(g_properties->firstDatabase, 31);
}

}  // namespace vornsync
