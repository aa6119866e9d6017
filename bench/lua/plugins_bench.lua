-- A cached launch's pass against the number of plugins: a runtime whose pinned set holds the
-- seven base rows and enough optional rows to make N plugins, all enabled, each with one Content
-- file to mirror and a hook on a host file of its own. The pass per plugin should not grow with N.
local common = require("bench.lua.common")

local M = {}

local BASE = 7

-- A copy of the runtime whose pinned set has `n` rows: the base rows, then optional bench rows.
local function runtime_of(repo, dir, n)
  common.sh("rm", "-rf", dir)
  common.sh("cp", "-R", repo .. "/mods/runtime", dir)
  local pinned = assert(load(common.read(repo .. "/mods/runtime/pinned_set.lua"), "=pinned"))()
  local lines = { "return {", string.format("  companion_guid = %q,", pinned.companion_guid) }
  lines[#lines + 1] = "  rows = {"
  local guids, optional = {}, {}
  for i = 1, n do
    local row = pinned.rows[i]
    if i > BASE or not row then
      row = { kind = "bench" .. i, guid = string.format("Bench-Plugin%04d", i), optional = true }
      optional[#optional + 1] = row.guid
    end
    guids[i] = row.guid
    lines[#lines + 1] = string.format(
      "    { kind = %q, guid = %q, version = %q, optional = %s },",
      row.kind,
      row.guid,
      row.version or "1.0.0",
      tostring(row.optional == true)
    )
  end
  lines[#lines + 1] = "  },\n}\n"
  common.write(dir .. "/pinned_set.lua", table.concat(lines, "\n"))
  return guids, optional
end

-- A mods root of `n` plugins, every optional one enabled, each with one Content file and a hook
-- on one host file of its own; returns the hooked paths too.
local function root_of(opts, n)
  local root = string.format("%s/plugins%d", opts.work, n)
  common.sh("rm", "-rf", root)
  common.sh("mkdir", "-p", root)
  local guids, optional = runtime_of(opts.repo, root .. "/runtime-copy", n)
  local mods, content = root .. "/mods", root .. "/content"
  common.mods_root(opts.repo, mods, false, root .. "/runtime-copy")
  common.sh("mkdir", "-p", content .. "/Game/Bench")
  local hooked = {}
  for _, guid in ipairs(guids) do
    hooked[#hooked + 1] = content .. "/Game/Bench/" .. guid .. ".sjson"
    common.write(hooked[#hooked], "{\n  Entries = []\n}\n")
    local dir = mods .. "/plugins_data/" .. guid .. "/Content/Game/Bench"
    common.sh("mkdir", "-p", dir)
    common.write(dir .. "/" .. guid .. ".txt", guid .. "\n")
  end
  common.write(mods .. "/enabled-mods.txt", table.concat(optional, "\n") .. "\n")
  return mods, content, hooked
end

local function hook(_, text)
  return text .. "\n"
end

-- A launch's state with its plugins' hooks registered, ready for the pass.
local function state(mods, content, hooked)
  local st = common.script_state(mods, content, true)
  st.loader.apply_enabled_set()
  for _, path in ipairs(hooked) do
    st.rom.data.on_sjson_read_as_string(hook, path)
  end
  return st
end

function M.run(opts)
  local sizes = { 10, 800 }
  local cases = {}
  for _, n in ipairs(sizes) do
    local mods, content, hooked = root_of(opts, n)
    -- The first launch bakes, mirrors and persists; the timed ones find the cache current.
    state(mods, content, hooked).loader.prebake_sjson()
    local st = state(mods, content, hooked)
    st.loader.prebake_sjson()
    local live = st.native.redirect_count()
    assert(live >= 2 * n, string.format("%d plugins: only %d redirects live", n, live))
    cases[#cases + 1] = {
      "n" .. n,
      function(s)
        s.loader.prebake_sjson()
      end,
      function()
        return state(mods, content, hooked)
      end,
    }
  end
  local t = common.interleave(opts.rounds or 9, cases)
  common.q2.take_log()
  local small, large = t.n10 / 10, t.n800 / 800
  local r = large / small
  common.row(
    "cached pass per plugin at 800 plugins",
    string.format("%.3f ms", large * 1000),
    "at 10 plugins",
    string.format("%.3f ms", small * 1000),
    r,
    "<= 1.2x",
    common.verdict(r <= 1.2)
  )
end

return M
