-- Steps of the SJSON pre-bake (runtime/loader/prebake.lua, which runs this file with its helper
-- table B and only reads it): the script-memory probe, baking one file, explicit registrations
-- and the carry-forward of the previous redirect list. Returns the steps.
-- Native members used: dir, writefile; optional: redirect_add, redirect_maps, writefile_parts.
local ctx, B = ...

local L = ctx.loader
local rom = ctx.rom
local native = ctx.native

local byte, find, format, gmatch, gsub, match, rep, sub =
  string.byte,
  string.find,
  string.format,
  string.gmatch,
  string.gsub,
  string.match,
  string.rep,
  string.sub
local collect = collectgarbage

-- Content paths of a long redirect list differ in a few digits at most; see path_set.lua.
local path_set = ctx.modload.shared(native, "runtime/loader/path_set.lua", ctx.G)

local MIB = 1048576
-- The native redirect table refuses entries past 200,000, and process start arms the list
-- before the bake runs: carried lines that filled the table would refuse the bake its own
-- redirects on every launch. So the list carries lines only while it is under half the table.
local CARRY_BOUND = 100000
local PROBE_LARGEST_MIB = 512
local PROBE_PIECES = 64

local steps = {}

function steps.traceback(err)
  return debug.traceback(tostring(err), 2)
end

-- Allocation used by the memory probe; the loader's seams may carry a stand-in for the pool.
local function bake_alloc(bytes)
  return rep("\0", bytes)
end

-- Memory probe -----------------------------------------------------------------------------------

-- The host allocates script memory from a fixed pool; this measures what is left of it.
function steps.probe_arena()
  local alloc = ctx.seams and ctx.seams.bake_alloc or bake_alloc
  collect("collect")
  local largest, largest_why = 0, "reached 512 MB"
  local size = 1
  while size <= PROBE_LARGEST_MIB do
    local ok, err = pcall(alloc, size * MIB)
    if not ok then
      largest_why = tostring(err)
      break
    end
    largest = size
    size = size * 2
  end
  collect("collect")
  -- Held only to occupy the pool until the count is taken.
  local pieces = {} -- luacheck: ignore 241
  local held, held_why = 0, "stopped at the 64 MB probe cap"
  while held < PROBE_PIECES do
    local ok, piece = pcall(alloc, MIB)
    if not ok then
      held_why = tostring(piece)
      break
    end
    held = held + 1
    pieces[held] = piece
  end
  for i = 1, held do
    pieces[i] = nil
  end
  collect("collect")
  rom.log.info(
    format(
      "sjson: lua arena -- largest single alloc %d MB (%s); total in 1 MB pieces %d MB (%s);"
        .. " tracked heap %.0f kb",
      largest,
      largest_why,
      held,
      held_why,
      collect("count")
    )
  )
end

-- `redirect_add` is optional in a port's table. The pass starts only when it is there; a step
-- that reaches it without one fails as a refused redirect would.
local function redirect(content_path, file)
  if type(native.redirect_add) ~= "function" then
    return false, "no Q2Mods.redirect_add in this build"
  end
  return native.redirect_add(content_path, file)
end

-- One file -----------------------------------------------------------------------------------------

-- A file that a plugin generated itself has no host original; its generated copy is the source.
local function generated_source(path, guids)
  local data = rom.data
  local fn = type(data) == "table" and data.mod_sjson_source or nil
  if type(fn) ~= "function" then
    return nil
  end
  local ok, source = pcall(fn, path, guids)
  if ok and type(source) == "string" then
    return source
  end
  return nil
end

-- The repaired text, or its output list (strings and spans of `text`) when the native table can
-- write pieces: a large repaired file is then never copied into the script pool a second time.
local function text_fix(name, text)
  local parts = L.text_fix_parts
  if type(parts) == "function" and type(native.writefile_parts) == "function" then
    local out = parts(name, text)
    if type(out) == "table" or type(out) == "string" then
      return out
    end
    return text
  end
  local fn = L.text_fix_file
  if type(fn) ~= "function" then
    return text
  end
  local out = fn(name, text)
  if type(out) == "string" then
    return out
  end
  return text
end

