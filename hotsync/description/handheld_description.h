// A readable text description of a handheld's databases, and the canonical description of a
// handheld image. The demo handheld and the end-to-end scenarios are written in it.
//
// One statement a line; a line that ends with a lone \ goes on on the next line; # starts a
// comment; indentation is free. Texts are in double quotes with the escapes \0 \n \r \t \\ \"
// \xHH, and texts that follow one another are joined. Bytes are written as texts, as
// hexadecimal between angle brackets (<00 1f ff>) and as "zeros N".
//
//   database "LedgrioDB"                 starts a database
//     type "LDat"                        four characters, or a number
//     creator "Vldg"
//     version 2
//     attributes backup                  resource read-only appinfo-dirty backup
//                                        ok-to-install-newer reset-after-install
//                                        copy-prevention stream hidden launchable-data
//                                        recyclable bundle, or a number
//     created 2026-03-07T10:00:00        also modified, backed-up: UTC, or seconds since 1904
//     modification-number 0
//     unique-id-seed 0
//     appinfo BYTES...                   adds to the application-info block (it exists once
//     sortinfo BYTES...                  named, even empty)
//     report-info remove 1 created 1700000000 company "Acme"
//                                        the 368-byte block of the report database
//     record id 7 dirty category 1       flags: deleted dirty busy secret archived;
//                                        "attributes N" gives the byte as a number; as in a
//                                        file, a deleted record has category 0 and only a
//                                        deleted record can be archived
//       data BYTES...                    adds bytes to the record
//       project value 0 rate -3.25 origin 1 name "Kitchen" client "Acme" \  # goes on
//               work-order "W1" other ""
//       item value 0 name "Alex"
//       report date 2026-03-07 kind 1 name "Week 10" body "a,b\n" [reserved <01 02>]
//     resource type "code" id 1000        a resource of a resource database, then data lines
//
// The field forms (project, item, report, report-info) produce the record layouts of
// record_layouts.h and may be followed by data lines that add more bytes.
//
// The reading is in lexer (lines and tokens), statement_reader (the tokens of a statement),
// parser (statements into databases) and field_forms; the writing in writer and field_forms;
// the attribute names in attribute_names; times and dates as text in hotsync/database/palm_time.h.
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_HANDHELD_DESCRIPTION_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_HANDHELD_DESCRIPTION_H_

#include <string>
#include <string_view>
#include <vector>

#include "hotsync/database/database.h"
#include "util/status.h"

namespace hotsync::description {

// Reads a description. Corrupt with the message "line N: what is wrong" at the first fault;
// *databases is then left as it was.
vornsync::Status ParseHandheldDescription(std::string_view text,
                                          std::vector<database::Database>* databases);

// The canonical description of the databases, in the order given: every header field that is
// not zero, the field forms where a record or block has exactly that layout, bytes otherwise.
// Reading it back gives the same databases. Without withTimes the creation, modification and
// backup times are left out (they change with every synchronization).
std::string DescribeHandheld(const std::vector<const database::Database*>& databases,
                             bool withTimes = true);

}  // namespace hotsync::description

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_HANDHELD_DESCRIPTION_H_
