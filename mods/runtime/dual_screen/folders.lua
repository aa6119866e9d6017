-- The companion's four folders in assembly order: the parts of each (in load order), the folders
-- it uses and the members it exports to them. Nothing else crosses a folder's edge, and the
-- arrows go one way: the sandbox is used by all, the views and the input by the life cycle.
return {
  {
    -- The private environment of a switch: host lookups, copies, guarded primitives, the
    -- spawner, threads, the object ownership, the shared state and the held updates.
    name = "env",
    uses = {},
    parts = {
      "state",
      "lookup",
      "held",
      "copies",
      "guards",
      "resolve",
      "primitives",
      "spawner",
      "threads",
      "env",
    },
    exports = {
      "S",
      "STALE",
      "abandonHeld",
      "abortHeld",
      "beginHeld",
      "bridge",
      "bridge_true",
      "copy",
      "copyStripped",
      "copy_counts",
      "endHeld",
      "envHelper",
      "finite_answer",
      "helper",
      "helper_counts",
      "host_size",
      "is_id",
      "is_whole",
      "logError",
      "makeEnv",
      "new_built",
      "new_content",
      "new_map",
      "new_shell",
      "new_view",
      "object_record",
      "optional_helper",
      "own",
      "primitive",
      "read_lifetime",
      "resolve",
      "shallow",
      "stamp",
      "traceback",
      "worldTime",
    },
  },
  {
    -- What the companion shows: backgrounds, tabs, the views and their private HUD, the
    -- foreground centring, the helper wrappers, the value refresh and the signatures.
    name = "view",
    uses = { "env" },
    parts = {
      "signature",
      "refresh",
      "backgrounds",
      "tabs",
      "foreground",
      "hud",
      "wrappers",
      "views",
    },
    exports = {
      "activeCategory",
      "adaptLayout",
      "adaptViews",
      "buildView",
      "drawTabs",
      "refreshValues",
      "signature",
      "tabLabel",
      "updateBackgrounds",
    },
  },
  {
    -- Touch input: the gesture queue, the hit test, hover, category taps and the pass's work.
    name = "input",
    uses = { "env" },
    parts = { "dispatch", "hit", "hover", "category", "input" },
    exports = { "cancelGestures", "drain", "enqueue" },
  },
  {
    -- The life cycle: the map fence, switches and their commits, teardown, the proof view, the
    -- statistics, the per-frame tick and the companion object.
    name = "life",
    uses = { "env", "view", "input" },
    parts = { "fence", "teardown", "stats", "probe", "operations", "switch", "commit", "tick" },
    exports = { "companion" },
  },
}
