// What list, show and export write: the values in each output, CSV quoting, the width of
// tables, and the documents the commands write for an image whose texts use Windows-1252.
#include "hotsync/program/show_output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "hotsync/database/pdb_file.h"
#include "hotsync/description/handheld_description.h"
#include "hotsync/description/image_tools.h"
#include "hotsync/program/program.h"
#include "platform/env.h"
#include "tests/support/temp_dir.h"

namespace hotsync::program {
namespace {

// A std::string, so that a literal can be joined to it with + and it can be passed to find.
const std::string kDots = kEllipsis;

TEST(ShowOutputTest, WritesEachKindOfValueInEachOutput) {
  struct Case {
    const char* what;
    FieldValue value;
    std::string table;
    std::string data;
    std::string json;
  };
  const Case cases[] = {
      {"none", FieldValue::None(), "", "", "null"},
      {"not decoded", FieldValue::Unknown(), "?", "", "null"},
      {"number", FieldValue::Number(-42), "-42", "-42", "-42"},
      {"handheld text",
       FieldValue::Text("\x93"
                        "Deck\x94 \x80"
                        "5"),
       "\xe2\x80\x9c"
       "Deck\xe2\x80\x9d \xe2\x82\xac"
       "5",
       "\xe2\x80\x9c"
       "Deck\xe2\x80\x9d \xe2\x82\xac"
       "5",
       "\"\xe2\x80\x9c"
       "Deck\xe2\x80\x9d \xe2\x82\xac"
       "5\""},
      // An unassigned byte: a control character, escaped on the terminal, kept in the data.
      {"unassigned byte", FieldValue::Text("a\x81"), "a\\x81", "a\xc2\x81", "\"a\xc2\x81\""},
      {"text of lines", FieldValue::Text("a\nb\tc\r\x1b"), "a\\nb\\tc\\r\\x1b", "a\nb\tc\r\x1b",
       "\"a\\nb\\tc\\r\\u001b\""},
      {"path", FieldValue::Path("/h/caf\xc3\xa9/\xe9"), "/h/caf\xc3\xa9/\\xe9",
       "/h/caf\xc3\xa9/\\xe9", "\"/h/caf\xc3\xa9/\\\\xe9\""},
      {"word", FieldValue::Word("2024-03-08"), "2024-03-08", "2024-03-08", "\"2024-03-08\""},
      {"names", FieldValue::Names({"deleted", "dirty"}), "deleted, dirty", "deleted, dirty",
       "[\"deleted\",\"dirty\"]"},
      {"no names", FieldValue::Names({}), "-", "", "[]"},
      {"true", FieldValue::Bool(true), "yes", "true", "true"},
      {"false", FieldValue::Bool(false), "no", "false", "false"},
      {"bytes", FieldValue::Hex(std::string("\x00\x1f\xff", 3)), "001fff", "001fff", "\"001fff\""},
      {"time", FieldValue::Time(3792651600u), "2024-03-07 10:20:00", "2024-03-07T10:20:00Z",
       "\"2024-03-07T10:20:00Z\""},
      {"no time", FieldValue::Time(0), "", "", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TableCell(c.value), c.table);
    EXPECT_EQ(DataText(c.value), c.data);
    EXPECT_EQ(JsonOf(c.value).dump(), c.json);
  }
}

TEST(ShowOutputTest, QuotesCsvCellsAsRfc4180Says) {
  struct Case {
    std::string text;
    std::string cell;
  };
  // A cell that is a single quote comes out as four: the opening one, the doubled one and the
  // closing one. A tab, an outer blank and bytes outside ASCII do not cause quoting, and an empty
  // text stays without quotes.
  const Case cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"two\nlines", "\"two\nlines\""},
      {"cr\r", "\"cr\r\""},
      {"tab\tand blank ", "tab\tand blank "},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(CsvCell(c.text), c.cell) << c.text;

