// A small option parser shared by the subcommands: flags, single values and lists.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "q2host/whole_number.hpp"

namespace q2cli {

struct OptionSpec {
  enum class Kind { kFlag, kValue, kList };
  std::string name;  // with the leading "--"
  Kind kind = Kind::kFlag;
};

struct ParsedArgs {
  std::map<std::string, std::vector<std::string>> values;  // kValue (last wins) and kList
  std::set<std::string> flags;
  std::vector<std::string> positional;
  bool help = false;
  std::string error;  // empty when the arguments parsed

  bool has(const std::string& name) const { return flags.count(name) || values.count(name); }
  std::string value(const std::string& name, const std::string& fallback = "") const;
  std::vector<std::string> list(const std::string& name) const;
};

// A list option takes every following argument up to the next one starting with "--", and may
// also be repeated. "--name=value" is accepted for value and list options; "--" ends options.
ParsedArgs parse_args(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

// A whole decimal count within [low, high], read the same way as the host reads its options.
using q2host::parse_count;

}  // namespace q2cli
