-- Shared by every Lua fuzz driver: builds `rom` and the loader from the repository's runtime
-- through the real native table, exactly as the entry does, and captures their log lines.
local native, repo = ...

local modload_text = assert(native.readfile(native.dir .. "/runtime/modload.lua"))
local modload = assert(load(modload_text, "@runtime/modload.lua", "t", _ENV))()

local S = { native = native, repo = repo, logs = {} }

S.rom = modload.run(native, "runtime/rom.lua", _ENV, native, modload)
S.loader = modload.run(native, "runtime/loader.lua", _ENV, S.rom, native, modload)

-- Levels are swapped inside the log table itself, so parts that kept a reference to it log here.
for _, level in ipairs({ "info", "warning", "error", "debug" }) do
  S.rom.log[level] = function(...)
    local parts = {}
    for i = 1, select("#", ...) do
      parts[i] = tostring((select(i, ...)))
    end
    S.logs[#S.logs + 1] = level .. ": " .. table.concat(parts, " ")
  end
end

function S.reset_logs()
  S.logs = {}
end

-- Any raise out of a check is a finding; this one says which invariant broke.
function S.fail(fmt, ...)
  error("invariant broken: " .. string.format(fmt, ...), 2)
end

function S.check(cond, fmt, ...)
  if not cond then
    error("invariant broken: " .. string.format(fmt, ...), 2)
  end
end

-- Quoted for a report: control bytes escaped, long texts cut.
function S.show(s)
  s = tostring(s)
  if #s > 200 then
    s = s:sub(1, 200) .. "..."
  end
  return string.format("%q", s)
end

return S