  FieldRows rows;
  // One field for both outputs, one with no key for the table alone, and one that leaves number
  // and kept at false.
  rows.fields = {{"id", "Id", true, true}, {"", "Kind", false, true}, {"name", "Name"}};
  rows.rows = {{FieldValue::Number(1), FieldValue::Word("0 (iif)"), FieldValue::Text("a, \"b\"")},
               {FieldValue::Number(2), FieldValue::Word("1 (csv)"), FieldValue::None()}};
  // The table's own columns are not in the CSV, nor the CSV's alone in the table.
  EXPECT_EQ(CsvOf(rows), "id,name\r\n1,\"a, \"\"b\"\"\"\r\n2,\r\n");
  // The Id values are aligned right under their header, and the empty Name of the second row
  // leaves no blanks at the end of its line.
  EXPECT_EQ(TableOf(rows).Render(),
            "Id  Kind     Name\n"
            " 1  0 (iif)  a, \"b\"\n"
            " 2  1 (csv)\n");
}

TEST(ShowOutputTest, NamesVersionsSyncTypesAndAttributes) {
  const std::pair<uint32_t, const char*> versions[] = {
      {0x101, "1.1"}, {0x500, "5.0"}, {0x0203, "2.3"}, {0, "0.0"}, {0xFF, "0.255"}};
  for (const auto& [version, text] : versions) EXPECT_EQ(VersionText(version), text);
  const std::pair<uint32_t, const char*> types[] = {{0, "fast"},
                                                    {1, "slow"},
                                                    {2, "handheld overwrites desktop"},
                                                    {3, "desktop overwrites handheld"},
                                                    {6, "do nothing"},
                                                    {4, "4"},
                                                    {99, "99"}};
  for (const auto& [type, name] : types) EXPECT_EQ(SyncTypeName(type), name);

  EXPECT_EQ(AttributeNameList(description::RecordAttributeNames(), 0xC0),
            (std::vector<std::string>{"deleted", "dirty"}));
  EXPECT_EQ(AttributeNameList(description::RecordAttributeNames(), 0x13),
            (std::vector<std::string>{"secret", "0x1", "0x2"}));
  EXPECT_EQ(AttributeNameList(description::DatabaseAttributeNames(), 0x0009),
            (std::vector<std::string>{"resource", "backup"}));
  EXPECT_EQ(AttributeNameList(description::DatabaseAttributeNames(), 0x8000),
            (std::vector<std::string>{"0x8000"}));
  EXPECT_TRUE(AttributeNameList(description::DatabaseAttributeNames(), 0).empty());
}

// Sets $COLUMNS for the scope ("" for none) and puts back the value it had.
class ScopedColumns {
 public:
  explicit ScopedColumns(const std::string& value) {
    // The old value is copied before the variable is set, since setting it may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv("COLUMNS")) old_ = old;
    vornsync::platform::SetProcessVariable("COLUMNS", value);
  }
  // A variable that was not set is put back as "", which TableWidth treats like an absent one.
  // Nested scopes end in reverse order, so each puts back what it found.
  ~ScopedColumns() { vornsync::platform::SetProcessVariable("COLUMNS", old_.value_or("")); }

