// The numbers in the conduit's log lines, in words for the terminal: the cause of a failed file
// operation ("because 13", "Could not open FILE (5).") and the host's result code of a failed
// handheld operation ("... on handheld. (16394).", "QBPro Info (16387)"). The log itself (and
// the JSON log) keeps the conduit's text as it is.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_LOG_CAUSES_H_
#define VORNSYNC_HOTSYNC_PROGRAM_LOG_CAUSES_H_

#include <string>
#include <string_view>

namespace hotsync::program {

// The meaning of a file operation's cause number (1-14); empty for another number.
std::string FileCauseMeaning(long cause);

// The meaning of a host result code (0x4001-0x400B, and -1, which the conduit logs when it had
// no memory for the company block); empty for another number.
std::string ResultCodeMeaning(long code);

// text with the cause number that ends it, in one of the forms above, followed by its meaning:
// "because 13 (the disk is full)", "(16394: the handheld's storage could not be read or
// written).". A number of another form or place, or without a known meaning, stays as it is.
std::string ExplainLogCauses(std::string_view text);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_LOG_CAUSES_H_
