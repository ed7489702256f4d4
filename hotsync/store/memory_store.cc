#include "hotsync/store/memory_store.h"

#include <utility>

#include "host/sync_manager.h"

namespace hotsync::store {

MemoryStore::MemoryStore(std::vector<database::Database> databases) {
  for (database::Database& database : databases) Add(std::move(database));
}

std::vector<database::Database*> MemoryStore::List() {
  std::vector<database::Database*> out;
  out.reserve(databases_.size());
  for (auto& [name, database] : databases_) out.push_back(database.get());
  return out;
}

database::Database* MemoryStore::Find(const std::string& name) {
  auto found = databases_.find(name);
  return found == databases_.end() ? nullptr : found->second.get();
}

int32_t MemoryStore::Add(database::Database database) {
  if (databases_.count(database.name) != 0) return kSmErrAlreadyExists;
  std::string name = database.name;
  databases_.emplace(name, std::make_unique<database::Database>(std::move(database)));
  return 0;
}

int32_t MemoryStore::Commit(const std::string& name) {
  if (databases_.count(name) == 0) return kSmErrNotFound;
  ++commits_[name];
  return 0;
}

int MemoryStore::CommitCount(const std::string& name) const {
  auto found = commits_.find(name);
  return found == commits_.end() ? 0 : found->second;
}

}  // namespace hotsync::store
