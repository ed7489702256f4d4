// A store held in memory: what the unit tests set a handheld up in, in one statement, and
// compare afterwards.
#ifndef VORNSYNC_HOTSYNC_STORE_MEMORY_STORE_H_
#define VORNSYNC_HOTSYNC_STORE_MEMORY_STORE_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/host_export.h"
#include "hotsync/store/store.h"

namespace hotsync::store {

class HOTSYNC_API MemoryStore final : public Store {
 public:
  MemoryStore() = default;
  explicit MemoryStore(std::vector<database::Database> databases);

  std::vector<database::Database*> List() override;
  database::Database* Find(const std::string& name) override;
  int32_t Add(database::Database database) override;
  int32_t Commit(const std::string& name) override;

  // How often each database was committed (closed after work on it).
  int CommitCount(const std::string& name) const;

 private:
  std::map<std::string, std::unique_ptr<database::Database>> databases_;
  std::map<std::string, int> commits_;
};

}  // namespace hotsync::store

#endif  // VORNSYNC_HOTSYNC_STORE_MEMORY_STORE_H_
