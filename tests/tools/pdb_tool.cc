// pdb_tool: writes a database file from a text description, dumps one as that description, or
// reads one and writes it again; the independent check of our database files compares its
// output with that of another Palm database library.
//
//   pdb_tool write DESCRIPTION OUT   pdb_tool dump FILE   pdb_tool copy IN OUT
//
// The description, one field a line, in this order when dumped (numbers in hex where shown,
// bytes as lower-case hex, "-" for no block or no bytes):
//   name Memo DB                       (the rest of the line)
//   attributes 0x0008
//   version 1
//   creationDate 3600000000            (seconds since 1904-01-01)
//   modificationDate 3600000100
//   backupDate 0
//   modificationNumber 12
//   type 0x44415441
//   creator 0x6d656d6f
//   uniqueIdSeed 0x00400000
//   appInfo 0102ab                     (or -)
//   sortInfo -
//   record 0x000001 0x40 3 68656c6c6f  (unique id, attributes, category, data)
//   resource 0x636f6465 1 7879         (type, id, data)
// Exit status: 0 done, 1 the file is malformed (the fault on stderr), 2 usage or I/O error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "hotsync/database/database.h"
#include "hotsync/database/file_util.h"
#include "hotsync/database/pdb_file.h"

namespace {

using hotsync::database::Bytes;
using hotsync::database::Database;

// An empty array becomes "-" so that the field still occupies a token when the line is split at
// white space.
std::string HexOf(const Bytes& bytes) {
  if (bytes.empty()) return "-";
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t b : bytes) {
    text += kDigits[b >> 4];
    text += kDigits[b & 0xF];
  }
  return text;
}

