// Fuzz target for the played handheld's side of a session: each request of the input is
// decoded and answered from a small image in memory (a record database with an application-
// info block and a resource database), one after the other, so that a request can act on what
// earlier ones opened, created, wrote or deleted. Besides never reading or writing outside the
// input, it checks that
//   - a request whose first byte names a function always gets an answer, which is one Desktop
//     Link answer to that function; only other bytes are refused, and then with a reason;
//   - every database file the image holds afterwards (the session's commits included, whether
//     the session ended or was abandoned) reads back as a database file.
//
// The input is a sequence of requests, each a big-endian size (2 bytes) and that many bytes.
// The requests the desktop sent in a recorded session (tests/data/handheld-sessions: the
// payloads of the packets of its "write" entries, each after its size) make a good start.
//
// Built with -DVORNSYNC_FUZZERS=ON and clang (README, "Benchmarks and fuzz targets"); the
// tests run it for 20 seconds (tests/fuzz) with -max_len=4096.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hotsync/database/pdb_file.h"
#include "hotsync/netsync/played_handheld.h"
#include "hotsync/store/image_store.h"
#include "platform/memory_env.h"

namespace {

constexpr char kImage[] = "/image";

void Put(vornsync::platform::MemoryEnv* env, const hotsync::database::Database& database,
         const std::string& file) {
  const hotsync::database::Bytes bytes = hotsync::database::SerializeDatabase(database);
  if (!env->WriteFileAtomically(
              kImage, file,
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
              vornsync::platform::WriteMode::kReplace)
           .ok()) {
    std::abort();
  }
}

// The image every input starts from.
void MakeImage(vornsync::platform::MemoryEnv* env) {
  if (!env->CreateFolders(kImage).ok()) std::abort();
  hotsync::database::Database reports;
  reports.name = "LedgrioDB";
  reports.type = 0x4C446174;     // LDat
  reports.creator = 0x566C6467;  // Vldg
  reports.version = 2;
  reports.uniqueIdSeed = 100;
  reports.appInfo = hotsync::database::BytesOf("remove flag and company");
  for (uint32_t id = 1; id <= 3; ++id) {
    hotsync::database::Record record;
    record.uniqueId = id;
    record.attributes = id == 2 ? 0x40 : id == 3 ? 0x80 : 0;
    record.category = static_cast<uint8_t>(id);
    record.data = hotsync::database::BytesOf("record " + std::to_string(id));
    reports.records.push_back(record);
  }
  Put(env, reports, "LedgrioDB.pdb");
  hotsync::database::Database program;
  program.name = "Program";
  program.attributes = hotsync::database::kDbAttrResource;
  program.type = 0x6170706C;  // appl
  program.creator = 0x566C6467;
  program.resources.push_back({0x636F6465, 1, hotsync::database::BytesOf("code")});
  Put(env, program, "Program.prc");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  vornsync::platform::MemoryEnv env;
  MakeImage(&env);
  {
    std::unique_ptr<hotsync::store::ImageStore> store;
    if (!hotsync::store::ImageStore::Open(kImage, &store, &env).ok()) std::abort();
    hotsync::netsync::PlayedHandheldOptions options;
    options.clock = [] { return 0xE0000000u; };
    hotsync::netsync::PlayedHandheld handheld(store.get(), options);
    size_t at = 0;
    while (at + 2 <= size) {
      const size_t length = std::min<size_t>(size_t{data[at]} << 8 | data[at + 1], size - at - 2);
      const hotsync::netsync::Bytes request(data + at + 2, data + at + 2 + length);
      at += 2 + length;
      hotsync::netsync::Bytes answerBytes;
      std::string why;
      const bool names = !request.empty() && request[0] >= 1 && request[0] < 0x80;
      if (!handheld.AnswerBytes(request, &answerBytes, &why)) {
        if (names || why.empty()) std::abort();
        continue;
      }
      if (!names) std::abort();
      hotsync::netsync::DlpAnswer answer;
      if (!hotsync::netsync::DecodeDlpAnswer(answerBytes.data(), answerBytes.size(), &answer)
               .ok() ||
          answer.function != request[0]) {
        std::abort();
      }
    }
    // A session cut off here (the desktop went away) or ended by its requests.
    if (!handheld.ended()) handheld.Abandon();
  }
  std::vector<vornsync::platform::FolderEntry> entries;
  if (!env.ListFolder(kImage, &entries).ok()) std::abort();
  for (const vornsync::platform::FolderEntry& entry : entries) {
    const std::string& name = entry.name;
    if (name.size() < 4) continue;
    const std::string extension = name.substr(name.size() - 4);
    if (extension != ".pdb" && extension != ".prc") continue;
    std::vector<uint8_t> bytes;
    if (!env.ReadWholeFile(env.JoinPath(kImage, name), 1u << 24, &bytes).ok()) std::abort();
    hotsync::database::Database database;
    if (!hotsync::database::ParseDatabaseFile(bytes, &database).ok()) std::abort();
  }
  return 0;
}
