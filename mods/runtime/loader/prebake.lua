-- SJSON pre-bake: runs every plugin read hook once per script state, stores the results in the
-- bake cache and points the content paths at them. Hooks may only run on the script thread,
-- while the host opens content from its own loading threads, so the work is done ahead of the
-- reads; the persisted redirect list serves the reads that happen before the next launch's
-- script state exists. A stamp of everything the bake depends on lets a later state reuse it.
--
-- ctx consumed: native (dir, readfile, writefile, remove, redirect_count; optional: content,
--   exists, redirect_add, filesize, heap_peak), rom (log, path, paths, data, config, mods),
--   prequel (guid, first_setup_flag), loader (is_enabled, text_locale, active_language,
--   text_fix_file, report_sjson_tally; at build: mirror_sjson_data, mirror_mod_content,
--   mirror_vo_actors),
--   state (ORDER, _sjson_passthrough), seams (bake_alloc, for tests).
-- loader members: BAKE_RANKS, BAKE_RANK_OTHER, SJSON_RESET_HOOK, COLLECT_EVERY_KB, CACHE_DIR,
--   cache_name, bake_key, bake_order, bake_stamp, prebake_sjson, _byte_less_by_hand.
local ctx = ...

local L = ctx.loader
local S = ctx.state -- the loader's state, read only here
-- The members this part defines, returned for the entry to assemble into the loader table.
local P = {}
local rom = ctx.rom
local native = ctx.native
local prequel = ctx.prequel or {}

local byte, find, format, gsub, lower, sub =
  string.byte, string.find, string.format, string.gsub, string.lower, string.sub
local concat, sort = table.concat, table.sort
local collect = collectgarbage

-- The engine's read order of the subtrees of Game/; the first matching prefix gives the rank.
P.BAKE_RANKS = {
  { prefix = "Units/Enemies.sjson", rank = 0 },
  { prefix = "Units/", rank = 1 },
  { prefix = "Weapons/", rank = 2 },
  { prefix = "Projectiles/", rank = 3 },
  { prefix = "Obstacles/", rank = 4 },
  { prefix = "MapGroups.sjson", rank = 5 },
  { prefix = "Animations/Model/", rank = 6 },
  { prefix = "Animations/", rank = 7 },
  { prefix = "Text/", rank = 8 },
}
P.BAKE_RANK_OTHER = 9
P.SJSON_RESET_HOOK = "Game/Units/Enemies.sjson"
P.COLLECT_EVERY_KB = 8192
P.CACHE_DIR = ctx.layout.cache_dir

-- Hooks of the last rank that still belongs to the animation files; the bake-order line names
-- the last of them, the one that finishes a content plugin's install.
local LAST_ANIMATION_RANK = 7

local STAMP_FILE = ctx.layout.stamp_file
local REDIRECTS_FILE = ctx.layout.redirect_list
local DROPPED_FILE = ctx.layout.redirects_dropped
local TEXT_FIX_OFF = ctx.layout.markers.text_fix_off.name
local ARENA_PROBE = ctx.layout.markers.arena_probe.name
-- The mirror passes in claim order, taken from the mirror part, which the loader builds first.
local MIRRORS = {
  { name = "mirror_sjson_data", run = L.mirror_sjson_data },
  { name = "mirror_mod_content", run = L.mirror_mod_content },
  { name = "mirror_vo_actors", run = L.mirror_vo_actors },
}

-- Helpers here, steps in the step file, which only reads them.
local B = {}

-- Helpers ---------------------------------------------------------------------------------------

local path_text = ctx.modload.shared(native, "runtime/loader/path_text.lua", ctx.G)
local text_of = path_text.text
B.is_write_temporary = path_text.is_write_temporary

local function paths_member(name, fallback)
  return path_text.member(rom, name, fallback)
end

function B.plugins_data()
  return paths_member("plugins_data", native.dir .. "/" .. ctx.layout.data_dir)
end

function B.cache_dir()
  return B.plugins_data() .. "/" .. L.CACHE_DIR
end

local function content_root()
  local root = paths_member("Content", native.content) or ""
  if #root > 1 then
    root = gsub(root, "/+$", "")
  end
  return root
