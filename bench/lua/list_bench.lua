-- A persisted redirect list of 100k lines at launch: process start arms it natively, and the
-- cached pass carries it forward in Lua. Once with numbered content paths, which differ only in a
-- few digits (Lua 5.2 hashes a long string from a sample of its bytes), once with varied ones of
-- the same length, and against a root whose list holds the pass's own line alone.
local common = require("bench.lua.common")
local q2 = common.q2

local M = {}

local LINES = 100000
local TARGETS = 100
local OWNER = "Marlow-EnvKit" -- a base row: always enabled

local LETTERS = "abcdefghijklmnopqrstuvwxyz"

-- The content path of line `i`, relative to the content root; both kinds are 50 bytes long.
local function numbered(i)
  return string.format("Game/Bench/Entries/Numbered/Entry%011d.sjson", i)
end

local function varied(r)
  local out = {}
  for k = 1, 39 do
    local c = r.int(1, 26)
    out[k] = LETTERS:sub(c, c)
  end
  out[5], out[18] = "/", "/"
  return "Game/" .. table.concat(out) .. ".sjson"
end

local function hook(_, text)
  return text .. "\n"
end

-- A mods root with `lines` persisted lines of the kind; returns its paths and the hooked file.
local function root_of(opts, kind, lines)
  local root = opts.work .. "/list-" .. kind
  common.sh("rm", "-rf", root)
  local mods, content = root .. "/mods", root .. "/content"
  common.mods_root(opts.repo, mods, false, opts.runtime)
  common.sh("mkdir", "-p", content .. "/Game", mods .. "/plugins_data/_sjson_cache")
  local hooked = content .. "/Game/Hooked.sjson"
  common.write(hooked, "{\n  Entries = []\n}\n")
  local dir = mods .. "/plugins_data/" .. OWNER .. "/Content/Bench"
  common.sh("mkdir", "-p", dir)
  for t = 1, TARGETS do
    common.write(string.format("%s/t%03d.txt", dir, t), "x\n")
  end
  local r = common.rng(7)
  local out, seen = {}, {}
  for i = 1, lines do
    local rel = kind == "numbered" and numbered(i) or varied(r)
    while seen[rel] do
      rel = varied(r)
    end
    seen[rel] = true
    out[i] = string.format("%s/%s\t%s/t%03d.txt", content, rel, dir, 1 + i % TARGETS)
  end
  common.write(
    mods .. "/plugins_data/_sjson_cache/redirects.txt",
    lines > 0 and table.concat(out, "\n") .. "\n" or ""
  )
  return mods, content, hooked
end

local function state(mods, content, hooked)
  local st = common.script_state(mods, content, true)
  st.loader.apply_enabled_set()
  st.rom.data.on_sjson_read_as_string(hook, hooked)
  return st
end

function M.run(opts)
  local kinds = { numbered = LINES, varied = LINES, empty = 0 }
  local cases = {}
  for kind, lines in pairs(kinds) do
    local mods, content, hooked = root_of(opts, kind, lines)
    -- The first launch bakes and writes the list back with the bake's line; then it is cached.
    state(mods, content, hooked).loader.prebake_sjson()
    local st = state(mods, content, hooked)
    st.loader.prebake_sjson()
    local live = st.native.redirect_count()
    -- The persisted lines, the bake's and the content mirror's of the targets themselves.
    local want = lines + 1 + TARGETS
    assert(live == want, string.format("%s: %d redirects live, not %d", kind, live, want))
    cases[#cases + 1] = {
      "pass_" .. kind,
      function(s)
        s.loader.prebake_sjson()
      end,
      function()
        return state(mods, content, hooked)
      end,
    }
    cases[#cases + 1] = {
      "arm_" .. kind,
      function()
        q2.native(mods, content, true)
      end,
    }
    cases[#cases + 1] = {
      "bare_" .. kind,
      function()
        q2.native(mods, content, false)
      end,
    }
  end
  table.sort(cases, function(a, b)
    return a[1] < b[1]
  end)
  local t = common.interleave(opts.rounds or 7, cases)
  q2.take_log()
  local function launch(kind)
    return (t["arm_" .. kind] - t["bare_" .. kind]) + t["pass_" .. kind]
  end
  local us = function(s)
    return string.format("%.2f us", s * 1e6)
  end
  local per_numbered = (launch("numbered") - launch("empty")) / LINES
  local per_varied = (launch("varied") - launch("empty")) / LINES
  local r = per_numbered / per_varied
  common.row(
    "100k-line redirect list at launch, numbered paths, per line",
    us(per_numbered),
    "varied paths of the same length",
    us(per_varied),
    r,
    "<= 1.2x",
    common.verdict(r <= 1.2)
  )
  for _, kind in ipairs({ "numbered", "varied" }) do
    local carry = t["pass_" .. kind] - t.pass_empty
    local arm = t["arm_" .. kind] - t["bare_" .. kind]
    r = carry / arm
    common.row(
      "  carry-forward of the 100k " .. kind .. " lines (cached pass)",
      common.ms(carry),
      "native arming of the same list",
      common.ms(arm),
      r,
      "<= 1.5x",
      common.verdict(r <= 1.5)
    )
  end
end

return M
