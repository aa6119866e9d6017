// The option parser shared by the subcommands: flags, single values and lists.
#include "args.hpp"

namespace q2cli {

// A repeated list option yields its last entry. An explicitly empty value, as in "--name=", is
// returned as it is; the fallback does not replace it.
std::string ParsedArgs::value(const std::string& name, const std::string& fallback) const {
  const auto it = values.find(name);
  return it == values.end() || it->second.empty() ? fallback : it->second.back();
}

std::vector<std::string> ParsedArgs::list(const std::string& name) const {
  const auto it = values.find(name);
  return it == values.end() ? std::vector<std::string>{} : it->second;
}

ParsedArgs parse_args(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
  ParsedArgs out;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only a leading "--" marks an option, so "-x" is kept as a positional argument, and after a
    // bare "--" so is "-h".
    if (options_done || arg.rfind("--", 0) != 0 || arg == "-") {
      if (!options_done && arg == "-h") {
        out.help = true;
        continue;
      }
      out.positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::string name = arg;
    std::string inline_value;
    bool has_inline = false;
    // Splits at the first "=" only: "--set=a=b" gives the name "--set" and the value "a=b".
    if (const auto eq = name.find('='); eq != std::string::npos) {
      inline_value = name.substr(eq + 1);
      name.resize(eq);
      has_inline = true;
    }
    if (name == "--help") {
      out.help = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs) {
      if (s.name == name) {
        spec = &s;
      }
    }
    if (spec == nullptr) {
      // Parsing stops at the first error and keeps what was gathered so far, so callers must test
      // error before using the rest.
      out.error = "unknown option " + name;
      return out;
    }
    switch (spec->kind) {
      case OptionSpec::Kind::kFlag:
        if (has_inline) {
          out.error = name + " takes no value";
          return out;
        }
        out.flags.insert(name);
        break;
      case OptionSpec::Kind::kValue:
        // A second value would silently win over the first; which one was meant is unknown.
        if (out.values.count(name) != 0) {
          out.error = name + " is given twice";
          return out;
        }
        if (has_inline) {
          out.values[name] = {inline_value};
        } else if (i + 1 < args.size()) {
          // Takes the next argument even when it starts with "--"; the increment keeps the loop
          // from parsing it again.
          out.values[name] = {args[++i]};
        } else {
          out.error = name + " needs a value";
          return out;
        }
        break;
      case OptionSpec::Kind::kList: {
        std::vector<std::string>& list = out.values[name];
        // Counted per occurrence: in "--m a --m" the second "--m" fails although the list already
        // holds "a".
        const std::size_t before = list.size();
        if (has_inline) {
          list.push_back(inline_value);
        }
        // Also runs after an inline value: "--m=a b --n" stores "a" and "b". Positional arguments
        // after a list therefore need "--" before them.
        while (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
          list.push_back(args[++i]);
        }
        if (list.size() == before) {
          out.error = name + " needs at least one value";
          return out;
        }
        break;
      }
    }
  }
  return out;
}

}  // namespace q2cli
