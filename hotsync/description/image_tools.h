// Handheld images from descriptions and back: what `hotsync image`, the demo and the
// end-to-end tests build handhelds with and compare them by.
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_IMAGE_TOOLS_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_IMAGE_TOOLS_H_

#include <string>
#include <vector>

#include "hotsync/database.h"

namespace hotsync::program {

// Reads a description file, or every *.txt file of a directory in the order of their names,
// into databases. False with *error naming the file and line at the first fault.
bool ReadDescriptions(const std::string& path, std::vector<Database>* databases,
                      std::string* error);

// Adds the databases to the image in directory (created when missing), each written to its
// file. A database whose name the image holds already is refused, and nothing more is added.
// *opened tells whether the image could be opened at all.
bool BuildImage(const std::vector<Database>& databases, const std::string& directory, bool* opened,
                std::string* error);

// The canonical description of the image in directory (without the databases' times unless
// withTimes); *problems receives one line per file that could not be read. False with *error
// set when the image cannot be opened.
bool DescribeImage(const std::string& directory, bool withTimes, std::string* description,
                   std::vector<std::string>* problems, std::string* error);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_IMAGE_TOOLS_H_
