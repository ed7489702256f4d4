#include "import/list_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "host/hotsync_log.h"
#include "hotsync/session/host_session.h"
#include "hotsync/store/memory_store.h"
#include "util/log.h"

namespace vornsync {
namespace {

// The seven lists of one parse, owned here.
struct Lists {
  ItemList projects, employees, items, accounts, expenseTypes, payees, trips;

  // Returns pointers into this object, so the Lists must outlive the parse that uses the view.
  DesktopLists view() {
    // The pointers are matched by position and all have the same type. Swapping two would still
    // compile and would send, say, payees to the trips list, so the order must stay that of the
    // fields of DesktopLists.
    return DesktopLists{&projects, &employees, &items, &accounts, &expenseTypes, &payees, &trips};
  }
};

// Prints name/client/rate/work order/other, with "/H" at the end for a hidden project:
// "Kitchen/Smith/45.5/WO1/note/H". Empty fields keep their slashes, so a bare name gives
// "Shed//0.0//". The fraction is printed as a number without leading zeros, so rates of 7.08 and
// 7.8 look the same here; kRateCases tells them apart.
std::string DumpProject(const CProjectItem& p) {
  std::string text = p.name + "/" + p.client + "/" + (p.rateSign < 0 ? "-" : "") +
                     std::to_string(p.rateWhole) + "." + std::to_string(p.rateFraction) + "/" +
                     p.workOrder + "/" + p.other;
  if (p.hidden) text += "/H";
  return text;
}

// One line for each list that holds items: "label count: item | item".
std::string Dump(const Lists& lists) {
  std::ostringstream out;
  auto list = [&out](const char* label, const ItemList& items, bool projects) {
    // An empty list leaves no trace, so an expected text of "" means that all seven lists are
    // empty.
    if (items.empty()) return;
    out << label << ' ' << items.size() << ':';
    // The first item follows a single blank and later ones follow " | ", which makes an item with
    // an empty name visible: "employees 2:  | Zed".
    const char* separator = " ";
    for (const auto& item : items) {
      out << separator;
      separator = " | ";
      if (projects) {
        // A cast to a reference throws std::bad_cast when the item is of another class, so dumping
        // also checks that the parser made the right kind of item for the list.
        out << DumpProject(dynamic_cast<const CProjectItem&>(*item));
      } else {
        out << dynamic_cast<const CNameItem&>(*item).name;
      }
    }
    out << '\n';
  };
  // The lines come out in this fixed order, whatever the order of the sections in the file.
  // Expected texts must follow it: payees stand before trips even where the TRIP section is read
  // first.
  list("projects", lists.projects, true);
  list("employees", lists.employees, false);
  list("items", lists.items, false);
  list("accounts", lists.accounts, false);
  list("types", lists.expenseTypes, false);
  list("payees", lists.payees, false);
  list("trips", lists.trips, false);
  return out.str();
}

class ParserTest : public ::testing::Test {
 protected:
  // The texts of the log; every parser line has activity -1.
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const hotsync::session::LogLine& line : session_.log()) {
      EXPECT_EQ(line.activity, -1) << line.text;
      texts.push_back(line.text);
    }
    return texts;
  }

  hotsync::store::MemoryStore store_;
  hotsync::session::HostSession session_{&store_};
};

// Sets every bit of the mask, including those that belong to no list, so no section is left out on
// account of the mask.
constexpr uint16_t kAll = 0xFFFF;
constexpr ParseMode kIif = ParseMode::kIif;
constexpr ParseMode kOwn = ParseMode::kOwnFile;

// The two leading blanks and the final full stop are part of the logged text, which is compared in
// full.
const char kHeaderError[] = "  Error parsing IIF file: Invalid Record Header (1).";

// One file text with its mode and mask, and everything the parse must leave behind. An empty
// messages list is a check too: the parse must log nothing.
struct ParseCase {
  const char* name;
  // A std::string and not a char pointer, because some cases hold zero bytes. Those cases pass an
  // explicit length, since building from the literal alone would stop at the first zero. The
  // length must be recounted when such a text changes: the case with the long employee name has
  // lines of 10, 8 and 38 bytes, 56 in all.
  std::string text;
  uint16_t mask;
  ParseMode mode;
  std::string lists;                  // Dump of the lists afterwards
  std::vector<std::string> messages;  // the log afterwards
};

// Eight record types that feed five lists: EMP, OTHERNAME and EMPLOYEE go to the employees, VEND
// and PAYEE to the payees, and TYPE, TRIP and ACCOUNTS to one list each. It must stay above
// kParseCases, which copies it during static initialization; that runs in order of definition
// within a source file.
const std::string kAllNameSections =
    "!EMP\tNAME\tINIT\r\nEMP\tAnn Lee\tAL\r\n"
    "!OTHERNAME\tNAME\r\nOTHERNAME\tOwner\r\n"
    "!EMPLOYEE\tNAME\r\nEMPLOYEE\tCarl\r\n"
    "!VEND\tNAME\r\nVEND\tSteel Co\r\n"
    "!PAYEE\tNAME\r\nPAYEE\tCity Water\r\n"
    "!TYPE\tNAME\r\nTYPE\tMeals\r\n"
    "!TRIP\tNAME\r\nTRIP\tDenver\r\n"
    "!ACCOUNTS\tNAME\r\nACCOUNTS\tPetty Cash\r\n";

