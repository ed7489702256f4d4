/*
 * Claims a fresh directory under the temporary root by drawing random names until a create call
 * makes a new one, and deletes that tree on destruction. The path chosen in the constructor is the
 * only state, and File() joins names to it for the methods that read, write, link or test an
 * entry. Filesystem errors come back as false, empty or partial results instead of exceptions.
 */
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace vornsync::testing {
namespace fs = std::filesystem;

namespace {
fs::path TempRoot() {
  const char* tmpdir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the names would be made relative to the working
  // directory.
  if (tmpdir != nullptr && *tmpdir != '\0') return fs::path(tmpdir);
  std::error_code error;
  fs::path root = fs::temp_directory_path(error);
  return error ? fs::path("/tmp") : root;
}
}  // namespace

TempDir::TempDir() {
  fs::path root = TempRoot();
  std::random_device device;
  // The clock is mixed in so that runs still differ where random_device yields a fixed sequence.
  std::mt19937_64 random(
      device() ^
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // create_directory is false when the name exists already, so a name is never shared.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = root / ("vornsync-test-" + std::to_string(random() % 1000000000000ull));
    std::error_code error;
    if (fs::create_directory(candidate, error) && !error) {
      path_ = candidate.string();
      return;
    }
  }
  ADD_FAILURE() << "TempDir: could not make a directory under " << root.string();
  // path_ must not stay empty: File("a") would then give "/a", at the filesystem root.
  path_ = (root / "vornsync-test-unavailable").string();
}

TempDir::~TempDir() {
  std::error_code error;
  // remove_all deletes a symbolic link itself, so the target of a MakeLink entry survives.
  fs::remove_all(path_, error);
}

char TempDir::Separator() { return static_cast<char>(fs::path::preferred_separator); }

std::string TempDir::File(const std::string& name) const { return path_ + Separator() + name; }

bool TempDir::WriteFile(const std::string& name, const std::string& bytes) const {
  fs::path target(File(name));
  std::error_code error;
  // The error goes unread because a missing parent makes the open below fail.
  if (target.has_parent_path()) fs::create_directories(target.parent_path(), error);
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows in fail().
  out.close();
  return !out.fail();
}

std::string TempDir::ReadFile(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(const std::string& name) const {
  std::error_code error;
  // symlink_status does not follow links, so a dangling link exists too.
  return fs::exists(fs::symlink_status(File(name), error));
}

bool TempDir::MakeDir(const std::string& name) const {
  std::error_code error;
  fs::create_directories(File(name), error);
  // create_directories returns false for a directory already there, so success is judged by
  // is_directory instead.
  return !error && fs::is_directory(File(name), error);
}

bool TempDir::MakeLink(const std::string& name, const std::string& target) const {
  std::error_code error;
  fs::create_symlink(fs::path(target), fs::path(File(name)), error);
  return !error;
}

std::vector<std::string> TempDir::Names() const {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(path_, error), end; !error && it != end; it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vornsync::testing
