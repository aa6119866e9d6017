-- A launch whose bake cache is current: 150 hooked files against the same launch with no hook
-- registered, and the cost of reading the 150 files once. Each launch is a new script state
-- over real files, with the persisted redirect list armed first, as at process start.
local common = require("bench.lua.common")

local M = {}

local SEED = 150
local HOOKED = 150

local DIRS = {
  "Units",
  "Weapons",
  "Projectiles",
  "Obstacles",
  "Animations/Model",
  "Animations",
  "Text/en",
  "Gui",
}

local function sjson_body(r, bytes)
  local parts, size = { "{\n  Entries = [\n" }, 0
  while size < bytes do
    local line = string.format(
      '    { Name = "Entry%d" Health = %d Speed = %d.%d Tags = [ "a" "b" ] }\n',
      r.int(1, 99999),
      r.int(1, 5000),
      r.int(0, 900),
      r.int(0, 9)
    )
    parts[#parts + 1] = line
    size = size + #line
  end
  parts[#parts + 1] = "  ]\n}\n"
  return table.concat(parts)
end

-- 150 content files of 2 to 400 kB (log-uniform), spread over the baked subtrees.
local function content_tree(content)
  local r = common.rng(SEED)
  local paths, total = {}, 0
  for i = 1, HOOKED do
    local dir = DIRS[1 + (i - 1) % #DIRS]
    common.sh("mkdir", "-p", content .. "/Game/" .. dir)
    local bytes = math.floor(2048 * (200 ^ (r.int(0, 1000) / 1000)))
    local path = string.format("%s/Game/%s/Bench%03d.sjson", content, dir, i)
    local body = sjson_body(r, bytes)
    common.write(path, body)
    paths[i] = path
    total = total + #body
  end
  return paths, total
end

function M.run(opts)
  local root = opts.work .. "/launch"
  local mods, content = root .. "/mods", root .. "/content"
  common.sh("rm", "-rf", root)
  common.mods_root(opts.repo, mods, false, opts.runtime)
  local paths, total = content_tree(content)
  local hook_calls = 0
  local function hook(_, text)
    hook_calls = hook_calls + 1
    return text .. "\n"
  end

  -- One launch: a new state, the plugins' hook registrations, the pass. Returns what it wrote.
  local function launch(st, hooked)
    if hooked then
      for _, path in ipairs(paths) do
        st.rom.data.on_sjson_read_as_string(hook, path)
      end
    end
    st.loader.prebake_sjson()
  end
  local function state()
    local st = common.script_state(mods, content, true)
    st.loader.apply_enabled_set()
    if opts.emulate_size then
      -- Off in make bench: stands in for a proposed size primitive that follows redirects (one
      -- open and seek per file), with opts.runtime pointing at a prebake.lua that uses it.
      local target = {}
      local list =
        io.open(mods .. "/plugins_data/" .. st.loader.CACHE_DIR .. "/redirects.txt", "rb")
      for line in (list and list:read("*a") or ""):gmatch("[^\n]+") do
        local c, f = line:match("^([^\t]*)\t(.*)$")
        if c and not target[c] then
          target[c] = f
        end
      end
      if list then
        list:close()
      end
      local add = st.native.redirect_add
      st.native.redirect_add = function(c, f)
        local ok, why = add(c, f)
        if ok and not target[c] then
          target[c] = f
        end
        return ok, why
      end
      st.native.filesize = function(path)
        local f = io.open(target[path] or path, "rb")
        if not f then
          return nil
        end
        local size = f:seek("end")
        f:close()
        return size
      end
    end
    st.writes = {}
    for _, name in ipairs({ "writefile", "writefile_parts" }) do
      local write = st.native[name]
      st.native[name] = function(path, ...)
        st.writes[#st.writes + 1] = path
        return write(path, ...)
      end
    end
    return st
  end

  -- The first launch bakes; the second must find the cache current and leave it as it is.
  -- Returns the syncs of the pass and the paths it wrote; its state is garbage once it returns.
  local function cold_bake()
    local cold = state()
    local before = common.q2.syncs()
    launch(cold, true)
    return common.q2.syncs() - before, cold.writes
  end
  local syncs_before = common.q2.syncs()
  local syncs, writes = cold_bake()
  assert(hook_calls == HOOKED, "the first launch did not run every hook")
  local dirs = {}
  for _, path in ipairs(writes) do
    dirs[path:match("^(.*)/[^/]*$")] = true
  end
  local ndirs = 0
  for _ in pairs(dirs) do
    ndirs = ndirs + 1
  end
  local written = #writes
  common.row(
    string.format("syncs per cold bake (%d files written, %d directory)", written, ndirs),
    tostring(syncs),
    "files written",
    tostring(written),
    syncs / written,
    string.format("<= %.2fx (one per file + dir)", (written + ndirs) / written),
    common.verdict(syncs <= written + ndirs)
  )
  -- The stamp's own directory sync waits for the next write that syncs, or the native table's
  -- close: counted here by collecting the bake's state.
  collectgarbage("collect")
  collectgarbage("collect")
  local closed = common.q2.syncs() - syncs_before
  common.row(
    "  the same, up to the native table's close",
    tostring(closed),
    "files written",
    tostring(written),
    closed / written
  )
  hook_calls = 0
  local st = state()
  launch(st, true)
  local bad = {}
  for _, path in ipairs(st.writes) do
    if not (path:find("/stamp.txt$") or path:find("/redirects.txt$")) then
      bad[#bad + 1] = path
    end
  end

  local t = common.interleave(opts.rounds or 15, {
    {
      "unhooked",
      function(s)
        launch(s, false)
      end,
      state,
    },
    {
      "hooked",
      function(s)
        launch(s, true)
      end,
      state,
    },
    {
      "read",
      function(native)
        for _, path in ipairs(paths) do
          assert(native.readfile(path))
        end
      end,
      function()
        return common.q2.native(mods, content, true)
      end,
    },
  })
  common.q2.take_log()
  local clean = hook_calls == 0 and #bad == 0
  local diff = t.hooked - t.unhooked
  local ratio = diff / t.read
  common.row(
    string.format("cached launch, %d hooked files: extra over no hooks", HOOKED),
    common.ms(diff),
    string.format("reading the %d files once (%.1f MB)", HOOKED, total / 1048576),
    common.ms(t.read),
    ratio,
    "<= 1.0x, no hook, no cache write",
    common.verdict(ratio <= 1.0 and clean)
  )
  common.row(
    "  cached launch with hooks / without (whole pass)",
    common.ms(t.hooked),
    "no hooks",
    common.ms(t.unhooked),
    t.hooked / t.unhooked,
    "-",
    "info"
  )
  common.row(
    "  hooks run / files written besides stamp and list",
    hook_calls .. " / " .. #bad,
    "-",
    "0 / 0",
    nil,
    "0 / 0",
    common.verdict(clean)
  )
  -- The same root launched cold (cache cleared first, so the pass bakes all 150 files) and
  -- cached, each from a fresh state armed from whatever list is persisted.
  local cache_dir = mods .. "/plugins_data/" .. st.loader.CACHE_DIR
  local lt = common.interleave(opts.rounds and math.min(opts.rounds, 7) or 7, {
    {
      "cold",
      function()
        launch(state(), true)
      end,
      function()
        common.sh("rm", "-rf", cache_dir)
      end,
    },
    {
      "cached",
      function()
        launch(state(), true)
      end,
    },
  })
  common.q2.take_log()
  local lr = lt.cached / lt.cold
  common.row(
    string.format("cached launch, %d hooked files (state, arming, pass)", HOOKED),
    common.ms(lt.cached),
    "cold launch of the same root",
    common.ms(lt.cold),
    lr,
    "< 1x",
    common.verdict(lr < 1)
  )
  -- Where the extra time goes, for a missed target: the pass's own file writes.
  local s2 = state()
  local wt = common.interleave(opts.rounds or 15, {
    {
      "writes",
      function()
        local dir = mods .. "/plugins_data/" .. s2.loader.CACHE_DIR
        s2.native.writefile(dir .. "/stamp.txt", common.read(dir .. "/stamp.txt"), false)
        s2.native.writefile(dir .. "/redirects.txt", common.read(dir .. "/redirects.txt"), false)
      end,
    },
  })
  common.row(
    "  of which: rewriting stamp.txt + redirects.txt",
    common.ms(wt.writes),
    "-",
    "-",
    wt.writes / t.read,
    "-",
    "info"
  )
end

return M