// Both PROJECT lines have the full seven fields, the trailing empty ones included. In the second,
// the part before the colon becomes the client and the client field is ignored, giving Deck/Jones.
// Like kAllNameSections, this must be defined before kParseCases.
const std::string kHeaderless =
    "EMP\tAnn\n"
    "EMP\tBob\n"
    "TASK\tFraming\n"
    "ACC\tCash\n"
    "TYPE\tMeals\n"
    "TRIP\tDenver\n"
    "PAYEE\tCity Water\n"
    "PROJECT\tKitchen\tSmith\t45.5\tWO1\tnote\tY\n"
    "PROJECT\tJones:Deck\tIgnored\t\t\t\t\n"
    "XEMPLOYEE\tCarl\n";

// The number in a record complaint is the column that the line lacks, counted from 0 at the record
// type. "ACCNT\tShort" has columns 0 and 1 but the type is in column 2, hence "(2)", logged twice
// because the section is read once for accounts and once for expense types. A header without NAME
// opens no section, so in the own-file mode the lines below it are taken as headerless: Checking
// and Fuel both become accounts, with no filtering by type.
const ParseCase kParseCases[] = {
    {"customer and job names",
     "!CUST\tNAME\tREFNUM\r\nCUST\tABC Corp\t1\r\nCUST\tABC Corp:Kitchen\t2\r\nCUST\tA:B:C\t3\r\n",
     kAll,
     kIif,
     "projects 3: ABC Corp//0.0// | Kitchen/ABC Corp/0.0// | B:C/A/0.0//\n",
     {}},
    {"client column only without a colon",
     "!CUST\tCLIENT\tNAME\nCUST\tAcme\tRoof\nCUST\tAcme\tBeta:Porch\nCUST\t\tShed\n",
     kAll,
     kIif,
     "projects 3: Roof/Acme/0.0// | Porch/Beta/0.0// | Shed//0.0//\n",
     {}},
    {"quoted customer and job",
     "!CUST\tNAME\n"
     "CUST\t\"Balak, Mike:Residential\"\nCUST\t\"Lee, Laurel\"\n",
     kAll,
     kIif,
     "projects 2: Residential/Balak, Mike/0.0// | Lee, Laurel//0.0//\n",
     {}},
    {"hidden only for Y and y",
     "!CUST\tNAME\tHIDDEN\nCUST\ta\tY\nCUST\tb\ty\nCUST\tc\tN\nCUST\td\tYes\nCUST\te\t Y\n"
     "CUST\tf\t\n!CUST\tNAME\nCUST\tg\n",
     kAll,
     kIif,
     "projects 7: a//0.0///H | b//0.0///H | c//0.0// | d//0.0// | e//0.0// | f//0.0// | "
     "g//0.0//\n",
     {}},
    {"rate, work order and other columns",
     "!PROJECT\tOTHER\tNAME\tWORKORDER\tRATE\nPROJECT\tnote\tp1\tWO-7\t45.50\n"
     "PROJECT\t\tp2\t\t-3.25\nPROJECT\t\tp3\t\t\n",
     kAll,
     kIif,
     "projects 3: p1//45.50/WO-7/note | p2//-3.25// | p3//0.0//\n",
     {}},
    {"accounts and expense types from one section",
     "!ACCNT\tNAME\tACCNTTYPE\nACCNT\tChecking\tBANK\nACCNT\tVisa\tCCARD\nACCNT\tFuel\tEXP\n"
     "ACCNT\tSales\tINC\nACCNT\tMisc\t\n!EMP\tNAME\nEMP\tAnn\n",
     kAll,
     kIif,
     "employees 1: Ann\naccounts 2: Checking | Visa\ntypes 2: Fuel | Misc\n",
     {}},
    {"accounts section, accounts only",
     "!ACCNT\tNAME\tACCNTTYPE\nACCNT\tChecking\tBANK\nACCNT\tFuel\tEXP\n",
     0x08,
     kIif,
     "accounts 1: Checking\n",
     {}},
    {"accounts section, expense types only",
     "!ACCNT\tNAME\tACCNTTYPE\nACCNT\tChecking\tBANK\nACCNT\tFuel\tEXP\n",
     0x10,
     kIif,
     "types 1: Fuel\n",
     {}},
    {"accounts section without a type column",
     "!ACCNT\tNAME\nACCNT\tChecking\nACCNT\tFuel\n",
     0x18,
     kIif,
     "accounts 2: Checking | Fuel\n",
     {}},
    {"accounts section without a type column, expense types only",
     "!ACCNT\tNAME\nACCNT\tChecking\n",
     0x10,
     kOwn,
     "",
     {}},
    {"service items and tasks",
     "!INVITEM\tNAME\tINVITEMTYPE\nINVITEM\tDesign\tSERV\nINVITEM\tPaint\tINVENTORY\n"
     "INVITEM\tNails\tPART\nINVITEM\tTravel\t\n!TASK\tNAME\nTASK\tCleanup\n",
     kAll,
     kIif,
     "items 3: Design | Travel | Cleanup\n",
     {}},
    {"item section without a type column",
     "!INVITEM\tNAME\nINVITEM\tPaint\n",
     kAll,
     kIif,
     "items 1: Paint\n",
     {}},
    {"every name section",
     kAllNameSections,
     kAll,
     kIif,
     "employees 3: Ann Lee | Owner | Carl\naccounts 1: Petty Cash\ntypes 1: Meals\n"
     "payees 2: Steel Co | City Water\ntrips 1: Denver\n",
     {}},
    {"sections outside the mask are skipped",
     kAllNameSections,
     0x22,
     kIif,
     "employees 3: Ann Lee | Owner | Carl\npayees 2: Steel Co | City Water\n",
     {}},
    {"an empty mask reads nothing", kAllNameSections, 0, kOwn, "", {}},
    {"a blank line ends a section",
     "!EMP\tNAME\nEMP\tAnn\n\nEMP\tBob\n",
     kAll,
     kIif,
     "employees 1: Ann\n",
     {}},
    {"own file: lines after a blank line are headerless",
     "!EMP\tNAME\nEMP\tAnn\n\nEMP\tBob\n",
     kAll,
     kOwn,
     "employees 2: Ann | Bob\n",
     {}},
    {"a header without NAME",
     "!EMP\tFULLNAME\nEMP\tAnn\n!VEND\tNAME\nVEND\tSteel Co\n",
     kAll,
     kIif,
     "payees 1: Steel Co\n",
     {kHeaderError}},
    {"a quoted NAME column counts",
     "!EMP\t\"NAME\"\nEMP\tAnn\n",
     kAll,
     kIif,
     "employees 1: Ann\n",
     {}},
    {"a lower-case name column is not NAME",
     "!VEND\tname\nVEND\tSteel Co\n",
     kAll,
     kIif,
     "",
     {kHeaderError}},
    {"data lines before any header",
     "CUST\tEarly\nEMP\tAnn\n!EMP\tNAME\nEMP\tBob\n",
     kAll,
     kIif,
     "employees 1: Bob\n",
     {}},
    {"own file: account lines under a header without NAME",
     "!ACCNT\tTITLE\tACCNTTYPE\nACCNT\tChecking\tBANK\nACCNT\tFuel\tEXP\n",
     kAll,
     kOwn,
     "accounts 2: Checking | Fuel\n",
     {kHeaderError}},
    {"iif: account lines under a header without NAME",
     "!ACCNT\tTITLE\tACCNTTYPE\nACCNT\tChecking\tBANK\n",
     kAll,
     kIif,
     "",
     {kHeaderError}},
    {"own file: an accounts section outside the mask",
     "!ACCNT\tNAME\tACCNTTYPE\nACCNT\tChecking\tBANK\n",
     0x02,
     kOwn,
     "",
     {}},
    {"duplicates stay",
     "!EMP\tNAME\nEMP\tAnn\nEMP\tAnn\n!OTHERNAME\tNAME\nOTHERNAME\tAnn\n!EMP\tNAME\nEMP\tAnn\n",
     kAll,
     kIif,
     "employees 4: Ann | Ann | Ann | Ann\n",
     {}},
    {"own file: headerless lines",
     kHeaderless,
     kAll,
     kOwn,
     "projects 2: Kitchen/Smith/45.5/WO1/note/H | Deck/Jones/0.0//\n"
     "employees 3: Ann | Bob | Carl\nitems 1: Framing\naccounts 1: Cash\ntypes 1: Meals\n"
     "payees 1: City Water\ntrips 1: Denver\n",
     {}},
    {"iif: headerless lines are skipped", kHeaderless, kAll, kIif, "", {}},
    {"own file: headerless lines outside the mask",
     kHeaderless,
     0x41,
     kOwn,
     "projects 2: Kitchen/Smith/45.5/WO1/note/H | Deck/Jones/0.0//\ntrips 1: Denver\n",
     {}},
    {"own file: headers and headerless lines together",
     "!TRIP\tNAME\nTRIP\tDenver\nTRIP\tBoise\n\nTRIP\tReno\n!VEND\tNAME\nVEND\tSteel Co\n"
     "PAYEE\tCity Water\n",
     kAll,
     kOwn,
     "payees 2: Steel Co | City Water\ntrips 3: Denver | Boise | Reno\n",
     {}},
    {"own file: a short headerless project line",
     "PROJECT\tKitchen\tSmith\t45\nPROJECT\tA\tB\t\tD\tE\t\n",
     kAll,
     kOwn,
     "projects 1: A/B/0.0/D/E\n",
     {"  Error parsing IIF file: Invalid Project Record (2)."}},
    {"a name line without its name field ends the section",
     "!EMP\tREF\tNAME\nEMP\t7\tAnn\nEMP\t8\nEMP\t9\tBob\n!VEND\tNAME\nVEND\tSteel\n",
     kAll,
     kIif,
     "employees 1: Ann\npayees 1: Steel\n",
     {"  Error parsing IIF file: Invalid Record (1)."}},
    {"a filtered line without its filter field ends the section",
     "!INVITEM\tNAME\tREF\tINVITEMTYPE\nINVITEM\tDesign\t1\tSERV\nINVITEM\tPaint\t2\n"
     "INVITEM\tLabor\t3\tSERV\n",
     kAll,
     kIif,
     "items 1: Design\n",
     {"  Error parsing IIF file: Invalid Record (2)."}},
    {"both passes of an accounts section complain",
     "!ACCNT\tNAME\tACCNTTYPE\nACCNT\tChecking\tBANK\nACCNT\tShort\n",
     kAll,
     kIif,
     "accounts 1: Checking\n",
     {"  Error parsing IIF file: Invalid Record (2).",
      "  Error parsing IIF file: Invalid Record (2)."}},
    {"an empty name is taken",
     "!EMP\tNAME\nEMP\t\nEMP\tZed\n",
     kAll,
     kIif,
     "employees 2:  | Zed\n",
     {}},
    {"a colon means nothing in a name item",
     "!EMP\tNAME\nEMP\tA:B\n",
     kAll,
     kIif,
     "employees 1: A:B\n",
     {}},
    {"a project line in error, then a new section",
     "!CUST\tNAME\tCLIENT\nCUST\tFirst\tAcme\nCUST\tSecond\n!CUST\tNAME\nCUST\tThird\n",
     kAll,
     kIif,
     "projects 2: First/Acme/0.0// | Third//0.0//\n",
     {"  Error parsing IIF file: Invalid Project Record (4)."}},
    {"item texts end at a zero byte, as in a record",
     std::string("!CUST\tNAME\tCLIENT\tWORKORDER\tOTHER\n"
                 "CUST\tJob\0old\tAcme\0x\tWO\0y\tnote\0z\n"
                 "CUST\tAc\0me:Deck\tIgnored\t\t\n"
                 "!EMP\tNAME\nEMP\tAnn\0Lee\nEMP\t\0\n",
                 120),
     kAll,
     kIif,
     "projects 2: Job/Acme/0.0/WO/note | Deck/Ac/0.0//\nemployees 2: Ann | \n",
     {}},
    {"a zero byte far into a line after a line without one",
     std::string("!EMP\tNAME\nEMP\tAnn\nEMP\tA rather long employee name\0cut\tx\n", 56),
     kAll,
     kIif,
     "employees 2: Ann | A rather long employee name\n",
     {}},
    {"a zero byte in a headerless line",
     std::string("TRIP\tBos\0ton\nPROJECT\tKitchen\0\tSmith\0\t1\t\t\t\n", 42),
     kAll,
     kOwn,
     "projects 1: Kitchen/Smith/1.0//\ntrips 1: Bos\n",
     {}},
    {"a timer header is no section",
     "!TIMERHDR\tVER\tCOMPANYNAME\nTIMERHDR\t8\tAcme\n!EMP\tNAME\nEMP\tAnn\n",
     kAll,
     kOwn,
     "employees 1: Ann\n",
     {}},
};

