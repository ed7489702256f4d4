// The options of one command: --name VALUE or --name=VALUE, flags, --help, and positional
// arguments; -- ends the options.
#ifndef VORNSYNC_HOTSYNC_PROGRAM_COMMAND_LINE_H_
#define VORNSYNC_HOTSYNC_PROGRAM_COMMAND_LINE_H_

#include <map>
#include <set>
#include <string>
#include <vector>

#include "util/status.h"

namespace hotsync::program {

struct OptionSpec {
  const char* name;  // with its dashes: "--type"
  bool takesValue;
};

struct CommandLine {
  std::map<std::string, std::string> values;
  std::set<std::string> flags;
  std::vector<std::string> positionals;
  bool help = false;

  bool Has(const std::string& name) const { return values.count(name) || flags.count(name); }
  // The option's value, or fallback when it was not given.
  std::string Value(const std::string& name, const std::string& fallback = "") const {
    auto it = values.find(name);
    return it == values.end() ? fallback : it->second;
  }
};

// Reads args (the command's own, after its name). Invalid for an unknown option, a missing or
// empty value, an option given twice, or more positional arguments than maxPositionals.
vornsync::Status ParseCommandLine(const std::vector<std::string>& args,
                                  const std::vector<OptionSpec>& specs, size_t maxPositionals,
                                  CommandLine* line);

// The items of an option's value of the form ITEM[,ITEM...], in order. Invalid (naming the
// option) for an empty item: "a,,b", "a,", ",a".
vornsync::Status SplitCommaList(const std::string& option, const std::string& value,
                                std::vector<std::string>* items);

}  // namespace hotsync::program

#endif  // VORNSYNC_HOTSYNC_PROGRAM_COMMAND_LINE_H_
