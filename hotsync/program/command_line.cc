#include "hotsync/program/command_line.h"

#include "hotsync/description/text_escape.h"

namespace hotsync::program {

bool ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                      size_t maxPositionals, CommandLine* line, std::string* error) {
  *line = CommandLine();
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      if (line->positionals.size() >= maxPositionals) {
        *error = maxPositionals == 0 ? "unexpected argument \"" + TerminalText(arg) + "\""
                                     : "too many arguments (at \"" + TerminalText(arg) + "\")";
        return false;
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
      *error = "unknown option " + TerminalText(name);
      return false;
    }
    if (line->Has(name)) {
      *error = "option " + name + " given twice";
      return false;
    }
    if (!spec->takesValue) {
      if (inlineValue) {
        *error = "option " + name + " takes no value";
        return false;
      }
      line->flags.insert(name);
      continue;
    }
    if (!inlineValue) {
      if (i + 1 >= args.size()) {
        *error = "option " + name + " needs a value";
        return false;
      }
      value = args[++i];
    }
    if (value.empty()) {
      *error = "option " + name + " needs a value that is not empty";
      return false;
    }
    line->values[name] = value;
  }
  return true;
}

}  // namespace hotsync::program