 private:
  std::optional<std::string> old_;
};

TEST(ShowOutputTest, TablesFitColumnsWhenItIsANumber) {
  struct Case {
    std::string columns;
    bool wide;
    size_t width;
  };
  const Case cases[] = {
      {"120", false, 120}, {"40", false, 40},  {"120", true, 0},
      {"", false, 0},      {"0", false, 0},    {"-80", false, 0},
      {"80x", false, 0},   {"wide", false, 0}, {"999999999", false, 0},
  };
  for (const Case& c : cases) {
    ScopedColumns columns(c.columns);
    // Not the terminal's output: without $COLUMNS nothing is cut.
    EXPECT_EQ(TableWidth(c.wide, false), c.width) << "COLUMNS=" << c.columns;
  }
}

// ---- The commands over an image -------------------------------------------------------

constexpr char kImage[] = R"(
database "TiklaProProjects"
  type "TPrj"
  creator "Vrn?"
  version 2
  attributes backup
  created 2024-03-08T09:30:00
  record id 101
    project value 7 rate -3.25 origin 1 name "\x93Deck\x94, \x80 5" client "Caf\xe9 \x81" \
      work-order "W1" other "line\none"
  record id 102 deleted dirty
    data <00 01>
database "TiklaProEmployees"
  type "TEmp"
  creator "Vldg"
  version 2
  record id 201 category 1
    item value 1 name "Dana"
  record id 202 dirty
    item value 2 name "Kim \x85"
database "LedgrioDB"
  type "LDat"
  creator "Vldg"
  version 2
  report-info remove 1 created 1700000000 company "Acme \x80"
  record id 8001 dirty
    report date 2024-03-08 kind 1 name "Week 10" body "a,b\n\"c\"\r\n" reserved <01 02>
database "MemoDB"
  type "DATA"
  creator "memo"
  version 1
  appinfo <00 01>
  record id 301 secret category 2
    data "Hi\0"
database "Code"
  type "appl"
  creator "Test"
  attributes resource
  resource type "code" id 1000
    data <de ad>
)";

class ShowCommandsTest : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<database::Database> databases;
    vornsync::Status parsed = description::ParseHandheldDescription(kImage, &databases);
    ASSERT_TRUE(parsed.ok()) << parsed.message();
    image_ = dir_.File("handheld");
    bool opened = false;
    vornsync::Status built = description::BuildImage(databases, image_, &opened);
    ASSERT_TRUE(built.ok()) << built.message();
  }

  struct Result {
    int status;
    std::string out;
    std::string err;
  };
  // Takes the arguments by value because it adds the image's option to them; the callers give just
  // the command and its own options.
  Result Run(std::vector<std::string> args) {
    args.insert(args.end(), {"--handheld", image_});
    std::istringstream in;
    std::ostringstream out, err;
    int status = RunProgram(args, {in, out, err});
    return {status, out.str(), err.str()};
  }
  // The JSON document that the command writes; fails the test when it is not one.
  Json RunJson(const std::vector<std::string>& args) {
    Result result = Run(args);
    // These are EXPECT and not ASSERT because a fatal assertion can return from void functions
    // alone. On failure the caller still gets a document.
    EXPECT_EQ(result.status, 0) << result.err;
    // With exceptions turned off, text that is not JSON gives a discarded value instead of a
    // throw.
    Json document = Json::parse(result.out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << result.out;
    return document;
  }

  vornsync::testing::TempDir dir_;
  std::string image_;
};