TEST_F(ParserTest, TableOfFiles) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.name);
    Lists lists;
    ListFile file(c.text);
    // The log is shared by all cases of the loop, so its size now marks where the messages of this
    // case begin.
    size_t before = session_.log().size();
    ParseLists(&file, c.mask, c.mode, lists.view());
    EXPECT_EQ(Dump(lists), c.lists);
    std::vector<std::string> messages = Messages();
    // Drops the messages of the earlier cases, leaving those of this one to compare.
    messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(before));
    EXPECT_EQ(messages, c.messages);
  }
}

TEST_F(ParserTest, ProjectRecordErrorsNameTheMissingColumn) {
  // Columns in the order in which they are taken: a line with k fields lacks column k.
  const std::string header = "!CUST\tNAME\tHIDDEN\tRATE\tCLIENT\tWORKORDER\tOTHER\n";
  // Each piece after the first brings its own tab, so joining the first n pieces gives a line of
  // exactly n fields. With missing at 3 the line is "CUST\tJob\tN", which has columns 0 to 2 and
  // lacks RATE in column 3.
  const char* fields[] = {"CUST", "\tJob", "\tN", "\t5", "\tAcme", "\tWO", "\tnote"};
  for (int missing = 1; missing <= 6; ++missing) {
    SCOPED_TRACE(missing);
    std::string line;
    for (int i = 0; i < missing; ++i) line += fields[i];
    Lists lists;
    ListFile file(header + line + "\n");
    size_t before = session_.log().size();
    ParseLists(&file, kAll, kIif, lists.view());
    // The name is present from the second round on, yet no item may appear: a line in error adds
    // nothing, not even a partly filled project.
    EXPECT_TRUE(lists.projects.empty());
    // ASSERT, because the next check calls back() on the log, which needs at least one line.
    ASSERT_EQ(session_.log().size(), before + 1);
    EXPECT_EQ(session_.log().back().text, "  Error parsing IIF file: Invalid Project Record (" +
                                              std::to_string(missing) + ").");
  }
  // The same header with a complete line gives a full item and so shows that the complaints above
  // came from the missing fields alone.
  Lists lists;
  ListFile file(header + "CUST\tJob\tY\t5.25\tAcme\tWO\tnote\n");
  ParseLists(&file, kAll, kIif, lists.view());
  EXPECT_EQ(Dump(lists), "projects 1: Job/Acme/5.25/WO/note/H\n");
}

