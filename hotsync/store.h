// Where the host keeps the handheld's databases. The Sync Manager operations work on the
// Database models a store hands out; a store only finds, adds and makes databases durable.
#ifndef VORNSYNC_HOTSYNC_STORE_H_
#define VORNSYNC_HOTSYNC_STORE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "hotsync/database.h"

namespace hotsync {

class Store {
 public:
  virtual ~Store() = default;

  // Every database, in the listing order: by name, byte by byte. The pointers stay valid until
  // the store is destroyed.
  virtual std::vector<Database*> List() = 0;
  // The database of that name (names compare byte by byte), or nullptr.
  virtual Database* Find(const std::string& name) = 0;
  // Adds a new database whose name no database has; 0 or a kSmErr code.
  virtual int32_t Add(Database database) = 0;
  // Makes the database's current state durable (when it is closed); 0 or a kSmErr code.
  virtual int32_t Commit(const std::string& name) = 0;
};

}  // namespace hotsync

#endif  // VORNSYNC_HOTSYNC_STORE_H_
