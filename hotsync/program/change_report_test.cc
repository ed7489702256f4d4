#include "hotsync/program/change_report.h"

#include <gtest/gtest.h>

#include "hotsync/description/record_layouts.h"

namespace hotsync::program {
namespace {

RecordState Name(const std::string& name, uint8_t attributes = 0) {
  description::NameFields fields;
  fields.name = name;
  const database::Bytes bytes = description::EncodeName(fields);
  return RecordState{std::vector<uint8_t>(bytes.begin(), bytes.end()), attributes, 0};
}

RecordState Project(const std::string& name, int32_t rate, const std::string& client,
                    uint8_t attributes = 0, int16_t category = 0) {
  description::ProjectFields fields;
  fields.name = name;
  fields.rateWhole = rate;
  fields.client = client;
  const database::Bytes bytes = description::EncodeProject(fields);
  return RecordState{std::vector<uint8_t>(bytes.begin(), bytes.end()), attributes, category};
}

RecordChange Written(const char* database, uint32_t id, std::optional<RecordState> before,
                     RecordState after) {
  return RecordChange{RecordChange::Kind::kWritten, database, id, std::move(before),
                      std::move(after)};
}

RecordChange Deleted(const char* database, uint32_t id, RecordState before) {
  return RecordChange{RecordChange::Kind::kDeleted, database, id, std::move(before), {}};
}

using Kind = EntryChange::Kind;

// The report names each entry (a project as "Client:Job"), lists the fields an update changed,
// tells an edit on the handheld that the desktop replaced (in place, or by deleting the record
// and adding the desktop's entry anew), leaves out writes that changed no field and databases
// that hold no list, and orders the lists as the handheld's list databases are.
TEST(ChangeReportTest, NamesEveryEntryAndTheFieldsThatChanged) {
  const std::vector<RecordChange> changes = {
      Written("PurselPayees", 7, std::nullopt, Name("Steel Co")),
      Written("TiklaProProjects", 3, Project("Kitchen", 40, "Brown"),
              Project("Kitchen", 45, "Browne")),
      Deleted("PurselPayees", 8, Name("City Water")),
      Written("TiklaProProjects", 4, Project("Porch", 30, "Lee", kSmRecordDirty),
              Project("Porch", 30, "Lee", 0, 1)),
      // Changed on the handheld, then replaced by the desktop's entry: deleted and added anew.
      Deleted("TiklaProProjects", 5, Project("Deck", 50, "Chen", kSmRecordDirty)),
      Written("TiklaProProjects", 6, std::nullopt, Project("Deck", 55, "Chen")),
      // The dirty flag cleared alone, and a report record: neither is a change of a list.
      Written("PurselPayees", 9, Name("Acme", kSmRecordDirty), Name("Acme")),
      Deleted("LedgrioDB", 1, Name("a report")),
  };
  const ChangeReport report = BuildChangeReport(changes);
  const std::vector<ListChanges> expected = {
      {"Project",
       {{Kind::kUpdated,
         "Browne:Kitchen",
         {{"client", "Brown", "Browne"}, {"rate", "40", "45"}},
         false},
        {Kind::kUpdated, "Lee:Porch", {{"hidden", "no", "yes"}}, true},
        {Kind::kUpdated, "Chen:Deck", {{"rate", "50", "55"}}, true}}},
      {"Payee", {{Kind::kAdded, "Steel Co", {}, false}, {Kind::kDeleted, "City Water", {}, false}}},
  };
  EXPECT_EQ(report.lists, expected);
  EXPECT_EQ(report.Summary(),
            "changes: Project 3 updated (2 overwritten on the handheld); Payee 1 added, 1 deleted");
  EXPECT_EQ(report.Text(),
            "Project updated: Browne:Kitchen\n"
            "  client: \"Brown\" -> \"Browne\"\n"
            "  rate: \"40\" -> \"45\"\n"
            "Project updated: Lee:Porch (overwritten on the handheld)\n"
            "  hidden: \"no\" -> \"yes\"\n"
            "Project updated: Chen:Deck (overwritten on the handheld)\n"
            "  rate: \"50\" -> \"55\"\n"
            "Payee added: Steel Co\n"
            "Payee deleted: City Water\n");
  EXPECT_EQ(report.Json(),
            "{\"changes\": [{\"list\": \"Project\", \"added\": [], \"updated\": [{\"name\": "
            "\"Browne:Kitchen\", \"fields\": {\"client\": {\"before\": \"Brown\", \"after\": "
            "\"Browne\"}, \"rate\": {\"before\": \"40\", \"after\": \"45\"}}, "
            "\"overwrittenOnHandheld\": false}, {\"name\": \"Lee:Porch\", \"fields\": "
            "{\"hidden\": {\"before\": \"no\", \"after\": \"yes\"}}, \"overwrittenOnHandheld\": "
            "true}, {\"name\": \"Chen:Deck\", \"fields\": {\"rate\": {\"before\": \"50\", "
            "\"after\": \"55\"}}, \"overwrittenOnHandheld\": true}], "
            "\"deleted\": []}, {\"list\": \"Payee\", \"added\": [\"Steel Co\"], \"updated\": [], "
            "\"deleted\": [\"City Water\"]}]}");
}

TEST(ChangeReportTest, NoChangeIsSaidSo) {
  const ChangeReport report = BuildChangeReport({});
  EXPECT_TRUE(report.empty());
  EXPECT_EQ(report.Summary(), "changes: none");
  EXPECT_EQ(report.Text(), "");
  EXPECT_EQ(report.Json(), "{\"changes\": []}");
}

}  // namespace
}  // namespace hotsync::program
