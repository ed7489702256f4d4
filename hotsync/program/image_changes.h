// What a synchronization changed in a handheld image: the databases added, changed and removed,
// with their records (or resources) added, changed and deleted, as the dry run shows them.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_IMAGE_CHANGES_H_
#define VORNSYNC_HOTSYNC_PROGRAM_IMAGE_CHANGES_H_

#include <map>
#include <ostream>
#include <string>

#include "hotsync/database/database.h"

namespace hotsync::program {

// The databases of an image folder by name, with the file that holds each.
struct ImageDatabase {
  std::string fileName;
  database::Database database;
};
using ImageDatabases = std::map<std::string, ImageDatabase>;

// The well-formed databases of the image folder (none when it is not a folder).
ImageDatabases ReadImage(const std::string& folder);

// "Handheld image SHOWN:" and a line for each database added, changed or removed, or
// "  no change".
void PrintImageChanges(const std::string& shown, const ImageDatabases& before,
                       const ImageDatabases& after, std::ostream& out);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_IMAGE_CHANGES_H_