// The members' names of a JSON object, in order.
std::vector<std::string> Keys(const Json& object) {
  // Json keeps the members in the order of the text, so comparing this list checks their order as
  // well as their names.
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Reads CSV as RFC 4180 writes it: CR LF between records, quoted cells with doubled quotes.
// False for text that is not such.
bool ReadCsv(const std::string& text, std::vector<std::vector<std::string>>* records) {
  // Each turn of the outer loop reads one cell and the comma or CR LF after it. A comma keeps the
  // record open; CR LF moves it to records.
  records->clear();
  std::vector<std::string> record;
  std::string cell;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '"') {
      // Inside quotes commas and line ends are plain text. The loop ends at a closing quote, or
      // fails when the text runs out first.
      for (++i;; ++i) {
        if (i >= text.size()) return false;
        if (text[i] == '"') {
          // Two quotes stand for one: the inner step passes the second, and the loop's own step
          // goes on to what follows.
          if (i + 1 < text.size() && text[i + 1] == '"') {
            cell += '"';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        cell += text[i];
      }
    }
    while (i < text.size() && text[i] != ',' && text[i] != '\r') {
      // In an unquoted part a quote or a lone LF is an error, which is how a cell that should have
      // been quoted is noticed.
      if (text[i] == '"' || text[i] == '\n') return false;
      cell += text[i++];
    }
    if (i >= text.size()) return false;  // the last record ends with CR LF too
    record.push_back(std::move(cell));
    // A string that was moved from has an unspecified value, so it is cleared before the next cell
    // is added to it.
    cell.clear();
    if (text[i] == ',') {
      ++i;
      continue;
    }
    if (i + 1 >= text.size() || text[i + 1] != '\n') return false;
    i += 2;
    records->push_back(std::move(record));
    record.clear();
  }
  // A record still open here means that the text ended after a comma: "a," reads the cell "a" and
  // then stops, and is refused. Empty text is accepted and has no records.
  return record.empty();
}

// A JSON value as the CSV writes it.
std::string AsCsvText(const Json& value) {
  // Works from the JSON value and not from DataText, so the CSV is compared with what the JSON
  // output says. Null is an empty cell, a list is joined with ", ", and numbers and booleans are
  // written as JSON writes them.
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) {
    std::string text;
    for (const Json& item : value) text += (text.empty() ? "" : ", ") + item.get<std::string>();
    return text;
  }
  return value.dump();
}

TEST_F(ShowCommandsTest, ListJsonHasEveryDatabaseHeader) {
  Json document = RunJson({"list", "--json"});
  EXPECT_EQ(Keys(document), (std::vector<std::string>{"schema", "image", "databases"}));
  EXPECT_EQ(document["schema"], 1);
  EXPECT_EQ(document["image"], image_);
  ASSERT_EQ(document["databases"].size(), 5u);
  const std::vector<std::string> keys = {
      "name", "type",    "creator",  "version",  "recordCount",        "attributes",
      "file", "created", "modified", "backedUp", "modificationNumber", "uniqueIdSeed"};
  Json projects, code;
  for (const Json& db : document["databases"]) {
    EXPECT_EQ(Keys(db), keys) << db.dump();
    if (db["name"] == "TiklaProProjects") projects = db;
    if (db["name"] == "Code") code = db;
  }
  ASSERT_TRUE(projects.is_object() && code.is_object()) << document.dump(1);
  EXPECT_EQ(projects["type"], "TPrj");
  EXPECT_EQ(projects["creator"], "Vrn?");
  EXPECT_EQ(projects["version"], 2);
  EXPECT_EQ(projects["recordCount"], 2);
  EXPECT_EQ(projects["attributes"], Json::array({"backup"}));
  EXPECT_EQ(projects["file"], "TiklaProProjects.pdb");
  EXPECT_EQ(projects["created"], "2024-03-08T09:30:00Z");
  EXPECT_TRUE(projects["modified"].is_null());
  EXPECT_EQ(code["attributes"], Json::array({"resource"}));
  EXPECT_EQ(code["recordCount"], 1);
}

