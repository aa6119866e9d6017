-- The frame wrapper and the marker poll. On a frame that is not a poll the wrapper costs one
-- increment and one remainder test; every 120th frame it looks at the markers and starts what
-- they arm as host script threads. The poll runs protected: a fault in it is logged a few times
-- and the host's frame function is called all the same.
--
-- ctx consumed: native (log), names (markers, poll_period, poll_failure_lines), lines (the
--   failure lines and the routines' labels in them).
-- Members: run_text_probe, wrap_frame.
local ctx, H = ...
local native, names, lines = ctx.native, ctx.names, ctx.lines
local LABEL = lines.mapsweep_routines
local format = string.format
local markers = names.markers
local type, tostring, pcall, ipairs = type, tostring, pcall, ipairs

local PERIOD = names.poll_period

local M = {}

-- The text probe as install and its poll run it: protected, its failure logged unprefixed.
function M.run_text_probe()
  local ok, err = pcall(H.text_probe)
  if not ok then
    native.log(format(lines.text_probe_failed, tostring(err)))
  end
end

-- A routine's thread body: an error ends the routine with a line rather than a dead thread.
local function guarded(label, fn)
  return function(...)
    local ok, err = pcall(fn, ...)
    if not ok then
      H.log(format(lines.mapsweep_failed, label, tostring(err)))
    end
  end
end

local ROUTINES = {
  sweep = guarded(LABEL.sweep, H.sweep),
  run = guarded(LABEL.run, H.run_start),
  boon = guarded(LABEL.boon, H.boon_probe),
  video = guarded(LABEL.video, H.video_probe),
  card_screen = guarded(LABEL.card_screen, H.card_screen_probe),
  gate = guarded(LABEL.gate, H.gate_probe),
  duo = guarded(LABEL.duo, H.duo_probe),
  panel = guarded(LABEL.panel, H.panel_raise),
}
-- Room-gated markers after the sweep and the run start, in poll order.
local PLAIN = { "boon", "video", "card_screen", "gate" }

local function marker_path(key)
  return H.path(markers[key])
end

-- Edge firing: a set flag clears once the marker is seen gone; a clear flag fires when the
-- marker is there (and `ready` holds). One or two existence checks.
local function edge(started, key, ready)
  if started[key] and not H.exists(marker_path(key)) then
    started[key] = false
  end
  return not started[key] and ready and H.exists(marker_path(key))
end

-- The line is built before the flag is set, so a line that cannot be built fires nothing.
local function fire(started, key, line, ...)
  started[key] = true
  H.log(line)
  H.start_thread(ROUTINES[key], ...)
end

local function armed(key, room)
  return "ARMED by " .. marker_path(key) .. " -- current room = " .. room
end

local function text_poll(started)
  if edge(started, "text", true) then
    started.text = true
    H.log("ARMED by " .. marker_path("text"))
    H.start_thread(M.run_text_probe)
  end
end

local function room_poll(started)
  local run = H.run_state()
  if not run or H.current_room() == nil then
    return
  end
  -- A room without a name prints "nil"; one whose name is not text fails the poll, logged.
  local room = H.room_name()
  if room == nil then
    room = "nil"
  end
  if
    not started.sweep
    and H.exists(marker_path("sweep"))
    and type(H.global("map_loader")) == "function"
  then
    fire(started, "sweep", armed("sweep", room))
  end
  if edge(started, "run", type(H.global("run_restarter")) == "function") then
    local content = H.read_marker(marker_path("run"))
    local target = (content ~= "" and content ~= "1") and content or nil
    fire(started, "run", armed("run", room), target)
  end
  for _, key in ipairs(PLAIN) do
    if edge(started, key, true) then
      fire(started, key, armed(key, room))
    end
  end
  if edge(started, "duo", true) then
    local content = H.read_marker(marker_path("duo"))
    local guid = (content ~= "" and content ~= "1") and content or H.duo_guids()[1]
    fire(
      started,
      "duo",
      "ARMED by " .. marker_path("duo") .. " -- guid = " .. guid .. ", current room = " .. room,
      guid
    )
  end
  if edge(started, "panel", true) then
    fire(started, "panel", "ARMED by " .. marker_path("panel"))
  end
end

-- Returns the wrapper around `frame` with a fresh per-launch state.
function M.wrap_frame(frame)
  -- Frames left until the next poll: a countdown, since most frames only count.
  local left, started, failures = PERIOD, {}, 0
  local limit = names.poll_failure_lines
  local function protected(step)
    local ok, err = pcall(step, started)
    if not ok then
      failures = failures + 1
      if failures <= limit then
        local note = failures == limit and " (further poll failures not logged)" or ""
        H.log(format(lines.mapsweep_failed, LABEL.poll, tostring(err) .. note))
      end
    end
  end
  local function poll()
    if type(H.global("thread_start")) == "function" then
      protected(text_poll)
      protected(room_poll)
    end
  end
  return function(...)
    left = left - 1
    if left == 0 then
      left = PERIOD
      poll()
    end
    return frame(...)
  end
end

return M
