#include "hotsync/program/command_line.h"

#include "hotsync/description/text_escape.h"

namespace hotsync::program {

using vornsync::Status;

Status ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                        size_t maxPositionals, CommandLine* line) {
  *line = CommandLine();
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (line->positionals.size() >= maxPositionals) {
        return Status::Invalid(
            maxPositionals == 0
                ? "unexpected argument \"" + description::TerminalText(arg) + "\""
                : "too many arguments (at \"" + description::TerminalText(arg) + "\")");
      }
      line->positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      line->help = true;
      continue;
    }
    std::string name = arg;
    std::string value;
    bool inlineValue = false;
    size_t equals = arg.find('=');
    if (arg.rfind("--", 0) == 0 && equals != std::string::npos) {
      name = arg.substr(0, equals);
      value = arg.substr(equals + 1);
      inlineValue = true;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& candidate : specs) {
      if (name == candidate.name) spec = &candidate;
    }
    if (spec == nullptr) {
      return Status::Invalid("unknown option " + description::TerminalText(name));
    }
    if (line->Has(name)) {
      return Status::Invalid("option " + name + " given twice");
    }
    if (!spec->takesValue) {
      if (inlineValue) {
        return Status::Invalid("option " + name + " takes no value");
      }
      line->flags.insert(name);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        return Status::Invalid("option " + name + " needs a value");
      }
      value = args[++i];
    }
    if (value.empty()) {
      return Status::Invalid("option " + name + " needs a value that is not empty");
    }
    line->values[name] = value;
  }
  return Status::Ok();
}

Status SplitCommaList(const std::string& option, const std::string& value,
                      std::vector<std::string>* items) {
  items->clear();
  size_t at = 0;
  for (;;) {
    const size_t comma = value.find(',', at);
    const std::string item =
        value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
    if (item.empty()) {
      items->clear();
      return Status::Invalid(option + " takes ITEM[,ITEM...] without an empty item, not \"" +
                             description::TerminalText(value) + "\"");
    }
    items->push_back(item);
    if (comma == std::string::npos) return Status::Ok();
    at = comma + 1;
  }
}

}  // namespace hotsync::program