// Each complaint is followed by the detail of the line it is about: the file's name, the line's
// number and its first 80 bytes; an accounts section read twice (accounts, then expense types)
// names its line in error twice, with the same number.
TEST_F(ParserTest, ComplaintsNameTheirLine) {
  SetLogDetailSink([](const char* file, uint64_t line, const char* text) {
    HsLogDetail(file, static_cast<uint32_t>(line), text);
  });
  const std::string longLine = "INVITEM\t" + std::string(90, 'P');
  ListFile file(
      "!EMP\tNAME\nEMP\tAnn\n!ACCNT\tNAME\tACCNTTYPE\nACCNT\tChecking\tBANK\n"
      "ACCNT\tShort\n!CUST\tNOTE\n!INVITEM\tNAME\tREF\tINVITEMTYPE\n" +
      longLine + "\n");
  file.set_name("PrsLists.IIF");
  Lists lists;
  ParseLists(&file, kAll, kIif, lists.view());
  SetLogDetailSink(nullptr);
  using hotsync::session::LogDetail;
  const std::vector<LogDetail> expected = {
      {0, "PrsLists.IIF", 5, "ACCNT\tShort"},
      {1, "PrsLists.IIF", 5, "ACCNT\tShort"},
      {2, "PrsLists.IIF", 6, "!CUST\tNOTE"},
      {3, "PrsLists.IIF", 8, longLine.substr(0, 80)},
  };
  EXPECT_EQ(session_.details(), expected);
  EXPECT_EQ(Messages(),
            (std::vector<std::string>{"  Error parsing IIF file: Invalid Record (2).",
                                      "  Error parsing IIF file: Invalid Record (2).", kHeaderError,
                                      "  Error parsing IIF file: Invalid Record (2)."}));
}