end

-- Whole file through the native read primitive, or nil. It follows redirects unless `own` is
-- true, which reads the file at the path itself.
function B.read_text(path, own)
  if type(path) ~= "string" then
    return nil
  end
  local ok, text = pcall(native.readfile, path, own == true)
  if ok and type(text) == "string" then
    return text
  end
  return nil
end

function B.file_exists(path)
  if type(path) ~= "string" then
    return false
  end
  if type(native.exists) == "function" then
    local ok, found = pcall(native.exists, path)
    return ok and found ~= nil and found ~= false
  end
  return B.read_text(path) ~= nil
end

local function marker(name)
  return B.file_exists(native.dir .. "/" .. name)
end

-- The stamp needs lengths only. This project's native layer has `filesize`, which gives them
-- without reading the file; a port's table need not have it, and then the length of what
-- `readfile` returns is the same number (both follow redirects). A file that is not there
-- counts as empty.
local function length_of(path)
  if type(native.filesize) == "function" then
    local size = native.filesize(path)
    return type(size) == "number" and size or 0
  end
  local text = B.read_text(path)
  return text and #text or 0
end

-- Byte order independent of the C library's collation, which string comparison goes through.
local function byte_less_by_hand(a, b)
  if a == b then
    return false
  end
  local n = #a < #b and #a or #b
  -- Paths share long prefixes: skip equal 16-byte runs before comparing byte by byte.
  local start = 1
  while start + 15 <= n and sub(a, start, start + 15) == sub(b, start, start + 15) do
    start = start + 16
  end
  for i = start, n do
    local x, y = byte(a, i), byte(b, i)
    if x ~= y then
      return x < y
    end
  end
  return #a < #b
end

local function native_less(a, b)
  return a < b
end

-- In the "C" collation, which the device and the stand-in host run, `<` is byte order and much
-- faster; the hand comparison stays for a host that has set another collation.
local function collation_is_bytewise()
  return "B" < "a" and "Z" < "_" and "_" < "a" and "a/b" < "a_b" and "ab" < "ab\0"
end
B.byte_less = collation_is_bytewise() and native_less or byte_less_by_hand
P._byte_less_by_hand = byte_less_by_hand

-- The content path of a hook entry as text, or nil for a hook registered without one.
function B.filter_path(entry)
  local filter = type(entry) == "table" and entry.filter or nil
  if filter == nil then
    return nil
  end
  return text_of(filter, nil)
end

-- True when `path` lies in a text locale directory the host never opens this launch.
function B.foreign_locale(path, lang)
  local fn = L.text_locale
  if type(fn) ~= "function" then
    return false
  end
  local ok, loc = pcall(fn, path)
  if not ok or type(loc) ~= "string" then
    return false
  end
  return loc ~= "en" and loc ~= lang
end

-- Cache names, keys, order and stamp ------------------------------------------------------------

