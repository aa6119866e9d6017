-- Fixed names and values of the device test harness: its thread tag, its waits and its reason
-- flags. Plain data; its marker files and progress file are in runtime/layout.lua.
return {
  -- Passed with the persistent flag to every script wait, so a map load does not kill the thread.
  tag = "Q2MapSweep",
  -- Every 120th frame, about two seconds at 60 frames per second.
  poll_period = 120,
  -- Poll failures logged per launch; the frame goes on regardless.
  poll_failure_lines = 3,

  sweep = { initial_wait = 4.0, settle = 1.5 },
  reasons = { boon = "Q2BoonProbe", video = "Q2BinkProbe", duo = "Q2DuoProbe" },
}