TEST_F(ShowCommandsTest, ShowJsonDecodesTheRecordsOfEachLayout) {
  Json projects = RunJson({"show", "TiklaProProjects", "--json"});
  EXPECT_EQ(Keys(projects),
            (std::vector<std::string>{"schema", "image", "database", "layout", "applicationInfo",
                                      "sortInfo", "records", "resources"}));
  EXPECT_EQ(projects["schema"], 1);
  EXPECT_EQ(projects["layout"], "project");
  EXPECT_EQ(projects["database"]["name"], "TiklaProProjects");
  ASSERT_EQ(projects["records"].size(), 2u);
  const Json& deck = projects["records"][0];
  EXPECT_EQ(Keys(deck),
            (std::vector<std::string>{"index", "id", "attributes", "category", "writtenBy",
                                      "origin", "value", "rate", "name", "client", "workOrder",
                                      "other", "decoded", "size", "data"}));
  EXPECT_EQ(deck["id"], 101);
  EXPECT_EQ(deck["attributes"], Json::array());
  EXPECT_EQ(deck["writtenBy"], "conduit");
  EXPECT_EQ(deck["origin"], 1);
  EXPECT_EQ(deck["value"], 7);
  EXPECT_EQ(deck["rate"], "-3.25");
  EXPECT_EQ(deck["name"],
            "\xe2\x80\x9c"
            "Deck\xe2\x80\x9d, \xe2\x82\xac 5");
  EXPECT_EQ(deck["client"], "Caf\xc3\xa9 \xc2\x81");
  EXPECT_EQ(deck["other"], "line\none");
  EXPECT_EQ(deck["decoded"], true);
  EXPECT_TRUE(deck["data"].is_null());
  // A record without the layout: its bytes, and no field.
  const Json& broken = projects["records"][1];
  EXPECT_EQ(broken["attributes"], Json::array({"deleted", "dirty"}));
  EXPECT_EQ(broken["decoded"], false);
  EXPECT_TRUE(broken["name"].is_null());
  EXPECT_EQ(broken["size"], 2);
  EXPECT_EQ(broken["data"], "0001");

  Json names = RunJson({"show", "TiklaProEmployees", "--json"});
  EXPECT_EQ(names["layout"], "name");
  ASSERT_EQ(names["records"].size(), 2u);
  EXPECT_EQ(names["records"][0]["writtenBy"], "conduit");
  EXPECT_EQ(names["records"][1]["writtenBy"], "user");
  EXPECT_EQ(names["records"][1]["name"], "Kim \xe2\x80\xa6");

  Json reports = RunJson({"show", "LedgrioDB", "--json"});
  EXPECT_EQ(reports["layout"], "report");
  EXPECT_EQ(reports["reportInfo"], Json::parse(R"({"size": 368, "removeAfterTransfer": 1,
      "companyCreationTime": 1700000000, "companyName": "Acme \u20ac"})"));
  ASSERT_EQ(reports["records"].size(), 1u);
  const Json& week = reports["records"][0];
  EXPECT_EQ(week["date"], "2024-03-08");
  EXPECT_EQ(week["kind"], 1);
  EXPECT_EQ(week["kindName"], "csv");
  EXPECT_EQ(week["body"], "a,b\n\"c\"\r\n");
  EXPECT_EQ(week["reserved"], "0102" + std::string(38, '0'));

  Json memo = RunJson({"show", "MemoDB", "--json"});
  EXPECT_EQ(memo["layout"], "bytes");
  EXPECT_EQ(memo["applicationInfo"], "0001");
  EXPECT_TRUE(memo["sortInfo"].is_null());
  ASSERT_EQ(memo["records"].size(), 1u);
  EXPECT_EQ(memo["records"][0], Json::parse(R"({"index": 0, "id": 301,
      "attributes": ["secret"], "category": 2, "size": 3, "data": "486900"})"));

  Json code = RunJson({"show", "Code", "--json"});
  EXPECT_EQ(code["records"], Json::array());
  EXPECT_EQ(code["resources"], Json::parse(R"([{"index": 0, "type": "code", "id": 1000,
      "size": 2, "data": "dead"}])"));
}

