#include "hotsync/program/list_file_texts.h"

#include <memory>
#include <string_view>

#include "util/text_decoding.h"

namespace hotsync::program {
namespace {

constexpr std::string_view kParsing = "  Parsing ";
constexpr std::string_view kErrorReading = "  Error reading ";

// Bytes read at a time once the file is known to be converted.
constexpr size_t kPieceSize = 64 * 1024;

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

bool CountReplacedCharacters(vornsync::platform::Env* env, const std::string& path,
                             uint64_t* replaced) {
  *replaced = 0;
  std::unique_ptr<vornsync::platform::ReadableFile> file;
  if (!env->OpenForReading(path, &file).ok()) return false;
  // The first bytes, as many as the conduit finds the form from.
  std::string bytes(vornsync::kTextFormSample, '\0');
  size_t size = 0;
  size_t got = 0;
  do {
    if (!file->Read(bytes.data() + size, bytes.size() - size, &got).ok()) return false;
    size += got;
  } while (got != 0 && size < bytes.size());
  bytes.resize(size);
  const vornsync::TextForm form = vornsync::DetectTextForm(bytes);
  if (form.plain()) return true;
  // The whole text, piece by piece: what is converted is thrown away, only the count is kept.
  vornsync::TextDecoder decoder(form);
  std::string text;
  decoder.Decode(bytes, &text);
  bytes.resize(kPieceSize);
  for (;;) {
    text.clear();
    if (!file->Read(bytes.data(), bytes.size(), &got).ok()) return false;
    if (got == 0) break;
    decoder.Decode(std::string_view(bytes.data(), got), &text);
  }
  decoder.Finish(&text);
  *replaced = decoder.replaced();
  return true;
}

void ListFileTexts::See(const session::LogLine& line) noexcept {
  try {
    const std::string_view text = line.text;
    if (StartsWith(text, kParsing)) {
      File file;
      file.path = text.substr(kParsing.size());
      // A file the program cannot read counts nothing; the conduit's log tells what it found.
      if (!CountReplacedCharacters(vornsync::platform::CurrentEnv(), file.path, &file.replaced)) {
        file.replaced = 0;
      }
      files_.push_back(std::move(file));
    } else if (StartsWith(text, kErrorReading) && text.back() == '.') {
      const std::string_view path =
          text.substr(kErrorReading.size(), text.size() - 1 - kErrorReading.size());
      for (File& file : files_) {
        if (file.path == path) file.read = false;
      }
    }
  } catch (...) {
    // Out of memory: the note may miss a file; the synchronization goes on.
  }
}

std::string ListFileTexts::Note() const {
  std::string counts;
  for (const File& file : files_) {
    if (!file.read || file.replaced == 0) continue;
    const size_t slash = file.path.find_last_of("/\\");
    if (!counts.empty()) counts += ", ";
    counts += std::to_string(file.replaced) + " in " +
              (slash == std::string::npos ? file.path : file.path.substr(slash + 1));
  }
  if (counts.empty()) return "";
  return "characters that Windows-1252 lacks were read as \"?\": " + counts;
}

}  // namespace hotsync::program