// The inverse of HexOf: "0102ab" gives the bytes 1, 2 and 171. Upper-case digits and an odd length
// are refused. An empty text passes as no bytes, so a caller that needs the field present must
// test for that itself. After a failure, out may hold the bytes decoded so far.
bool BytesOfHex(const std::string& text, Bytes* out) {
  out->clear();
  if (text == "-") return true;
  if (text.size() % 2 != 0) return false;
  for (size_t i = 0; i < text.size(); i += 2) {
    int value = 0;
    for (size_t j = i; j < i + 2; ++j) {
      char c = text[j];
      int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    out->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

// Base 0 lets the prefix choose the notation: "0x10" is 16, "16" is 16 and "010" is octal 8.
// stoull throws when there are no digits or the value overflows, which becomes false here. out is
// set only on success.
bool Number(const std::string& text, uint64_t max, uint64_t* out) {
  if (text.empty()) return false;
  try {
    size_t used = 0;
    unsigned long long value = std::stoull(text, &used, 0);
    // The length test refuses trailing text such as "12x". "-1" wraps to the largest 64-bit value
    // and so fails the range test for the limits used here.
    if (used != text.size() || value > max) return false;
    *out = value;
    return true;
  } catch (...) {
    return false;
  }
}

// format must consume exactly one unsigned long long. The longest result of the formats used here
// is "0x" with 16 digits, which fits the buffer.
std::string Format(const char* format, unsigned long long value) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

std::string Describe(const Database& db) {
  std::string out;
  out += "name " + db.name + "\n";
  out += "attributes " + Format("0x%04llx", db.attributes) + "\n";
  out += "version " + std::to_string(db.version) + "\n";
  out += "creationDate " + std::to_string(db.creationDate) + "\n";
  out += "modificationDate " + std::to_string(db.modificationDate) + "\n";
  out += "backupDate " + std::to_string(db.backupDate) + "\n";
  out += "modificationNumber " + std::to_string(db.modificationNumber) + "\n";
  out += "type " + Format("0x%08llx", db.type) + "\n";
  out += "creator " + Format("0x%08llx", db.creator) + "\n";
  out += "uniqueIdSeed " + Format("0x%08llx", db.uniqueIdSeed) + "\n";
  out += "appInfo " + (db.appInfo ? HexOf(*db.appInfo) : std::string("-")) + "\n";
  out += "sortInfo " + (db.sortInfo ? HexOf(*db.sortInfo) : std::string("-")) + "\n";
  for (const hotsync::database::Record& r : db.records) {
    out += "record " + Format("0x%06llx", r.uniqueId) + " " + Format("0x%02llx", r.attributes) +
           " " + std::to_string(r.category) + " " + HexOf(r.data.ToBytes()) + "\n";
  }
  for (const hotsync::database::Resource& r : db.resources) {
    out += "resource " + Format("0x%08llx", r.type) + " " + std::to_string(r.id) + " " +
           HexOf(r.data) + "\n";
  }
  return out;
}

// Reads a description; false with *error naming the line.
bool ReadDescription(std::istream& in, Database* db, std::string* error) {
  // Lines may come in any order. A repeated single field takes its last value, while record and
  // resource lines append in the order read. db is not cleared first, so a field without a line
  // keeps what the caller passed in, and a failure leaves the earlier lines applied.
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    // Blank and comment lines are counted too, so the number in an error matches the line in the
    // text file.
    ++number;
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key;
    fields >> key;
    auto fail = [&](const std::string& why) {
      *error = "line " + std::to_string(number) + ": " + why + ": " + line;
      return false;
    };
    if (key == "name") {
      // The name is cut from the raw line because splitting at white space would lose its spaces:
      // "name Memo DB" without its first 5 characters is "Memo DB". A bare "name" gives an empty
      // name.
      db->name = line.size() > 5 ? line.substr(5) : "";
      continue;
    }
    std::string a, b, c, d;
    // Missing tokens leave their strings empty, which Number refuses; anything after the fourth
    // token is ignored.
    fields >> a >> b >> c >> d;
    uint64_t v = 0, w = 0, x = 0;
    Bytes bytes;
    if (key == "appInfo" || key == "sortInfo") {
      // Tested here because BytesOfHex would accept the empty text.
      if (a.empty()) return fail("missing bytes");
      std::optional<Bytes>& block = key == "appInfo" ? db->appInfo : db->sortInfo;
      if (a == "-") {
        // "-" makes the block absent, not present with zero bytes.
        block.reset();
      } else if (!BytesOfHex(a, &bytes)) {
        return fail("bad hex bytes");
      } else {
        block = bytes;
      }
    } else if (key == "record") {
      // The limits are 24 bits for the id, 8 for the attributes and 4 for the category, so the
      // casts below lose nothing.
      if (!Number(a, 0xFFFFFF, &v) || !Number(b, 0xFF, &w) || !Number(c, 15, &x) ||
          !BytesOfHex(d, &bytes)) {
        return fail("expected: record ID ATTRIBUTES CATEGORY HEX");
      }
      db->records.push_back(
          {static_cast<uint32_t>(v), static_cast<uint8_t>(w), static_cast<uint8_t>(x), bytes});
    } else if (key == "resource") {
      if (!Number(a, 0xFFFFFFFF, &v) || !Number(b, 0xFFFF, &w) || !BytesOfHex(c, &bytes)) {
        return fail("expected: resource TYPE ID HEX");
      }
      db->resources.push_back({static_cast<uint32_t>(v), static_cast<uint16_t>(w), bytes});
    } else {
      struct Field {
        const char* key;
        uint64_t max;
        std::function<void(uint64_t)> set;
      };
      // Each limit is the largest value that the cast in its setter can hold, so a number too
      // large is reported instead of truncated: "version 65536" is a bad number, while 65535 is
      // accepted. A new field needs its limit and cast kept in step.
      const Field numberFields[] = {
          {"attributes", 0xFFFF, [&](uint64_t n) { db->attributes = static_cast<uint16_t>(n); }},
          {"version", 0xFFFF, [&](uint64_t n) { db->version = static_cast<uint16_t>(n); }},
          {"creationDate", 0xFFFFFFFF,
           [&](uint64_t n) { db->creationDate = static_cast<uint32_t>(n); }},
          {"modificationDate", 0xFFFFFFFF,
           [&](uint64_t n) { db->modificationDate = static_cast<uint32_t>(n); }},
          {"backupDate", 0xFFFFFFFF,
           [&](uint64_t n) { db->backupDate = static_cast<uint32_t>(n); }},
          {"modificationNumber", 0xFFFFFFFF,
           [&](uint64_t n) { db->modificationNumber = static_cast<uint32_t>(n); }},
          {"type", 0xFFFFFFFF, [&](uint64_t n) { db->type = static_cast<uint32_t>(n); }},
          {"creator", 0xFFFFFFFF, [&](uint64_t n) { db->creator = static_cast<uint32_t>(n); }},
          {"uniqueIdSeed", 0xFFFFFFFF,
           [&](uint64_t n) { db->uniqueIdSeed = static_cast<uint32_t>(n); }},
      };
      bool known = false;
      for (const Field& field : numberFields) {
        if (key != field.key) continue;
        known = true;
        if (!Number(a, field.max, &v)) return fail("bad number");
        field.set(v);
      }
      // A misspelt key is an error, as skipping it would silently leave that field at its old
      // value.
      if (!known) return fail("unknown field");
    }
  }
  return true;
}

bool ReadDatabase(const std::string& path, Database* db) {
  Bytes bytes;
  if (vornsync::Status read = hotsync::database::ReadFileBytes(path, 0xFFFFFFFFu, &bytes);
      !read.ok()) {
    std::cerr << "pdb_tool: " << path << ": " << read.message() << "\n";
    std::exit(2);
  }
  if (vornsync::Status parsed = hotsync::database::ParseDatabaseFile(bytes, db); !parsed.ok()) {
    std::cerr << "pdb_tool: " << path << ": " << parsed.message() << "\n";
    return false;
  }
  return true;
}

int WriteDatabase(const Database& db, const std::string& path) {
  std::string fault = hotsync::database::DatabaseFault(db);
  if (!fault.empty()) {
    std::cerr << "pdb_tool: cannot write " << path << ": " << fault << "\n";
    return 2;
  }
  Bytes bytes = hotsync::database::SerializeDatabase(db);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    std::cerr << "pdb_tool: cannot write " << path << "\n";
    return 2;
  }
  return 0;
}

}  // namespace

// A command with the wrong number of arguments matches no branch and falls through to the usage
// message.
int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "dump" && argc == 3) {
    Database db;
    if (!ReadDatabase(argv[2], &db)) return 1;
    std::cout << Describe(db);
    return 0;
  }
  // The input is parsed completely before the output is opened.
  if (command == "copy" && argc == 4) {
    Database db;
    if (!ReadDatabase(argv[2], &db)) return 1;
    return WriteDatabase(db, argv[3]);
  }
  if (command == "write" && argc == 4) {
    std::ifstream in(argv[2]);
    if (!in) {
      std::cerr << "pdb_tool: cannot read " << argv[2] << "\n";
      return 2;
    }
    Database db;
    std::string error;
    // A faulty description gives status 2; status 1 is kept for a database file that does not
    // parse.
    if (!ReadDescription(in, &db, &error)) {
      std::cerr << "pdb_tool: " << argv[2] << ": " << error << "\n";
      return 2;
    }
    return WriteDatabase(db, argv[3]);
  }
  std::cerr << "usage: pdb_tool write DESCRIPTION OUT | dump FILE | copy IN OUT\n";
  return 2;
}
