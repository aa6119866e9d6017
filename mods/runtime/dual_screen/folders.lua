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
      "abandon_held",
      "abort_held",
      "begin_held",
      "bridge",
      "bridge_true",
      "copy",
      "copy_counts",
      "copy_stripped",
      "end_held",
      "env_helper",
      "finite_answer",
      "helper",
      "helper_counts",
      "host_size",
      "is_id",
      "is_whole",
      "log_error",
      "make_env",
      "new_built",
      "new_content",
      "new_map",
      "new_shell",
      "new_view",
      "object_record",
      "optional_helper",
      "own",
      "owned_now",
      "primitive",
      "read_lifetime",
      "resolve",
      "shallow",
      "stamp",
      "traceback",
      "world_time",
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
      "active_category",
      "adapt_layout",
      "adapt_views",
      "build_view",
      "draw_tabs",
      "refresh_values",
      "signature",
      "tab_label",
      "update_backgrounds",
    },
  },
  {
    -- Touch input: the gesture queue, the hit test, hover, category taps and the pass's work.
    name = "input",
    uses = { "env" },
    parts = { "dispatch", "hit", "hover", "category", "input" },
    exports = { "cancel_gestures", "drain", "enqueue" },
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
