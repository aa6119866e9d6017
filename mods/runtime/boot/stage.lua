-- The entry's stage runner: every step runs in a protected call with a traceback, and a failure
-- is logged line by line so one broken subsystem never stops the others.
local ctx = ...
local log = ctx.log
local traceback = debug and debug.traceback
local format = string.format

local M = {}

-- Message handler for xpcall: the error text followed by the stack traceback.
function M.handler(err)
  if type(err) ~= "string" then
    err = tostring(err)
  end
  if traceback then
    return traceback(err, 2)
  end
  return err
end

-- Logs `header`, then every non-blank line of `text` behind "  | ".
function M.log_failure(header, text)
  log(header)
  for line in (tostring(text) .. "\n"):gmatch("([^\n]*)\n") do
    line = line:gsub("\r$", "")
    if line:find("%S") then
      log(format(ctx.lines.stage_traceback, line))
    end
  end
end

-- Runs `fn` with no arguments; true on success, false (after logging) on failure.
function M.stage(name, fn)
  local ok, err = xpcall(fn, M.handler)
  if not ok then
    M.log_failure(format(ctx.lines.stage_failed, name), err)
  end
  return ok
end

return M
