// Where the host keeps the handheld's databases. The Sync Manager operations work on the
// Database models a store hands out; a store only finds, adds and makes databases durable.
#ifndef VORNSYNC_HOTSYNC_STORE_STORE_H_
#define VORNSYNC_HOTSYNC_STORE_STORE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "hotsync/database/database.h"

namespace hotsync::store {

class Store {
 public:
  virtual ~Store() = default;

  // Every database, in the listing order: by name, byte by byte. The pointers stay valid until
  // the store is destroyed.
  virtual std::vector<database::Database*> List() = 0;
  // The same databases in the same order, with how many records (or resources) each holds,
  // for what the header fields alone answer: a store may leave a database's records, resources
  // and blocks unread (and empty here) until it is found by name or listed.
  struct Listing {
    const database::Database* database = nullptr;  // as List() gives it
    size_t entries = 0;
  };
  virtual std::vector<Listing> Catalog() {
    std::vector<Listing> out;
    for (database::Database* database : List()) {
      out.push_back({database, database->isResourceDatabase() ? database->resources.size()
                                                              : database->records.size()});
    }
    return out;
  }
  // The database of that name (names compare byte by byte), or nullptr.
  virtual database::Database* Find(const std::string& name) = 0;
  // Adds a new database whose name no database has; 0 or a kSmErr code.
  virtual int32_t Add(database::Database database) = 0;
  // Adds a new database as Add does, except that a store that keeps files may leave the file
  // to the database's first commit (a database made and then filled is written once).
  virtual int32_t Create(database::Database database) { return Add(std::move(database)); }
  // Makes the database's current state durable (when it is closed); 0 or a kSmErr code.
  virtual int32_t Commit(const std::string& name) = 0;
};

}  // namespace hotsync::store

#endif  // VORNSYNC_HOTSYNC_STORE_STORE_H_
