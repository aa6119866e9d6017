-- The early phase's loading: load_all over the staged plugins against loading the same entry
-- chunks with a bare load and pcall in a loop, each in a fresh script state over real files.
local common = require("bench.lua.common")

local M = {}

-- Every pinned row turned on, so that every staged example loads.
local function enable_all(mods, repo)
  local pinned =
    assert(load(common.read(repo .. "/mods/runtime/pinned_set.lua"), "@pinned", "t", {}))()
  local lines = {}
  for _, row in ipairs(pinned.rows) do
    if row.optional then
      lines[#lines + 1] = row.guid
    end
  end
  common.write(mods .. "/enabled-mods.txt", table.concat(lines, "\n") .. "\n")
end

-- Rows with no staged example get a generated entry script of a library's size, so that every
-- base row loads: a table of exports built from a few hundred small functions.
local function stand_in(guid, r)
  local n = r.int(60, 500)
  local out = { "local M = {}", "local count = 0" }
  for i = 1, n do
    out[#out + 1] = string.format(
      "function M.fn%d(a, b)\n  count = count + 1\n  if type(a) == 'table' then return a[%d] or b end\n"
        .. "  return (a or 0) + %d\nend",
      i,
      r.int(1, 9),
      r.int(1, 999)
    )
  end
  out[#out + 1] = "for i = 1, 64 do M['k' .. i] = { i, tostring(i) } end"
  out[#out + 1] = string.format("Exports = M\nName = %q\nreturn M", guid)
  return table.concat(out, "\n")
end

local function stage_stand_ins(mods, repo)
  local pinned =
    assert(load(common.read(repo .. "/mods/runtime/pinned_set.lua"), "@pinned", "t", {}))()
  local r = common.rng(55)
  local made = 0
  for _, row in ipairs(pinned.rows) do
    local dir = mods .. "/plugins/" .. row.guid
    if not io.open(dir .. "/main.lua", "rb") then
      common.sh("mkdir", "-p", dir)
      common.write(dir .. "/main.lua", stand_in(row.guid, r))
      made = made + 1
    end
  end
  return made
end

-- The bare loop: read, compile in text mode with the same environment shape, protected call.
-- The registry entry is published as load_all does, since plugins find each other through it.
local function bare(st)
  local L, rom, native = st.loader, st.rom, st.native
  local loaded = 0
  for _, row in ipairs(L._state.ORDER) do
    local env = L.new_env(row)
    local path = native.dir .. "/plugins/" .. row.guid .. "/main.lua"
    local text = native.readfile(path)
    if text then
      rom.mods[row.guid] = env
      local chunk = load(text, "@" .. path, "t", env)
      if chunk and pcall(chunk) then
        loaded = loaded + 1
      else
        rom.mods[row.guid] = nil
      end
    end
  end
  return loaded
end

function M.run(opts)
  local mods = opts.work .. "/load/mods"
  local staged = common.mods_root(opts.repo, mods, true)
  local made = stage_stand_ins(mods, opts.repo)
  enable_all(mods, opts.repo)
  local content = opts.repo .. "/examples/content"
  local function state()
    local st = common.script_state(mods, content, false)
    st.loader.apply_enabled_set()
    st.loader.install_pre_script_shims()
    return st
  end

  local st = state()
  local loaded = #st.loader.load_all()
  local bare_loaded = bare(state())
  common.q2.take_log()

  local t = common.interleave(opts.rounds or 21, {
    {
      "bare",
      bare,
      state,
    },
    {
      "load_all",
      function(s)
        s.loader.load_all()
      end,
      state,
    },
  })
  common.q2.take_log()
  local ratio = t.load_all / t.bare
  common.row(
    string.format(
      "load_all: %d examples + %d stand-ins, %d loaded (bare %d)",
      #staged,
      made,
      loaded,
      bare_loaded
    ),
    common.ms(t.load_all),
    "bare load+pcall loop",
    common.ms(t.bare),
    ratio,
    "<= 1.3x",
    common.verdict(ratio <= 1.3)
  )
end

return M
