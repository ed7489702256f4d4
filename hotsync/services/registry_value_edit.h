// Setting one text value of one key in a registry export file's text, in place: the rest of the
// file (comments, other keys, line ends, encoding) stays byte for byte as the user wrote it.
#ifndef VORNSYNC_HOTSYNC_SERVICES_REGISTRY_VALUE_EDIT_H_
#define VORNSYNC_HOTSYNC_SERVICES_REGISTRY_VALUE_EDIT_H_

#include <string>

namespace hotsync::services {

// The bytes of a registry file (REGEDIT4, or version 5 in UTF-16LE with its byte-order mark or
// in UTF-8) with the value `name` of the key `key` (a path under HKEY_CURRENT_USER, compared
// without regard to ASCII case, as the registry does) set to the text `text`: each line of that
// value in every section of the key is replaced by "name"="text" (a hex value's continuation
// lines go with it); without one, the line is added after the last section's last value line.
// text is written with \ and " escaped, in the file's encoding. False, with bytes unchanged,
// when the file has no section of the key.
bool SetRegistryTextValue(const std::string& key, const std::string& name, const std::string& text,
                          std::string* bytes);

}  // namespace hotsync::services

#endif  // VORNSYNC_HOTSYNC_SERVICES_REGISTRY_VALUE_EDIT_H_
