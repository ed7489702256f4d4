#include "hotsync/description/field_forms.h"

#include <limits>
#include <vector>

#include "hotsync/database/palm_time.h"
#include "hotsync/description/text_escape.h"

namespace hotsync::description {
namespace {

bool ReadProject(StatementReader* reader, database::Bytes* bytes) {
  ProjectFields fields;
  auto field = [&](const std::string& key) {
    if (key == "value") return reader->NumberField(key, 0, 0xFFFFFFFF, &fields.handheldValue);
    if (key == "origin") return reader->NumberField(key, 0, 0xFFFFFFFF, &fields.origin);
    if (key == "name") return reader->TextField(key, &fields.name);
    if (key == "client") return reader->TextField(key, &fields.client);
    if (key == "work-order") return reader->TextField(key, &fields.workOrder);
    if (key == "other") return reader->TextField(key, &fields.other);
    if (key != "rate") return 0;
    std::string word;
    if (!reader->Word("a rate", &word)) return -1;
    if (!ParseRate(word, &fields)) {
      reader->Fail("a rate is [-]WHOLE[.FRACTION] with a fraction of 0-255, not \"" +
                   TerminalText(word) + "\"");
      return -1;
    }
    return 1;
  };
  bool ok =
      reader->KeyValues("project (value, rate, origin, name, client, work-order, other)", field);
  if (!ok) return false;
  *bytes = EncodeProject(fields);
  return true;
}

bool ReadItem(StatementReader* reader, database::Bytes* bytes) {
  NameFields fields;
  bool ok = reader->KeyValues("item (value, name)", [&](const std::string& key) {
    if (key == "value") return reader->NumberField(key, 0, 0xFFFFFFFF, &fields.handheldValue);
    if (key == "name") return reader->TextField(key, &fields.name);
    return 0;
  });
  if (!ok) return false;
  *bytes = EncodeName(fields);
  return true;
}

bool ReadReport(StatementReader* reader, database::Bytes* bytes) {
  ReportFields fields;
  auto field = [&](const std::string& key) {
    if (key == "kind") return reader->NumberField(key, 0, 255, &fields.kind);
    if (key == "name") return reader->TextField(key, &fields.name);
    if (key == "body") return reader->TextField(key, &fields.body);
    if (key == "date") {
      std::string word;
      if (!reader->Word("a date", &word)) return -1;
      if (!database::ParseReportDate(word, &fields.date)) {
        reader->Fail("a report date is YYYY-MM-DD (1904 to 2031) or a number 0-65535, not \"" +
                     TerminalText(word) + "\"");
        return -1;
      }
    } else if (key == "reserved") {
      const Token* token = reader->Peek();
      if (token == nullptr || token->kind == TokenKind::kWord) {
        reader->Fail("reserved takes <hex> bytes or a text");
        return -1;
      }
      if (token->text.size() > kReportReservedSize) {
        reader->Fail("reserved holds at most 21 bytes");
        return -1;
      }
      fields.reserved = token->text;
      reader->Skip();
    } else {
      return 0;
    }
    return 1;
  };
  if (!reader->KeyValues("report (date, kind, name, body, reserved)", field)) return false;
  *bytes = EncodeReport(fields);
  return true;
}

// A long text as several quoted pieces, one a line, broken after each line feed.
std::string LongText(const std::string& text, const std::string& indent) {
  constexpr size_t kPiece = 64;
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The line feed stays with the piece it ends, so no piece is empty and start moves forward on
    // every pass.
    end = end == std::string::npos ? text.size() : end + 1;
    // A line of 150 bytes is cut into pieces of 64, 64 and 22.
    if (end - start > kPiece) end = start + kPiece;
    pieces.push_back(text.substr(start, end - start));
    start = end;
  }
  // An empty text has no pieces but still has to be written as a pair of quotes.
  if (pieces.size() <= 1) return QuoteBytes(text);
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += " \\\n" + indent;
    out += QuoteBytes(pieces[i]);
  }
  return out;
}

// An empty string counts as all zero too.
bool IsAllZero(const std::string& bytes) {
  return bytes.find_first_not_of('\0') == std::string::npos;
}

}  // namespace

bool IsRecordForm(const std::string& keyword) {
  return keyword == "project" || keyword == "item" || keyword == "report";
}

bool ReadRecordForm(const std::string& keyword, StatementReader* reader, database::Bytes* bytes) {
  return keyword == "project" ? ReadProject(reader, bytes)
         : keyword == "item"  ? ReadItem(reader, bytes)
                              : ReadReport(reader, bytes);
}

bool ReadReportInfo(StatementReader* reader, database::Bytes* block) {
  ReportInfoFields fields;
  auto field = [&](const std::string& key) {
    if (key == "remove") return reader->NumberField(key, 0, 255, &fields.removeFlag);
    if (key == "created") {
      return reader->NumberField(key, std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max(), &fields.createTime);
    }
    if (key == "company") return reader->TextField(key, &fields.companyName);
    return 0;
  };
  if (!reader->KeyValues("report-info (remove, created, company)", field)) return false;
  if (!EncodeReportInfo(fields, block)) return reader->Fail("a company name has at most 81 bytes");
  return true;
}

std::string RecordFormText(RecordLayout layout, const database::Bytes& data,
                           const std::string& indent) {
  switch (layout) {
    case RecordLayout::kProject: {
      ProjectFields fields;
      Decoded decoded = DecodeProject(data, &fields);
      ProjectFields again = fields;
      if (!decoded.complete || decoded.trailingBytes != 0 || !ParseRate(RateText(fields), &again) ||
          EncodeProject(again) != data) {
        return "";
      }
      return "project value " + std::to_string(fields.handheldValue) + " rate " + RateText(fields) +
             " origin " + std::to_string(fields.origin) + " name " + QuoteBytes(fields.name) +
             " client " + QuoteBytes(fields.client) + " \\\n" + indent + "    work-order " +
             QuoteBytes(fields.workOrder) + " other " + QuoteBytes(fields.other);
    }
    case RecordLayout::kName: {
      NameFields fields;
      Decoded decoded = DecodeName(data, &fields);
      if (!decoded.complete || decoded.trailingBytes != 0) return "";
      return "item value " + std::to_string(fields.handheldValue) + " name " +
             QuoteBytes(fields.name);
    }
    case RecordLayout::kReport: {
      ReportFields fields;
      Decoded decoded = DecodeReport(data, &fields);
      if (!decoded.complete || decoded.trailingBytes != 0) return "";
      std::string text = "report date " + database::ReportDateText(fields.date) + " kind " +
                         std::to_string(fields.kind) + " name " + QuoteBytes(fields.name);
      if (!IsAllZero(fields.reserved)) {
        text += " reserved <" +
                HexBytes(reinterpret_cast<const uint8_t*>(fields.reserved.data()),
                         fields.reserved.size()) +
                ">";
      }
      return text + " \\\n" + indent + "    body " + LongText(fields.body, indent + "         ");
    }
    case RecordLayout::kUnknown:
      break;
  }
  return "";
}

std::string ReportInfoText(const database::Bytes& block) {
  if (block.size() != kReportInfoSize) return "";
  ReportInfoFields fields;
  database::Bytes again;
  if (!DecodeReportInfo(block, &fields).complete || !EncodeReportInfo(fields, &again) ||
      again != block) {
    return "";
  }
  return "report-info remove " + std::to_string(fields.removeFlag) + " created " +
         std::to_string(fields.createTime) + " company " + QuoteBytes(fields.companyName);
}

}  // namespace hotsync::description
