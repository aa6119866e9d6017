-- Pass-through wrappers around three host globals: the frame function drives the install-panel
-- watcher and the companion once per frame; the map-state initialiser and the debug print only
-- log. Each wrapper calls the host's function with all arguments and returns all its results.
local ctx = ...
local G, log, host = ctx.G, ctx.log, ctx.host
local FRAME = host.globals.frame
local INIT = host.globals.map_state_init
local PRINT = host.globals.debug_print
local RUN_STATE = host.globals.run_state
local QUIET_AFTER = 300
local pcall, tostring, type = pcall, tostring, type

local M = {}

-- Functions this part has put into the globals, so nothing is ever wrapped twice.
local ours = setmetatable({}, { __mode = "k" })

-- Replaces G[name] with make(current) when it holds a function not wrapped yet. Returns the
-- wrapper, or nil and a reason (no reason when the global already holds one of ours).
local function wrap_global(name, make)
  local current = G[name]
  if ours[current] then
    return nil
  end
  if type(current) ~= "function" then
    return nil, name .. " is " .. type(current) .. ", not a function"
  end
  local wrapper = make(current)
  ours[wrapper] = true
  G[name] = wrapper
  if G[name] ~= wrapper then
    log("WARNING: lifecycle: " .. name .. " did not take the wrapper -- not hooked")
    return nil
  end
  return wrapper
end

-- Calls fn in a protected call; logs its first failure only, since it runs every frame.
local function contained(fn, what)
  local failed = false
  return function()
    local ok, err = pcall(fn)
    if not ok and not failed then
      failed = true
      log("lifecycle: " .. what .. " failed (further failures not logged): " .. tostring(err))
    end
  end
end

local function frame_wrapper(host_frame, panel_tick, companion)
  local panel = type(panel_tick) == "function" and contained(panel_tick, "install panel tick")
  local tick = companion
    and type(companion.tick) == "function"
    and contained(function()
      companion.tick()
    end, "companion tick")
  local frames, quiet = 0, false
  return function(...)
    if panel then
      panel()
    end
    if tick then
      tick()
    end
    if not quiet then
      frames = frames + 1
      if frames == 1 then
        log("lifecycle: " .. FRAME .. " fired for the first time through the script layer")
      end
      if frames >= QUIET_AFTER then
        quiet = true
        log(
          ("lifecycle: %s wrapper quiet after %d frames (the host caches the function object, "):format(
            FRAME,
            frames
          ) .. "so it cannot be unhooked)"
        )
      end
    end
    return host_frame(...)
  end
end

-- The current room's name in the host's run state, or "nil".
local function current_room_name()
  local run = G[RUN_STATE]
  local room = type(run) == "table" and run[host.fields.current_room]
  if type(room) ~= "table" then
    return "nil"
  end
  return tostring(room[host.fields.room_name])
end

local function init_wrapper(host_init)
  local fired = false
  return function(...)
    if not fired then
      fired = true
      local ok, name = pcall(current_room_name)
      log("lifecycle: " .. INIT .. " first call, current room " .. (ok and name or "nil"))
    end
    return host_init(...)
  end
end

-- Text of a debug print that looks like a script error: a line feed or a "file:line:" location.
local function error_text(arg)
  if type(arg) ~= "table" then
    return nil
  end
  local value = arg[host.fields.debug_text]
  if value == nil then
    return nil
  end
  local text = tostring(value)
  if text:find("\n", 1, true) or text:find(":%d+:") then
    return text
  end
  return nil
end

local function print_wrapper(host_print)
  return function(...)
    local ok, text = pcall(error_text, (...))
    if ok and text then
      log(PRINT .. " mirror: " .. text)
    end
    return host_print(...)
  end
end

-- Installs the three wrappers in order. panel_tick and companion may each be missing.
function M.install(panel_tick, companion)
  local hooked, why = wrap_global(FRAME, function(host_frame)
    return frame_wrapper(host_frame, panel_tick, companion)
  end)
  if hooked then
    log("lifecycle: " .. host.scripts.main .. " frame function " .. FRAME .. " hooked")
  elseif why then
    log("WARNING: lifecycle: " .. why .. " -- frame function not hooked")
  end
  if wrap_global(INIT, init_wrapper) then
    log("lifecycle: " .. host.scripts.room .. " map-state initialiser " .. INIT .. " hooked")
  end
  if wrap_global(PRINT, print_wrapper) then
    log("lifecycle: " .. PRINT .. " hooked for script-error text")
  end
end

return M
