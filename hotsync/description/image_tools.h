// Handheld images from descriptions and back: what `hotsync image`, the demo and the
// end-to-end tests build handhelds with and compare them by.
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_IMAGE_TOOLS_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_IMAGE_TOOLS_H_

#include <string>
#include <vector>

#include "hotsync/database/database.h"
#include "util/status.h"

namespace hotsync::description {

// Reads a description file, or every *.txt file of a directory in the order of their names,
// into databases. At the first fault, its failure with the message naming the file and line
// (Corrupt for a malformed description, the reading's own code for a file that cannot be read).
vornsync::Status ReadDescriptions(const std::string& path,
                                  std::vector<database::Database>* databases);

// Adds the databases to the image in directory (created when missing), each written to its
// file. A database whose name the image holds already is refused (Exists), and nothing more is
// added. *opened tells whether the image could be opened at all.
vornsync::Status BuildImage(const std::vector<database::Database>& databases,
                            const std::string& directory, bool* opened);

// The canonical description of the image in directory (without the databases' times unless
// withTimes); *problems receives one line per file that could not be read. Reads the image
// as ImageStore::OpenForReading does (also while a synchronization holds it), and fails as it
// does when the image cannot be opened.
vornsync::Status DescribeImage(const std::string& directory, bool withTimes,
                               std::string* description, std::vector<std::string>* problems);

}  // namespace hotsync::description

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_IMAGE_TOOLS_H_