local function bake(entry, path, file, name, rebuild, job)
  if rebuild then
    -- The first hook of a file in this pass starts from the host's own file: a redirect armed at
    -- process start still serves the previous bake, and hooks that append would pile up on it.
    -- Later hooks chain on this pass's output through the redirect the first one registered.
    local text = B.read_text(path, not job.baked[file])
    if text == nil then
      text = B.read_text(generated_source(path, job.guids))
    end
    if text == nil then
      error("no vanilla or mod-registered original for " .. path, 0)
    end
    if not job.passthrough then
      local out = entry.fn(nil, text)
      if type(out) ~= "string" then
        error("hook returned " .. type(out) .. ", expected string", 0)
      end
      text = out
    end
    -- Only the host's text reader drops the rest of a file on one bad record.
    -- The repair may come back as spans of `source` and strings, for the piece writer.
    local source = text
    if job.textfix and find(gsub(path, "\\", "/"), "/Game/Text/", 1, true) then
      text = text_fix(name, text)
    end
    -- The directory sync is deferred: the stamp's own write syncs the directory first, once for
    -- every file of the pass, so a stamp never outlives a rename it vouches for.
    local ok, err
    if type(text) == "table" then
      ok, err = native.writefile_parts(file, text, source, true)
    else
      ok, err = native.writefile(file, text, false, true)
    end
    if not ok then
      error("cache write failed: " .. tostring(job.dir_failure or err), 0)
    end
    job.written = job.written + 1
    job.baked[file] = true
  end
  local ok, err = redirect(path, file)
  if not ok then
    error("redirect_add: " .. tostring(err), 0)
  end
end

-- Bakes (when `rebuild`) and redirects one hooked file in a protected call; returns true, or
-- false and the message with its traceback.
function steps.bake_file(entry, path, file, name, rebuild, job)
  return xpcall(function()
    bake(entry, path, file, name, rebuild, job)
  end, steps.traceback)
end

-- Registrations -------------------------------------------------------------------------------------

function steps.content_of(line)
  local tab = find(line, "\t", 1, true)
  if tab then
    return sub(line, 1, tab - 1), sub(line, tab + 1)
  end
  return line, ""
end

local function normalize(p)
  local fn = rom.path and rom.path.normalize
  if type(fn) == "function" then
    return fn(p)
  end
  return (gsub(gsub(tostring(p), "\\", "/"), "/+", "/"))
end

