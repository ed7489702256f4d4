// The list import driver: reads the three list files of the input folder into the desktop
// lists. A file that was read gets its backup name later, with BackUpListFiles, once the lists
// it fed are on the handheld: a file whose lists did not get there is read again next time.
#ifndef VORNSYNC_IMPORT_LIST_IMPORT_H_
#define VORNSYNC_IMPORT_LIST_IMPORT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "handheld/list_item.h"
#include "import/company_info.h"
#include "import/list_file.h"
#include "import/list_parser.h"

namespace vornsync {

// A list file that was read to its end, and the list bits of the lists it fed: 0x07 for the
// time-tracking file, 0 when its timer header was invalid (none of its lists was taken), 0x79
// for the expense file and 0xFFFF for the conduit's own file. An entry whose read is false is a
// list file that is there but could not be opened or read to its end.
struct ListFileRead {
  std::string path;
  uint16_t listBits = 0;
  bool read = true;
};
using ListFilesRead = std::vector<ListFileRead>;

// Sets *listBits to the lists imported. True exactly when the time-tracking file was read, so
// that *companyInfo holds the company read from it. *filesRead is set to the files read to
// their end, in the order they were read; none of them is renamed here (BackUpListFiles). When
// a list file is there but could not be opened or read to its end, *listBits is 0 (no list is
// written from the others alone) and a line says so.
// lists names the seven desktop lists that the import fills (projects, employees, items,
// accounts, expense types, trips and payees); a null list is never filled. desktopFolder is the
// user's desktop folder that the host gives, the input folder when none is set (SettleFolder).
bool ImportLists(const std::string& desktopFolder, CompanyInfo* companyInfo, uint16_t* listBits,
                 const DesktopLists& lists, ListFilesRead* filesRead);

// Gives every file of files that was read its backup name, once every list is wholly on the
// handheld (incompleteBits 0) and no list file was left unread. Otherwise every file keeps its
// name and all are imported again together at the next synchronization, where the records
// written now are settled and retained: the files are used up together because each one
// imported alone would replace the lists that the others fill (a list kind's database is
// written from all the files read in one synchronization). When one backup fails, those made
// before it are undone. Logs only what BackUpFile and RestoreBackedUpFile log (a failed
// removal or rename).
void BackUpListFiles(const ListFilesRead& files, uint16_t incompleteBits);

// Reads one list file of the input folder (settled with desktopFolder as ImportLists does): the
// name is the text of the registry value
// fileNameSetting, else defaultFileName. The text may name a file in a sub-folder of the input
// folder ("sub/L.TXT" or "sub\L.TXT"); a text that could lead out of the folder (a ".."
// component, an absolute path, a drive, a network name) or names no file is logged and
// defaultFileName read instead. A timer file must begin with a valid timer header
// (into *companyInfo) and fills only the projects, employees and items; any other file is
// parsed with mask and mode into all seven lists. True when the file counts as read: it was
// opened, read to its end and, for a timer file, its header was valid. A file read to its end
// (also one whose timer header was invalid) is appended to *filesRead with list bits 0, for
// the caller to fill in; the file keeps its name. A file that could not be read to its end, and
// one whose text (not empty) holds no line of a section that its kind reads (another program's
// file under the name, a file that is not text), leaves every list as it was before it and is
// appended with read false, logged as a file that could not be read; and so is a file that
// is there but could not be opened (a file that does not exist is not appended; one that
// another program holds open for writing is appended silently, other causes are logged). A path
// that *filesRead holds already (two settings naming one file) is not read a second time: the call
// returns false.
bool ImportListFile(const std::string& desktopFolder, const char* fileNameSetting,
                    const char* defaultFileName, bool timerFile, ParseMode mode, uint16_t mask,
                    CompanyInfo* companyInfo, const DesktopLists& lists, ListFilesRead* filesRead);

// Reads the timer header of file into *companyInfo and, when it is valid, the time-tracking
// sections into projects, employees and items. True when the header was valid. *knownLine,
// when given, is set to whether the file holds a line of its kind: a timer header line (field
// 0 "!TIMERHDR"), or a line of a section that a QuickBooks export holds (ParseLists); after an
// invalid header the file is looked through again from its start for one, taking nothing.
bool ParseTimerFile(ListFile* file, ItemList* projects, ItemList* employees, ItemList* items,
                    CompanyInfo* companyInfo, bool* knownLine = nullptr);

}  // namespace vornsync

#endif  // VORNSYNC_IMPORT_LIST_IMPORT_H_
