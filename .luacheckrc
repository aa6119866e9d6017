-- The runtime runs in the host's script state: no io, os, package, require, loadfile or dofile.
std = "lua52"
max_line_length = 120
codes = true

files["mods"] = {
  std = "min",
  read_globals = { "_ENV", "bit32", "coroutine", "debug", "load", "math", "string", "table", "_VERSION", "Q2Mods" },
  globals = { "Q2ModsLatePending", "Q2ModsLateDone" },
}
files["host/scripts"] = { std = "min", read_globals = { "bit32", "coroutine", "debug", "math", "string", "table" }, allow_defined_top = true }
files["examples"] = { std = "min", read_globals = { "bit32", "coroutine", "debug", "load", "math", "string", "table", "rom", "_PLUGIN", "io", "os", "require" }, allow_defined_top = true }
files["tests/lua"] = { std = "+busted" }
files["bench"] = { std = "lua52" }