TEST_F(ParserTest, NewItemsKeepTheirOtherFieldsFresh) {
  Lists lists;
  ListFile file("!CUST\tNAME\nCUST\tJob\n!EMP\tNAME\nEMP\tAnn\n");
  ParseLists(&file, kAll, kIif, lists.view());
  ASSERT_EQ(lists.projects.size(), 1u);
  ASSERT_EQ(lists.employees.size(), 1u);
  // Covers both item classes, a project and a name item. A newly parsed item must have zero in
  // these three fields, as the parser reads only texts, the hidden flag and the rate.
  for (const ItemList* list : {&lists.projects, &lists.employees}) {
    const CListItem& item = *list->front();
    EXPECT_EQ(item.recordId, 0u);
    EXPECT_EQ(item.handheldValue, 0u);
    EXPECT_EQ(item.attributes, 0);
  }
}

TEST_F(ParserTest, NullListsAreNeverFilled) {
  ItemList employees;
  // All seven pointers start as null and only employees is set. With every mask bit on, the null
  // pointers alone keep the other six lists out.
  DesktopLists lists;
  lists.employees = &employees;
  // The joined text in the own-file mode takes both routes, sections with headers and headerless
  // lines, past the null lists.
  ListFile file(kAllNameSections + kHeaderless);
  ParseLists(&file, kAll, kOwn, lists);
  EXPECT_EQ(employees.size(), 6u);  // Ann Lee, Owner, Carl; Ann, Bob, Carl
}

TEST_F(ParserTest, AppendsToListsThatHoldItems) {
  Lists lists;
  ListFile first("!EMP\tNAME\nEMP\tAnn\n");
  ParseLists(&first, kAll, kIif, lists.view());
  // The second text has no header, so the test covers appending by a section and by a headerless
  // line, and shows that Ann stays in front.
  ListFile second("EMP\tBob\n");
  ParseLists(&second, kAll, kOwn, lists.view());
  EXPECT_EQ(Dump(lists), "employees 2: Ann | Bob\n");
}