function P.cache_name(path)
  local p = text_of(path, "")
  local root = content_root()
  if root ~= "" and sub(p, 1, #root) == root then
    local sep = sub(p, #root + 1, #root + 1)
    -- Only a whole leading component is the root: "/contentX/..." keeps its name.
    if sep == "/" or sep == "\\" then
      p = sub(p, #root + 2)
    end
  end
  return (gsub(p, "[/\\]", "__"))
end

function P.bake_key(filter)
  if type(filter) ~= "string" then
    return L.BAKE_RANK_OTHER, ""
  end
  local p = gsub(filter, "\\", "/")
  local part
  local at, last = 0, nil
  while true do
    local s = find(p, "/Game/", at + 1, true)
    if not s then
      break
    end
    last, at = s, s
  end
  if last then
    part = sub(p, last + 6)
  elseif sub(p, 1, 5) == "Game/" then
    part = sub(p, 6)
  else
    return L.BAKE_RANK_OTHER, ""
  end
  for _, row in ipairs(L.BAKE_RANKS) do
    if sub(part, 1, #row.prefix) == row.prefix then
      return row.rank, lower(part)
    end
  end
  return L.BAKE_RANK_OTHER, ""
end

function P.bake_order(entries)
  local keyed = {}
  for i, entry in ipairs(entries) do
    local rank, name = L.bake_key(type(entry) == "table" and entry.filter or nil)
    keyed[i] = { entry = entry, rank = rank, name = name, pos = i }
  end
  sort(keyed, function(a, b)
    if a.rank ~= b.rank then
      return a.rank < b.rank
    end
    if a.name ~= b.name then
      return B.byte_less(a.name, b.name)
    end
    return a.pos < b.pos
  end)
  local out, last_animation = {}, "nil"
  for i, k in ipairs(keyed) do
    out[i] = k.entry
    if k.rank <= LAST_ANIMATION_RANK then
      last_animation = k.name
    end
  end
  if #out > 0 then
    rom.log.info(
      format(
        "sjson: bake in engine order (%d hooks; %s first, last Animations hook %s)",
        #out,
        L.SJSON_RESET_HOOK,
        last_animation
      )
    )
  end
  return out
end

-- Lengths are read through the redirect table, so a file already served from the cache is
-- measured as the host reads it.
function P.bake_stamp(entries)
  local lines = { "v1" }
  local plugins = paths_member("plugins", native.dir .. "/" .. ctx.layout.plugins_dir)
  for _, row in ipairs(S.ORDER or {}) do
    local guid = tostring(row.guid)
    lines[#lines + 1] = guid
      .. "@"
      .. tostring(row.version)
      .. ":"
      .. length_of(plugins .. "/" .. guid .. "/main.lua")
  end
  local hooked, lengths = {}, {}
  for _, entry in ipairs(entries) do
    local path = B.filter_path(entry)
    local length = 0
    if path then
      -- One read per file, however many hooks it has.
      length = lengths[path] or length_of(path)
      lengths[path] = length
    end
    hooked[#hooked + 1] = tostring(path) .. ":" .. length
  end
  -- Registration order is not stable across script states; the set of files is what counts.
  sort(hooked, B.byte_less)
  for _, line in ipairs(hooked) do
    lines[#lines + 1] = line
  end
  return concat(lines, "\n")
end

-- The passthrough line appears only when the switch is set, so stamps written without it stay
-- valid, while a bake made under the switch is never reused once it is off.
local function full_stamp(sections, textfix, lang, passthrough)
  local stamp = sections .. "\ntextfix=" .. tostring(textfix) .. "\nlang=" .. lang
  if passthrough then
    stamp = stamp .. "\npassthrough=true"
  end
  return stamp
end

-- The content plugin keeps its install progress per script state and finishes it inside its
-- hooks, so while it says it is mid-install a reused bake would skip that work.
local function mid_install()
  local guid, flag = prequel.guid, prequel.first_setup_flag
  if type(guid) ~= "string" or type(flag) ~= "table" then
    return false
  end
  if type(rom.mods) ~= "table" or rom.mods[guid] == nil then
    return false
  end
  local config = rom.config
  local peek = type(config) == "table" and config.peek or nil
  if type(peek) ~= "function" then
    return false
  end
  local ok, value = pcall(peek, guid .. ".cfg", flag.section, flag.key)
  return ok and value == true
end

local function active_language()
  local fn = L.active_language
  if type(fn) == "function" then
    local ok, lang = pcall(fn)
    if ok and type(lang) == "string" then
      return lang
    end
  end
  return "en"
end

-- The steps read the helpers above and return their own members; nothing else fills B.
local steps = ctx.modload.run(native, "runtime/loader/bake_steps.lua", ctx.G, ctx, B)

-- The pass ----------------------------------------------------------------------------------------

-- Bakes one hooked file, and once more after two full collections when the pool ran out.
local function bake_with_retry(entry, path, file, name, bake, job)
  local ok, err = steps.bake_file(entry, path, file, name, bake, job)
  if ok or not find(tostring(err), "not enough memory", 1, true) then
    return ok, err
  end
  rom.log.warning(
    format(
      "sjson: %s hit the Lua pool ceiling at %.0f kb tracked; full collect + retry",
      name,
      collect("count")
    )
  )
  collect("collect")
  collect("collect")
  job.heap = collect("count")
  ok, err = steps.bake_file(entry, path, file, name, bake, job)
  if ok then
    rom.log.info("sjson: " .. name .. " succeeded on the post-collect retry")
  end
  return ok, err
end

local function bake_all(ordered, job)
  local counts = { redirected = 0, skipped = 0, failed = 0, filtered = 0 }
  local list = {}
  job.heap = collect("count")
  -- Decided once per file, before its first hook writes it: every hook of a file that is
  -- rebuilt must run, not just the first one.
  local rebuild = {}
  for _, entry in ipairs(ordered) do
    local path = B.filter_path(entry)
    if path == nil then
      rom.log.warning("sjson: ignoring an unfiltered on_sjson_read_as_string hook")
      counts.skipped = counts.skipped + 1
    elseif B.foreign_locale(path, job.lang) then
      counts.filtered = counts.filtered + 1
    else
      local name = L.cache_name(path)
      local file = job.dir .. "/" .. name
      local bake = rebuild[file]
      if bake == nil then
        bake = not job.current or not B.file_exists(file)
        rebuild[file] = bake
      end
      if bake and collect("count") - job.heap >= L.COLLECT_EVERY_KB then
        collect("collect")
        job.heap = collect("count")
      end
      local ok, err = bake_with_retry(entry, path, file, name, bake, job)
      if ok then
        counts.redirected = counts.redirected + 1
        list[#list + 1] = path .. "\t" .. file
      else
        counts.failed = counts.failed + 1
        job.failed[path] = true
        rom.log.error(format(ctx.lines.bake_error, path, tostring(err)))
      end
    end
  end
  return counts, list
end

local function live_count()
  local ok, count = pcall(native.redirect_count)
  return ok and tonumber(count) or 0
end

local function run_mirrors(claimed, list)
  for _, pass in ipairs(MIRRORS) do
    local name, fn = pass.name, pass.run
    if type(fn) ~= "function" then
      rom.log.warning("sjson: the loader has no " .. name .. " -- that mirror pass is skipped")
    else
      local ok, err = xpcall(function()
        return fn(claimed, list)
      end, steps.traceback)
      if not ok then
        rom.log.error("sjson: " .. name .. " failed: " .. tostring(err))
      end
    end
  end
end

-- Currency: the switches, the stamp and whether the cache on disk still answers to it.
local function check_currency(entries)
  local job = { dir = B.cache_dir(), written = 0, baked = {}, failed = {} }
  -- Every write into a directory that could not be made fails as "missing": keep the real cause.
  local made, why = rom.path.create_directory(job.dir)
  if not made then
    job.dir_failure = "cannot create " .. tostring(why)
  end
  job.textfix = not marker(TEXT_FIX_OFF)
  if not job.textfix then
    rom.log.warning(format(ctx.lines.text_fix_off, TEXT_FIX_OFF))
  end
  job.lang = active_language()
  job.passthrough = S._sjson_passthrough == true
  job.stamp_path = job.dir .. "/" .. STAMP_FILE
  job.sections = L.bake_stamp(entries)
  job.old_stamp = B.read_text(job.stamp_path)
  job.current = job.old_stamp == full_stamp(job.sections, job.textfix, job.lang, job.passthrough)
  if job.current and mid_install() then
    job.current = false
    rom.log.info(
      "sjson: "
        .. prequel.guid
        .. " is mid-install (its first-time setup flag is set); the hook chain runs again in"
        .. " full for this script state"
    )
  end
  rom.log.info(format(job.current and ctx.lines.bake_current or ctx.lines.bake_stale, #entries))
  job.guids = {}
  for _, row in ipairs(S.ORDER or {}) do
    job.guids[#job.guids + 1] = row.guid
  end
  return job
end

-- Removes the stamp on disk, so that the next launch bakes again; says so when it cannot.
local function drop_stamp(job)
  if job.old_stamp == nil or job.stamp_dropped then
    return
  end
  local ok, err = native.remove(job.stamp_path)
  if not ok and B.file_exists(job.stamp_path) then
    rom.log.warning(format(ctx.lines.bake_cannot_remove, job.stamp_path, tostring(err)))
    return
  end
  job.stamp_dropped = true
end

-- The stamp this bake earns, or nil when it earns none (a failed hook, or nothing redirected).
local function earned_stamp(job, counts, entries, live_before)
  if counts.failed > 0 then
    -- A file with a failed hook holds only the other hooks' patches (or none); a stamp written
    -- now would call that current, and the next launch would serve it without the lost patch
    -- for good. Without a stamp the next launch bakes again.
    drop_stamp(job)
    rom.log.info(
      "sjson: "
        .. counts.failed
        .. " hook(s) failed -- no stamp is kept, so the next launch bakes again"
    )
    return nil
  end
  if counts.redirected == 0 then
    return nil
  end
  -- Measured after the bake, through the redirects just made: exactly what the next launch
  -- reads once it has armed redirects.txt, so an unchanged next launch finds the cache current.
  -- With no file written and no redirect added every read is as before, and the hooked files
  -- (the largest of them several MB of the script pool) need not be read again.
  local sections = job.sections
  if job.written > 0 or live_count() ~= live_before then
    sections = L.bake_stamp(entries)
  end
  return full_stamp(sections, job.textfix, job.lang, job.passthrough)
end

-- Whether this pass writes a stamp. An unchanged one is not written again: each write is a
-- synced replace on the device.
local function stamp_due(job, stamp)
  return stamp ~= nil and (stamp ~= job.old_stamp or job.stamp_dropped)
end

-- The stamp vouches for the cache files and redirects.txt, so it is written last, and only
-- when both were written; returns false when it could not be written. Its write syncs the
-- directories their deferred writes left first, and defers its own: a stamp lost to power only
-- costs a rebake, one that outlived what it names would not.
local function write_stamp(job, stamp)
  if not stamp_due(job, stamp) then
    return true
  end
  local ok, err = native.writefile(job.stamp_path, stamp, false, "last")
  if not ok then
    rom.log.warning(
      format(ctx.lines.bake_cannot_write, job.stamp_path, tostring(job.dir_failure or err))
    )
    return false
  end
  return true
end

local function report_tally()
  if type(L.report_sjson_tally) == "function" then
    local ok, err = pcall(L.report_sjson_tally)
    if not ok then
      rom.log.error("sjson: hook tally report failed: " .. tostring(err))
    end
  end
end

-- List: registrations and mirrors extend this pass's lines, the carry-forward adds what this
-- launch did not derive again, and the result replaces redirects.txt when it changed. Returns
-- false when it could not be written. With `defer` (a stamp follows) its directory sync is the
-- stamp's, made before the stamp's rename.
local function persist_list(job, list, entries, defer)
  local claimed = {}
  for _, line in ipairs(list) do
    claimed[steps.content_of(line)] = true
  end
  -- A hooked path whose bake failed stays the bake's: a registration or mirror line for it would
  -- be armed at the next start and refuse that launch's bake its redirect, for good.
  for path in pairs(job.failed) do
    claimed[path] = true
  end
  steps.register_files(claimed, list)
  run_mirrors(claimed, list)

  local hooked = {}
  for _, entry in ipairs(entries) do
    local path = B.filter_path(entry)
    if path then
      hooked[path] = true
    end
  end
  local redirects = job.dir .. "/" .. REDIRECTS_FILE
  local previous = steps.carry_forward(redirects, list, hooked, job.lang)
  if steps.same_list(list, previous) then
    return true
  end
  local persisted = concat(list, "\n") .. "\n"
  local ok, err = native.writefile(redirects, persisted, false, defer)
  if ok then
    return true
  end
  rom.log.warning(
    format(ctx.lines.bake_cannot_write, REDIRECTS_FILE, tostring(job.dir_failure or err))
  )
  -- The next launch cannot arm this pass's redirects, so it must not trust the stamp either.
  drop_stamp(job)
  return false
end

local function log_summary(counts, lang, persisted_ok)
  rom.log.info(
    format(ctx.lines.bake_totals, counts.redirected, counts.skipped, counts.failed, live_count())
  )
  if counts.filtered > 0 then
    rom.log.info(format(ctx.lines.locale_skipped, counts.filtered, lang))
  end
  if persisted_ok then
    rom.log.info(
      "sjson: bake persisted; it takes effect from the NEXT launch (engine content reads happen"
        .. " before Lua exists)"
    )
  end
end

-- A bake that ran out of script memory never rewrites redirects.txt, and the list is what it was
-- reading: left alone, every later launch arms it and fails the same way. So the list goes (the
-- next launch starts without its carried lines) and a note with the error stays for the next
-- bake to tell.
local function drop_list_after(err)
  collect("collect")
  local dir = B.cache_dir()
  native.remove(dir .. "/" .. STAMP_FILE)
  local ok, why = native.remove(dir .. "/" .. REDIRECTS_FILE)
  if not ok and B.file_exists(dir .. "/" .. REDIRECTS_FILE) then
    rom.log.warning(format(ctx.lines.bake_cannot_remove, REDIRECTS_FILE, tostring(why)))
    return
  end
  native.writefile(dir .. "/" .. DROPPED_FILE, (gsub(tostring(err), "\n.*", "")) .. "\n", false)
  rom.log.warning(
    "sjson: the bake ran out of memory; "
      .. REDIRECTS_FILE
      .. " is dropped, so the next launch starts without its carried redirects"
  )
end

-- Said once, by the bake after the one that dropped the list.
local function report_dropped_list()
  local note = B.cache_dir() .. "/" .. DROPPED_FILE
  if B.read_text(note) == nil then
    return
  end
  native.remove(note)
  rom.log.warning(
    "sjson: the last bake ran out of script memory, so this launch starts without the redirects"
      .. " it carried; a plugin that registered files only while installing must install again"
  )
end

-- The pass's peak Lua heap: the embedder's allocator through `heap_peak` when the native table
-- offers it (a heap that rose and fell in between is seen); else the larger of the heap counted
-- at the start and at the end.
local function heap_meter()
  local fn = native.heap_peak
  if type(fn) == "function" and pcall(fn, true) then
    return { fn = fn }
  end
  return { start = collect("count") * 1024 }
end

local function log_heap(meter)
  local ok, peak = false, nil
  if meter.fn then
    ok, peak = pcall(meter.fn)
  end
  local how = "allocator"
  if not ok or type(peak) ~= "number" then
    peak = math.max(meter.start or 0, collect("count") * 1024)
    how = "counted at its start and end"
  end
  rom.log.info(format(ctx.lines.bake_heap, peak / 1048576, how))
end

local function prebake_pass()
  local data = rom.data
  local entries = type(data) == "table" and data._sjson_read or nil
  if type(entries) ~= "table" or #entries == 0 then
    rom.log.info(ctx.lines.bake_no_hooks)
    return 0, 0
  end
  if type(native.redirect_add) ~= "function" then
    rom.log.warning(format(ctx.lines.bake_inert, #entries))
    return 0, #entries
  end
  local meter = heap_meter()
  local job = check_currency(entries)
  if marker(ARENA_PROBE) then
    steps.probe_arena()
  end
  local live_before = live_count()
  -- A rebuild rewrites files the old stamp vouches for: it goes first, so that a kill or a
  -- failed write from here on leaves no stamp that calls a half-written cache current.
  if not job.current then
    drop_stamp(job)
  end
  local counts, list = bake_all(L.bake_order(entries), job)
  local stamp = earned_stamp(job, counts, entries, live_before)
  report_tally()
  local written = persist_list(job, list, entries, stamp_due(job, stamp))
    and write_stamp(job, stamp)
  if not written then
    rom.log.warning(ctx.lines.bake_not_persisted)
  end
  log_summary(counts, job.lang, written)
  log_heap(meter)
  return counts.redirected, counts.failed
end

function P.prebake_sjson()
  report_dropped_list()
  local results = { xpcall(prebake_pass, steps.traceback) }
  if results[1] then
    return results[2], results[3]
  end
  if find(tostring(results[2]), "not enough memory", 1, true) then
    drop_list_after(results[2])
  end
  error(results[2], 0)
end

return P