local function register(kind, regs, claimed, list)
  local added, already = 0, 0
  for _, reg in ipairs(regs) do
    local engine = type(reg) == "table" and reg.engine or nil
    local path = type(reg) == "table" and reg.path ~= nil and normalize(reg.path) or nil
    if engine == nil then
      rom.log.warning("D4 " .. kind .. ": registration without a content path, ignored")
    elseif B.is_write_temporary(engine) or B.is_write_temporary(path) then
      rom.log.warning(
        "D4 " .. kind .. ": registration of a write's temporary file, ignored: " .. tostring(path)
      )
    elseif claimed[engine] then
      -- The baked file already holds the registered content with the patches applied.
      already = already + 1
    elseif not B.file_exists(path) then
      rom.log.warning("D4 " .. kind .. ": registered file is missing: " .. tostring(path))
    else
      local ok, err = redirect(engine, path)
      if not ok then
        rom.log.warning(
          "D4 " .. kind .. ": redirect_add failed for " .. engine .. ": " .. tostring(err)
        )
      else
        claimed[engine] = true
        list[#list + 1] = engine .. "\t" .. path
        added = added + 1
      end
    end
  end
  return added, already
end

function steps.register_files(claimed, list)
  local data = type(rom.data) == "table" and rom.data or {}
  local sjson = type(data._sjson_files) == "table" and data._sjson_files or {}
  local plugin = type(data._plugin_files) == "table" and data._plugin_files or {}
  local added_s, already_s = register("sjson", sjson, claimed, list)
  local added_p, already_p = register("plugin", plugin, claimed, list)
  rom.log.info(
    format(ctx.lines.registered, added_s + added_p, #sjson, #plugin, already_s + already_p)
  )
end

-- Carry-forward ---------------------------------------------------------------------------------------

local function enabled(guid)
  local fn = L.is_enabled
  if type(fn) ~= "function" then
    return true
  end
  return fn(guid) == true
end

-- The shape that process start reads (one TAB between two absolute paths, no NUL): a line
-- without it names no content path and no owner.
local function well_formed(line, content, target)
  return not find(line, "\0", 1, true)
    and not find(target, "\t", 1, true)
    and byte(content, 1) == 47
    and byte(target, 1) == 47
end

-- The rules by which process start arms a persisted line: one TAB between two absolute paths,
-- the target a regular file inside this mods root. A line it refused (a moved or copied root, a
-- deleted file, damage) was never live in this launch and must not outlive it. Process start has
-- looked at the file of every pair it armed, so a pair live in the table costs no second look.
local function armable(line, content, target, root, maps)
  if not well_formed(line, content, target) or find(target, root, 1, true) ~= 1 then
    return false
  end
  -- A "." or ".." component (looked for only where a "/." stands at all).
  if
    find(target, "/.", #root, true)
    and (find(target, "/%.%.?/", #root) or find(target, "/%.%.?$", #root))
  then
    return false
  end
  -- A kill mid-write leaves such a file; the start-up sweep removes it, so it is never content.
  if B.is_write_temporary(content) or B.is_write_temporary(target) then
    return false
  end
  return maps and maps(content, target) == true or B.file_exists(target)
end

-- True when `list`, one line per item, is the text `previous` (each line ends in "\n"): compared in
-- place, so an unchanged list of many lines is never joined only to be compared.
function steps.same_list(list, previous)
  if type(previous) ~= "string" then
    return false
  end
  if #list == 0 then
    return previous == "\n"
  end
  local at = 1
  for i = 1, #list do
    local line = list[i]
    if find(previous, line, at, true) ~= at or byte(previous, at + #line) ~= 10 then
      return false
    end
    at = at + #line + 1
  end
  return at == #previous + 1
end

-- Keeps the previous list's lines that this launch did not derive again: most registrations
-- happen only while a plugin installs, and losing their redirects would lose its content.
-- `hooked` is the set of this pass's hook filters.
-- Returns the previous file's text (nil when there was none), so an unchanged list need not be
-- written again.
function steps.carry_forward(redirects_path, list, hooked, lang)
  local text = B.read_text(redirects_path)
  if text == nil then
    return nil
  end
  local prefix = B.plugins_data() .. "/"
  local present = path_set.new()
  for _, line in ipairs(list) do
    path_set.add(present, (steps.content_of(line)))
  end
  local maps = native.redirect_maps
  if type(maps) ~= "function" then
    maps = nil
  end
  local cache, root = L.CACHE_DIR, native.dir .. "/"
  -- Owner -> whether it is enabled: a list holds many lines of few owners.
  local on = {}
  local carried, disabled, foreign, refused, over = 0, 0, 0, 0, 0
  -- Read as process start reads it: a byte-order mark and a CR before the LF (an editor's save)
  -- belong to no line, and a carried line is written back without them.
  for line in gmatch(rom._strip_bom(text), "[^\n]+") do
    if byte(line, -1) == 13 then
      line = sub(line, 1, -2)
      if line == "" then
        goto next_line
      end
    end
    local content, target = steps.content_of(line)
    local owner
    if find(target, prefix, 1, true) == 1 then
      owner = match(target, "^[^/]+", #prefix + 1)
    end
    -- A path this pass redirected again itself is neither carried nor dropped.
    if path_set.has(present, content) then
      goto next_line
    end
    local owner_on = owner == nil or owner == cache or on[owner]
    if owner_on == nil then
      owner_on = enabled(owner)
      on[owner] = owner_on
    end
    if not well_formed(line, content, target) then
      -- Process start skipped it (and said so): whatever its target, it was no plugin's redirect.
      refused = refused + 1
    elseif not owner_on then
      disabled = disabled + 1
    elseif (owner == cache) ~= (hooked[content] == true) then
      -- A baked file nobody hooks any more (its plugin is off, or a stale generated file), or a
      -- hooked path served from elsewhere, which would refuse the bake its redirect at the next
      -- start.
      disabled = disabled + 1
    elseif find(content, "Text", 1, true) and B.foreign_locale(content, lang) then
      -- (Only a path with "Text" in it can lie in a text locale directory.)
      foreign = foreign + 1
    elseif #list >= CARRY_BOUND then
      over = over + 1
    elseif not armable(line, content, target, root, maps) then
      refused = refused + 1
    else
      list[#list + 1] = line
      path_set.add(present, content)
      carried = carried + 1
    end
    ::next_line::
  end
  if carried > 0 then
    rom.log.info(format(ctx.lines.bake_carried, carried))
  end
  if disabled > 0 then
    rom.log.info(format(ctx.lines.bake_dropped_disabled, disabled))
  end
  if refused > 0 then
    rom.log.info(
      "sjson: dropped "
        .. refused
        .. " redirect line(s) that process start refused (malformed, or no file under this mods"
        .. " root)"
    )
  end
  if foreign > 0 then
    rom.log.info(format(ctx.lines.locale_dropped, foreign, lang))
  end
  if over > 0 then
    rom.log.warning(
      format("sjson: dropped %d carried redirect(s) past the bound of %d", over, CARRY_BOUND)
    )
  end
  return text
end

return steps