TEST_F(ParserTest, StartsAtTheFilePosition) {
  Lists lists;
  ListFile file("!EMP\tNAME\nEMP\tAnn\nEMP\tBob\n");
  std::string line;
  ASSERT_TRUE(file.ReadLine(&line));
  ASSERT_TRUE(file.ReadLine(&line));
  // The two reads above have used up the header and Ann's line, so Bob's line is met without a
  // header. It is taken only because the mode is kOwn; with kIif it would be skipped.
  ParseLists(&file, kAll, kOwn, lists.view());
  EXPECT_EQ(Dump(lists), "employees 1: Bob\n");
}

TEST_F(ParserTest, CheckNameHeaderFindsBothColumns) {
  // Both start at 5, a column that none of these headers has, so a result that the function failed
  // to set would be noticed.
  int16_t name = 5, filter = 5;
  EXPECT_TRUE(CheckNameHeader("!INVITEM\tREF\tINVITEMTYPE\tNAME", &name, "INVITEMTYPE", &filter));
  // Columns count from 0 at the record type: REF is 1, INVITEMTYPE 2 and NAME 3. The order of the
  // two wanted columns in the header does not matter.
  EXPECT_EQ(name, 3);
  EXPECT_EQ(filter, 2);
  EXPECT_TRUE(CheckNameHeader("!INVITEM\tNAME", &name, "INVITEMTYPE", &filter));
  EXPECT_EQ(name, 1);
  EXPECT_EQ(filter, -1);
  // Set away from -1 again, as otherwise the check below would pass even if an empty filter name
  // left the variable untouched.
  filter = 5;
  EXPECT_TRUE(CheckNameHeader("!EMP\tNAME\tHIDDEN", &name, "", &filter));
  EXPECT_EQ(filter, -1);
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(CheckNameHeader("!EMP\tHIDDEN", &name, "HIDDEN", &filter));
  EXPECT_EQ(name, -1);
  // HIDDEN is in column 1 of this header, but without a NAME column the filter column is not
  // reported either.
  EXPECT_EQ(filter, -1);
  EXPECT_EQ(Messages(), std::vector<std::string>{kHeaderError});
}

struct RateCase {
  const char* text;
  Rate rate;
};

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// One leading minus sets the sign, and the rest up to the first full stop is read as a signed
// number, so "--3" gives sign -1 and whole -3. The fraction is read as a number of its own and cut
// to its low 8 bits: 256 becomes 0, -1 becomes 255, and 99999999999 is first held at 2147483647,
// whose low 8 bits are 255. A comma ends the number, so "3,5" is 3.
const RateCase kRateCases[] = {
    {"45", {45, 0, 1}},
    {"45.5", {45, 5, 1}},
    {"45.50", {45, 50, 1}},
    {"-3.25", {3, 25, -1}},
    {"3,5", {3, 0, 1}},
    {"12.345", {12, 89, 1}},  // 345 kept to its low 8 bits
    {"abc", {0, 0, 1}},
    {"12.", {12, 0, 1}},
    {" 7.1", {7, 1, 1}},
    {"+8", {8, 0, 1}},
    {"--3", {-3, 0, -1}},
    {"4.-1", {4, 255, 1}},
    {"1.256", {1, 0, 1}},
    {"1.2.3", {1, 2, 1}},
    // Nothing before the full stop: whole part 0.
    {".50", {0, 50, 1}},
    {"-.5", {0, 5, -1}},
    {".", {0, 0, 1}},
    {"-", {0, 0, -1}},
    // A whole text beyond the 32-bit range is held at its limit.
    {"99999999999", {kMax, 0, 1}},
    {"-99999999999.5", {kMax, 5, -1}},
    {"--99999999999", {std::numeric_limits<int32_t>::min(), 0, -1}},
    {"2147483647", {kMax, 0, 1}},
    {"2.99999999999", {2, 255, 1}},
    // Nine digits are read in one pass; more, or anything else, as the general rule reads them.
    {"999999999.999999999", {999999999, 255, 1}},
    {"4294967296", {kMax, 0, 1}},
    {"1.4294967296", {1, 255, 1}},
    {"1.1234567890", {1, 210, 1}},
    {"-007.08", {7, 8, -1}},
    {"5.3 ", {5, 3, 1}},
    {"12x", {12, 0, 1}},
};

TEST(ParseRateTest, TableOfRates) {
  for (const RateCase& c : kRateCases) {
    SCOPED_TRACE(c.text);
    Rate rate = ParseRate(c.text);
    // The fields are compared one by one, so that a failure tells which of the three is wrong.
    EXPECT_EQ(rate.whole, c.rate.whole);
    EXPECT_EQ(rate.fraction, c.rate.fraction);
    EXPECT_EQ(rate.sign, c.rate.sign);
  }
}

