// The field forms of a description: a record of one of the record layouts (record_layouts.h)
// written as its named fields (project, item, report), and the report database's
// application-info block as report-info. Reading a form encodes its record or block; a record
// or block is written as a form only when the form reads back as exactly its bytes.
#ifndef VORNSYNC_HOTSYNC_DESCRIPTION_FIELD_FORMS_H_
#define VORNSYNC_HOTSYNC_DESCRIPTION_FIELD_FORMS_H_

#include <string>

#include "hotsync/database/database.h"
#include "hotsync/description/record_layouts.h"
#include "hotsync/description/statement_reader.h"

namespace hotsync::description {

// Whether the statement keyword names a record form.
bool IsRecordForm(const std::string& keyword);

// Reads the fields that follow a record form's keyword to the end of the statement and sets
// *bytes to the record they give. REQUIRES: IsRecordForm(keyword).
bool ReadRecordForm(const std::string& keyword, StatementReader* reader, database::Bytes* bytes);

// Reads the fields of report-info and sets *block to the block they give.
bool ReadReportInfo(StatementReader* reader, database::Bytes* block);

// The form of a record of the layout, or "" when the record is not exactly of that layout.
// A form that takes more than one line goes on on lines that start with indent.
std::string RecordFormText(RecordLayout layout, const database::Bytes& data,
                           const std::string& indent);

// "report-info ..." for a block that is exactly a report database's application-info block,
// or "".
std::string ReportInfoText(const database::Bytes& block);

}  // namespace hotsync::description

#endif  // VORNSYNC_HOTSYNC_DESCRIPTION_FIELD_FORMS_H_
