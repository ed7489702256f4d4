// A fresh, empty directory for one test, removed with everything in it when the TempDir goes.
//
//   vornsync::testing::TempDir dir;
//   dir.WriteFile("TklLists.IIF", "!HDR\tPROD\r\n");
//   EXPECT_EQ(dir.ReadFile("TklLists.bak"), ...);
//   EXPECT_EQ(dir.Names(), (std::vector<std::string>{"TklLists.bak"}));
//
// The directory lies under $TMPDIR (else the system's temporary folder). Paths are returned
// with the system's separator ('/' on POSIX, '\\' on Windows) between components, as the Env of
// the conduit joins them; names given may use either.
#ifndef VORNSYNC_TESTS_SUPPORT_TEMP_DIR_H_
#define VORNSYNC_TESTS_SUPPORT_TEMP_DIR_H_

#include <string>
#include <vector>

namespace vornsync::testing {

class TempDir {
 public:
  // Makes the directory; a failure to make one fails the running test (ADD_FAILURE).
  TempDir();
  // Removes the directory recursively; errors are ignored.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory, without a trailing separator.
  const std::string& path() const { return path_; }
  // The separator of path components: '/' on POSIX, '\\' on Windows.
  static char Separator();
  // The directory with a trailing separator, as a desktop folder setting usually holds it.
  std::string Folder() const { return path_ + Separator(); }
  // path() + Separator() + name.
  std::string File(const std::string& name) const;

  // Writes bytes (binary, replacing) to the file name (a relative path under the directory,
  // whose parent folders are made as needed); false when it could not be written.
  bool WriteFile(const std::string& name, const std::string& bytes) const;
  // The whole content of the file name, in binary; empty when it cannot be read.
  std::string ReadFile(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Makes the sub-directory name (and its parents).
  bool MakeDir(const std::string& name) const;
  // Makes name a symbolic link to target (a path, which need not exist); false when the
  // system could not make it.
  bool MakeLink(const std::string& name, const std::string& target) const;
  // The names of the entries directly in the directory, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

}  // namespace vornsync::testing

#endif  // VORNSYNC_TESTS_SUPPORT_TEMP_DIR_H_