TEST(DecimalValueTest, TableOfTexts) {
  // A blank after the sign ends the number before any digit, so "- 5" is 0. Both limits are tried
  // exactly and one beyond, and the long run of zeros shows that clamping depends on the value and
  // not on the number of digits.
  const std::pair<const char*, int32_t> cases[] = {
      {"", 0},
      {"abc", 0},
      {"  -12x", -12},
      {"\v\f\r 3", 3},
      {"+5", 5},
      {"- 5", 0},
      {"2147483647", kMax},
      {"2147483648", kMax},
      {"-2147483648", std::numeric_limits<int32_t>::min()},
      {"-2147483649", std::numeric_limits<int32_t>::min()},
      {"000000000000000000000000042", 42},
      {"99999999999999999999999999999", kMax},
  };
  for (const auto& [text, value] : cases) {
    EXPECT_EQ(DecimalValue(text), value) << text;
  }
}

// Real exports, as QuickBooks and other programs write them; the counts were taken from the
// files with grep and awk.
std::string ReadSample(const std::string& name) {
  // Binary mode keeps the line ends as they are in the sample; a text mode that translates CR LF
  // would change the byte counts that BareCarriageReturnsMakeOneLine relies on.
  std::ifstream in(std::string(VORNSYNC_SOURCE_DIR) + "/tests/data/iif/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Gives the names in list order, so comparing the result also checks that file order was kept.
std::vector<std::string> Names(const ItemList& list) {
  std::vector<std::string> names;
  for (const auto& item : list) names.push_back(dynamic_cast<const CNameItem&>(*item).name);
  return names;
}

TEST_F(ParserTest, AllListsExportOfASampleCompany) {
  Lists lists;
  ListFile file(ReadSample("qbd-enterprise-all-lists-export-sample-company.iif"));
  ParseLists(&file, kAll, kIif, lists.view());
  EXPECT_TRUE(Messages().empty());
  // ASSERT, because front(), back() and the step to the fourth item below need a list of this
  // size.
  ASSERT_EQ(lists.projects.size(), 65u);
  int withClient = 0;
  for (const auto& item : lists.projects) {
    const auto& project = dynamic_cast<const CProjectItem&>(*item);
    if (!project.client.empty()) ++withClient;
    EXPECT_FALSE(project.hidden);
  }
  EXPECT_EQ(withClient, 20);
  EXPECT_EQ(DumpProject(dynamic_cast<const CProjectItem&>(*lists.projects.front())),
            "Adam's Candy Shop//0.0//");
  // The name was quoted and holds both a comma and a colon: the quotes go, the comma stays in the
  // client, and the text after the colon becomes the project name.
  EXPECT_EQ(DumpProject(dynamic_cast<const CProjectItem&>(**std::next(lists.projects.begin(), 3))),
            "330 Main St/Balak, Mike/0.0//");
  EXPECT_EQ(DumpProject(dynamic_cast<const CProjectItem&>(*lists.projects.back())),
            "Wood's Garden Cafe//0.0//");
  // Three employees and seven other names; the tab inside quotes on an employee line does not
  // reach the name column.
  EXPECT_EQ(lists.employees.size(), 10u);
  EXPECT_EQ(Names(lists.employees).front(), "Duncan Fisher");
  EXPECT_EQ(Names(lists.employees).back(), "Transfer to Savings");
  // Service items of the first item section only: the group section is ended by its "!ENDGRP"
  // header at once.
  EXPECT_EQ(Names(lists.items),
            (std::vector<std::string>{"Delivery", "Design", "Gardening", "Installation",
                                      "Pest Control", "Tree Removal", "Trimming"}));
  // Accounts keep a name with a colon whole, unlike projects, where the colon separates client and
  // name.
  EXPECT_EQ(
      Names(lists.accounts),
      (std::vector<std::string>{
          "Checking", "Cash Expenditures", "Savings", "Barter Account", "CalOil Card",
          "QuickBooks Credit Card", "QuickBooks Credit Card:QBCC Field Office",
          "QuickBooks Credit Card:QBCC Home Office", "QuickBooks Credit Card:QBCC Sales Dept"}));
  EXPECT_EQ(lists.expenseTypes.size(), 51u);
  EXPECT_EQ(lists.payees.size(), 38u);
  EXPECT_EQ(Names(lists.payees).front(), "Bank of Anycity");
  EXPECT_EQ(Names(lists.payees).back(), "Willis Orchards");
  EXPECT_TRUE(lists.trips.empty());
}

TEST_F(ParserTest, ChartOfAccountsOfARealCompany) {
  Lists lists;
  ListFile file(ReadSample("qbd-enterprise-chart-of-accounts-real-company.iif"));
  ParseLists(&file, kAll, kIif, lists.view());
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Names(lists.accounts),
            (std::vector<std::string>{"WEI Checking - 2616", "WEI Savings - 2720", "Petty Cash",
                                      "Green Master Card - 9404", "Ink Visa - 1086",
                                      "Navy Federal Platinum"}));
  ASSERT_EQ(lists.expenseTypes.size(), 58u);
  EXPECT_EQ(Names(lists.expenseTypes).front(), "Officer's Compensation");
  EXPECT_EQ(Names(lists.expenseTypes).back(), "Telephone");
  // Dump writes no label for an empty list, so the absence of the word shows that no project was
  // made.
  EXPECT_EQ(Dump(lists).find("projects"), std::string::npos);
}

TEST_F(ParserTest, Windows1252ExportWithCrLfAndPaddedHeaders) {
  Lists lists;
  ListFile file(ReadSample("accounts-vendor-header-journal-windows-1252-crlf.iif"));
  ParseLists(&file, kAll, kIif, lists.view());
  EXPECT_TRUE(Messages().empty());
  // Comparing the whole dump also requires the five other lists to be empty.
  EXPECT_EQ(Dump(lists),
            "accounts 2: Stripe Account | Stripe Checking Account\n"
            "types 4: Stripe Payment Processing Fees | Stripe Third-party Account | "
            "Stripe Other Fees | Stripe Processing Fees Adj\n");
}

TEST_F(ParserTest, HandMadeListsWithQuotesAndUtf8) {
  Lists lists;
  ListFile file(ReadSample("handmade-full-lists-fixture-quotes-nonascii.iif"));
  ParseLists(&file, kAll, kIif, lists.view());
  EXPECT_TRUE(Messages().empty());
  // The two bytes of the UTF-8 letter must come through unchanged. Only the project name is split
  // at its colon; "Machining:Setup" and "Utilities:Electric" stay whole. Acme Fabrication appears
  // among both projects and payees, as names are not compared across lists.
  EXPECT_EQ(Dump(lists),
            "projects 4: Acme Fabrication//0.0// | Press Frame/Acme Fabrication/0.0// | "
            "M\xC3\xBCller Tool & Die//0.0// | Riverside Pumps//0.0///H\n"
            "employees 2: Dave Smith | Owner\n"
            "items 2: Machining | Machining:Setup\n"
            "accounts 2: Checking | Visa\n"
            "types 3: Utilities:Electric | Utilities | Old Tooling\n"
            "payees 3: Steel Supply Co | Joe's Deburring | Acme Fabrication\n");
}

// Whether a text holds a line of a section that the mode reads: what tells a list file from a
// file of another kind saved under its name.
TEST_F(ParserTest, TellsWhetherALineOfAKnownSectionWasRead) {
  const struct {
    const char* text;
    ParseMode mode;
    uint16_t mask;
    bool known;
  } cases[] = {
      {"!CUST\tNAME\r\nCUST\tSmith\r\n", kIif, kAll, true},
      {"!CUST\tNAME\r\n", kIif, 0, true},  // whatever the mask
      {"!TRIP\tNAME\r\n", kOwn, list_bit::kPayees, true},
      {"x\ty\r\n\r\n!VEND\tNAME\r\n", kIif, kAll, true},  // on a later line
      {"!OTHERNAMES\tREFNUM\r\n", kIif, kAll, true},      // no NAME: still a header
      {"!CUST\r\nCUST\r\n", kIif, kAll, false},           // one field a line
      {"TRIP\tLondon\n", kIif, kAll, false},              // headerless lines in IIF mode
      {"TRIP\tLondon\n", kOwn, kAll, true},
      {"EMPLOYEE\tAnn\n", kOwn, 0, true},
      {"NAME,TYPE,ACCOUNT\nPROJECT,EMP\n", kOwn, kAll, false},
      {"!TRNS\tTRNSID\r\nTRNS\t1\r\nENDTRNS\r\n", kIif, kAll, false},
      {"<html><!EMP>\n", kIif, kAll, false},
      {"", kIif, kAll, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Lists lists;
    ListFile file(c.text);
    EXPECT_EQ(ParseLists(&file, c.mask, c.mode, lists.view()), c.known);
  }
}

// Carriage returns alone end the lines (the CR LF at the end too), and a file of
// transactions holds no line of a section that either mode reads.
TEST_F(ParserTest, BareCarriageReturnsEndLines) {
  const std::string bytes = ReadSample("transactions-only-bare-cr-line-endings.iif");
  ListFile lines(bytes);
  std::string line;
  std::vector<std::string> all;
  while (lines.ReadLine(&line)) all.push_back(line);
  ASSERT_EQ(all.size(), 43u);
  EXPECT_EQ(all.front(), "!TRNS\t!TRNSID\tTRNSTYPE\tDATE\tACCNT\tNAME\tAMOUNT\tDOCNUM");
  EXPECT_EQ(all[2], "!ENDTRNS");
  EXPECT_EQ(all[41], "ENDTRNS");
  EXPECT_EQ(all.back(), "");  // the CR LF after the last CR

  for (ParseMode mode : {kIif, kOwn}) {
    Lists lists;
    ListFile file(bytes);
    EXPECT_FALSE(ParseLists(&file, kAll, mode, lists.view()));
    EXPECT_EQ(Dump(lists), "");
    EXPECT_TRUE(Messages().empty());
  }
}

}  // namespace
}  // namespace vornsync
