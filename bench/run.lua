-- The Lua bench runner: q2bench_lua bench/run.lua REPO WORK_DIR [REDIRECT_JSON] [ITEMS] [BUILD]
-- Prints one ROW line per figure; scripts/bench.sh turns them into the table. ITEMS is a comma
-- list of redirect, text, hook, load, launch, plugins, list, harness, companion, soak,
-- companion-launch (default: all); "quick" shrinks the text file. BUILD is the build directory whose q2mods the
-- whole-launch figures run (default: WORK_DIR's parent).
local repo, work, redirect_json, items, build = ...
assert(
  repo and work,
  "usage: q2bench_lua bench/run.lua REPO WORK_DIR [REDIRECT_JSON] [ITEMS] [BUILD]"
)
package.path = repo .. "/?.lua;" .. package.path

local common = require("bench.lua.common")

local ALL = "redirect,text,hook,load,launch,plugins,list,harness,companion,soak,companion-launch"
local wanted = {}
for name in ((items ~= "" and items) or ALL):gmatch("[^,]+") do
  wanted[name] = true
end
local opts = {
  repo = repo,
  work = work,
  build = build or work:match("^(.*)/[^/]+$"),
  quick = wanted.quick,
}
common.sh("mkdir", "-p", work)

-- Google Benchmark's JSON: the median rate of every benchmark, by name.
local function redirect_rows(path)
  local f = path and path ~= "" and io.open(path, "rb")
  if not f then
    common.row("redirect table", "n/a", "-", "-", nil, "-", "MISSED")
    return
  end
  local json = f:read("*a")
  f:close()
  local rate = {}
  for body in json:gmatch("{(.-)}") do
    local name = body:match('"name":%s*"([^"]+)"')
    local ips = body:match('"items_per_second":%s*([%deE%.%+%-]+)')
    if name and ips then
      rate[name:gsub("_median$", "")] = tonumber(ips)
    end
  end
  local cores = json:match('"num_cpus":%s*(%d+)') or "?"
  local map = rate["BM_UnorderedMapFind/real_time"]
  local function find(threads, adding)
    local base = adding and "BM_RedirectFindWhileAdding" or "BM_RedirectFind"
    return rate[base .. "/real_time/threads:" .. threads]
  end
  local function m(v)
    return v and string.format("%.1f M/s", v / 1e6) or "n/a"
  end
  local one = find(1)
  if not (map and one) then
    common.row("redirect table", "n/a", "-", "-", nil, "-", "MISSED")
    return
  end
  local r1 = one / map
  common.row(
    "redirect find, 1 thread",
    m(one),
    "unordered_map::find",
    m(map),
    r1,
    ">= 0.8x",
    common.verdict(r1 >= 0.8)
  )
  for _, n in ipairs({ 2, 4, 8 }) do
    local v = find(n)
    if v then
      local r = v / one
      local target, verdict = "-", "info"
      if n == 8 then
        target = ">= 6x (" .. cores .. " cores)"
        verdict = common.verdict(r >= 6)
      end
      common.row("redirect find, " .. n .. " threads", m(v), "1 thread", m(one), r, target, verdict)
    end
  end
  for _, n in ipairs({ 1, 2, 4, 8 }) do
    local v, plain = find(n, true), find(n)
    if v and plain then
      local label = "redirect find, " .. n .. " thread(s), writer adding"
      common.row(label, m(v), "same, no writer", m(plain), v / plain, "-", "info")
    end
  end
  -- The mix a host meets: nine opens in ten miss.
  for _, n in ipairs({ 64, 10000 }) do
    local map_mix = rate["BM_UnorderedMapMix/" .. n .. "/real_time"]
    local mix = rate["BM_RedirectMix/" .. n .. "/real_time"]
      or rate["BM_RedirectMix/" .. n .. "/real_time/threads:1"]
    if map_mix and mix then
      local r = mix / map_mix
      common.row(
        string.format("redirect find, %d entries, 90%% misses, 1 thread", n),
        m(mix),
        "unordered_map::find, same mix",
        m(map_mix),
        r,
        ">= 1.2x",
        common.verdict(r >= 1.2)
      )
    end
  end
  local mix1 = rate["BM_RedirectMix/64/real_time/threads:1"]
  local mix8 = rate["BM_RedirectMix/64/real_time/threads:8"]
  if mix1 and mix8 then
    local r = mix8 / mix1
    common.row(
      "redirect find, 64 entries, 90% misses, 8 threads",
      m(mix8),
      "1 thread",
      m(mix1),
      r,
      ">= 6x (" .. cores .. " cores)",
      common.verdict(r >= 6)
    )
  end
  local adds =
    json:match('"BM_RedirectFindWhileAdding/real_time/threads:1_median".-"adds":%s*([%deE%.%+%-]+)')
  if adds then
    common.row(
      "  writer's adds (200k distinct paths, then repeats)",
      string.format("%.0f k/s", tonumber(adds) / 1e3),
      "-",
      "-",
      nil,
      "-",
      "info"
    )
  end
end

if wanted.redirect then
  redirect_rows(redirect_json)
end
if wanted.text then
  require("bench.lua.text_bench").run(opts)
end
if wanted.hook then
  require("bench.lua.hook_bench").run(opts)
end
if wanted.load then
  require("bench.lua.load_bench").run(opts)
end
if wanted.launch then
  require("bench.lua.launch_bench").run(opts)
end
if wanted.plugins then
  require("bench.lua.plugins_bench").run(opts)
end
if wanted.list then
  require("bench.lua.list_bench").run(opts)
end
if wanted.harness then
  require("bench.lua.harness_bench").run(opts)
end
if wanted.companion then
  require("bench.lua.companion_bench").run(opts)
end
if wanted.soak then
  require("bench.lua.companion_soak").run(opts)
end
if wanted["companion-launch"] then
  require("bench.lua.companion_launch_bench").run(opts)
end