// The CSV has the JSON records' fields, under the same names, in the same order, with the
// same values; export writes the same bytes.
TEST_F(ShowCommandsTest, CsvHoldsWhatTheJsonHolds) {
  for (const char* name :
       {"TiklaProProjects", "TiklaProEmployees", "LedgrioDB", "MemoDB", "Code"}) {
    SCOPED_TRACE(name);
    Result csv = Run({"show", name, "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::vector<std::vector<std::string>> records;
    ASSERT_TRUE(ReadCsv(csv.out, &records)) << csv.out;
    Json document = RunJson({"show", name, "--json"});
    // The CSV holds one kind of row, so the test has to pick the same one: Code has the layout
    // "bytes" and resources, while MemoDB has the same layout but no resources, and its records
    // are used.
    const Json& rows = document["layout"] == "bytes" && !document["resources"].empty()
                           ? document["resources"]
                           : document["records"];
    // One line more than the rows, for the header line of keys. The check that rows is not empty
    // comes before rows[0] is read.
    ASSERT_EQ(records.size(), rows.size() + 1) << csv.out;
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(records[0], Keys(rows[0]));
    for (size_t i = 0; i < rows.size(); ++i) {
      std::vector<std::string> expected;
      for (const auto& [key, value] : rows[i].items()) expected.push_back(AsCsvText(value));
      EXPECT_EQ(records[i + 1], expected) << i;
    }
    Result exported = Run({"export", name});
    EXPECT_EQ(exported.status, 0) << exported.err;
    // Compared byte by byte, so export may not differ even in quoting or line ends.
    EXPECT_EQ(exported.out, csv.out);
  }
}

// The records and resources of a large database are written a few hundred at a time, into
// the same document (and the same CSV) as one made whole: the JSON text is what a dump of the
// document gives, and the CSV has a line for each record, in order.
TEST_F(ShowCommandsTest, ALargeDatabaseIsWrittenAsItsWholeDocumentWouldBe) {
  database::Database records;
  records.name = "Many";
  records.type = 0x44415441;
  records.creator = 0x54657374;
  for (uint32_t i = 0; i < 600; ++i) {
    records.records.push_back(
        {i + 1, 0, static_cast<uint8_t>(i % 16), database::Bytes(i % 40, 'a')});
  }
  database::Database resources;
  resources.name = "ManyResources";
  resources.attributes = database::kDbAttrResource;
  for (uint16_t i = 0; i < 300; ++i)
    resources.resources.push_back({0x636F6465, i, database::Bytes(3, 1)});
  database::Database none;
  none.name = "None";
  for (const database::Database* db : {&records, &resources, &none}) {
    const database::Bytes bytes = database::SerializeDatabase(*db);
    ASSERT_TRUE(
        dir_.WriteFile("handheld/" + db->name + ".pdb", std::string(bytes.begin(), bytes.end())));
  }
  struct CountCase {
    const char* name;
    size_t rows;
  };
  for (const CountCase& c : {CountCase{"Many", 600}, CountCase{"ManyResources", 300},
                             CountCase{"None", 0}, CountCase{"LedgrioDB", 1}}) {
    SCOPED_TRACE(c.name);
    Result json = Run({"show", c.name, "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    Json document = Json::parse(json.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << json.out;
    EXPECT_EQ(json.out, JsonDocumentText(document));
    const Json& rows =
        std::string(c.name) == "ManyResources" ? document["resources"] : document["records"];
    ASSERT_EQ(rows.size(), c.rows);
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["index"], i);

    Result csv = Run({"show", c.name, "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::vector<std::vector<std::string>> lines;
    ASSERT_TRUE(ReadCsv(csv.out, &lines)) << csv.out;
    ASSERT_EQ(lines.size(), c.rows + 1);
    for (size_t i = 0; i < c.rows; ++i) EXPECT_EQ(lines[i + 1][0], std::to_string(i));
  }
}

TEST_F(ShowCommandsTest, TablesFitTheWidthAndWideShowsEverything) {
  ScopedColumns columns("80");
  const std::string name =
      "\xe2\x80\x9c"
      "Deck\xe2\x80\x9d, \xe2\x82\xac 5";
  Result fitted = Run({"show", "TiklaProProjects"});
  ASSERT_EQ(fitted.status, 0) << fitted.err;
  // The header lines, a blank line, the table, a blank line and the notes under it.
  std::istringstream lines(fitted.out);
  int blankLines = 0, tableLines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) {
      ++blankLines;
    } else if (blankLines == 1) {
      ++tableLines;
      EXPECT_LE(TextWidth(line), 80u) << line;
    }
  }
  EXPECT_EQ(tableLines, 3) << fitted.out;
  EXPECT_NE(fitted.out.find("  conduit  "), std::string::npos) << fitted.out;
  EXPECT_NE(fitted.out.find(kDots), std::string::npos) << fitted.out;
  EXPECT_NE(fitted.out.find("Created: 2024-03-08 09:30:00 UTC\n"), std::string::npos);

  Result wide = Run({"show", "TiklaProProjects", "--wide"});
  ASSERT_EQ(wide.status, 0) << wide.err;
  EXPECT_EQ(wide.out.find(kDots), std::string::npos) << wide.out;
  EXPECT_NE(wide.out.find(name + "  Caf\xc3\xa9 \\x81  W1          line\\none"), std::string::npos)
      << wide.out;
  EXPECT_NE(wide.out.find("deleted, dirty"), std::string::npos) << wide.out;
  EXPECT_NE(wide.out.find("  Written by  "), std::string::npos) << wide.out;
  EXPECT_EQ(wide.out.find("Origin"), std::string::npos) << wide.out;

  ScopedColumns narrow("50");
  Result list = Run({"list"});
  ASSERT_EQ(list.status, 0) << list.err;
  std::istringstream listLines(list.out);
  for (std::string line; std::getline(listLines, line);) EXPECT_LE(TextWidth(line), 50u) << line;
  EXPECT_NE(list.out.find("TiklaPr" + kDots), std::string::npos) << list.out;
}

// A folder whose name is not UTF-8 is written with its other bytes escaped, so that the JSON
// stays UTF-8; handheld texts are never taken for UTF-8.
TEST_F(ShowCommandsTest, PathsThatAreNotUtf8StayReadable) {
  const std::string folder = dir_.File("caf\xe9");
  std::vector<database::Database> databases;
  ASSERT_TRUE(
      description::ParseHandheldDescription("database \"Caf\\xc3\\xa9\"\n", &databases).ok());
  bool opened = false;
  vornsync::Status built = description::BuildImage(databases, folder, &opened);
  ASSERT_TRUE(built.ok()) << built.message();
  std::istringstream in;
  std::ostringstream out, err;
  ASSERT_EQ(RunProgram({"list", "--json", "--handheld", folder}, {in, out, err}), 0) << err.str();
  Json document = Json::parse(out.str(), nullptr, false);
  ASSERT_FALSE(document.is_discarded()) << out.str();
  EXPECT_EQ(document["image"], dir_.File("caf\\xe9"));
  ASSERT_EQ(document["databases"].size(), 1u);
  // The name's two bytes are two Windows-1252 characters, not one UTF-8 character.
  EXPECT_EQ(document["databases"][0]["name"], "Caf\xc3\x83\xc2\xa9");
}

TEST_F(ShowCommandsTest, RefusesFormatsTogether) {
  // Covers pairs of formats, an export without a database's name, and formats that a command does
  // not take.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"show", "MemoDB", "--raw", "--json"},
        std::vector<std::string>{"show", "MemoDB", "--json", "--csv"},
        std::vector<std::string>{"export"}, std::vector<std::string>{"export", "MemoDB", "--json"},
        std::vector<std::string>{"list", "--csv"}}) {
    Result result = Run(args);
    EXPECT_EQ(result.status, kExitUsage) << args[0] << " " << result.err;
    // A refused command must leave the standard output empty, so that a script that reads it gets
    // no partial document.
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
  Result missing = Run({"export", "Nowhere"});
  // A name that the image does not hold has its own exit status, apart from that of a wrong
  // command line.
  EXPECT_EQ(missing.status, kExitCannotLoad);
  EXPECT_NE(missing.err.find("holds no database named \"Nowhere\""), std::string::npos)
      << missing.err;
}

}  // namespace
}  // namespace hotsync::program
