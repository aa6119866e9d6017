-- The map-load sweep: loads every map of the prequel-content plugin's own Content/Maps tree
-- through the host's map loader, BEGIN before and END after each, and resumes across a crash
-- from the progress file, which is only ever appended to, one name before each attempt.
--
-- ctx consumed: native (dir, readfile, writefile; optional: listdir), host (harness
--   values.probe_groups), prequel (guid), names (progress_file, sweep), lines.
-- Members: maps_dir, map_list, read_progress, group_text, sweep.
local ctx, H = ...
local native, names, lines = ctx.native, ctx.names, ctx.lines
local probe_groups = ctx.host.values.probe_groups
local type, tostring, pcall, ipairs = type, tostring, pcall, ipairs
local format, sort, concat = string.format, table.sort, table.concat

local SUFFIX = ".map_text"
local SETTLE = names.sweep.settle

local M = {}

function M.maps_dir()
  return native.dir .. "/" .. ctx.layout.data_dir .. "/" .. ctx.prequel.guid .. "/Content/Maps"
end

-- Map names from a directory listing: entries ending in the suffix with a name before it,
-- case-sensitive, sorted in byte order. Directories ("name/") and other files drop out.
function M.map_list(listing)
  local maps = {}
  for line in listing:gmatch("[^\n]+") do
    line = line:gsub("\r$", "")
    if #line > #SUFFIX and line:sub(-#SUFFIX) == SUFFIX then
      maps[#maps + 1] = line:sub(1, -#SUFFIX - 1)
    end
  end
  sort(maps)
  return maps
end

-- The progress file: the set of its distinct non-empty lines, their number, and whether the
-- next append must first end a last line that lacks its line feed. A carriage return before a
-- line feed (the file saved by a desktop editor) is not part of the name, or a map that killed
-- the process would be attempted again at every launch.
function M.read_progress(path)
  local text = native.readfile(path)
  local attempted, count = {}, 0
  if type(text) ~= "string" then
    return attempted, 0, false
  end
  for line in text:gmatch("[^\n]+") do
    line = line:gsub("\r$", "")
    if line ~= "" and not attempted[line] then
      attempted[line] = true
      count = count + 1
    end
  end
  return attempted, count, text ~= "" and text:sub(-1) ~= "\n"
end

-- "group=count" per probe group; -1 when the query is missing, raises or returns no table.
function M.group_text()
  local query = H.global("group_query")
  local items = {}
  for i, group in ipairs(probe_groups) do
    local n = -1
    if type(query) == "function" then
      local ok, ids = pcall(query, group)
      if ok and type(ids) == "table" then
        n = #ids
      end
    end
    items[i] = group .. "=" .. n
  end
  return concat(items, " ")
end

local function list_maps(dir)
  if type(native.listdir) ~= "function" then
    return nil, "no listdir primitive"
  end
  local listing, reason = native.listdir(dir)
  if type(listing) ~= "string" then
    return nil, reason
  end
  return M.map_list(listing)
end

-- One attempt: the name goes on record first, so a load that kills the process is skipped next
-- time and names itself as the file's last line.
local function attempt(i, total, name, progress, lead)
  native.writefile(progress, lead .. name .. "\n", true)
  H.log(format("BEGIN %d/%d %s", i, total, name))
  local ok, err = pcall(H.global("map_loader"), name)
  H.log(
    format(
      "END %d/%d %s ok=%s %s%s",
      i,
      total,
      name,
      tostring(ok),
      M.group_text(),
      ok and "" or " err=" .. tostring(err)
    )
  )
  H.wait(SETTLE)
end

function M.sweep()
  H.wait(names.sweep.initial_wait)
  local dir = M.maps_dir()
  local maps, reason = list_maps(dir)
  if not maps then
    H.log(format(lines.mapsweep_abort, "listdir(" .. dir .. ") failed: " .. tostring(reason)))
    return
  end
  local progress = H.path(names.progress_file)
  local attempted, previous, unterminated = M.read_progress(progress)
  local total, loaded, skipped = #maps, 0, 0
  H.log(format("START total=%d previously-attempted=%d settle=%.1fs", total, previous, SETTLE))
  for i, name in ipairs(maps) do
    if attempted[name] then
      skipped = skipped + 1
    else
      loaded = loaded + 1
      attempt(i, total, name, progress, unterminated and "\n" or "")
      unterminated = false
    end
  end
  H.log(
    format(
      "COMPLETE total=%d loaded-this-session=%d skipped-as-already-attempted=%d",
      total,
      loaded,
      skipped
    )
  )
end

return M
