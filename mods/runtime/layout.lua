-- The names of the mods-root layout: directories, the files the runtime reads and writes there,
-- and every marker file with what reads it. Plain data, and the one place these names live: the
-- runtime reads it through the module loader, the native layer and the desktop tool take a
-- header generated from it at build time.
return {
  -- The entry chunk and the runtime's own directory.
  entry_file = "bootstrap.lua",
  runtime_dir = "runtime",
  -- Not a file: the key of the Lua registry under which the runtime keeps its own registry, one
  -- per native table (runtime/boot/registry.lua); the stand-in host and the tests look there.
  runtime_registry = "q2mods.runtime",
  -- Staged plugins, one directory per GUID, each with its entry chunk.
  plugins_dir = "plugins",
  plugin_entry = "main.lua",
  -- One configuration file per GUID.
  config_dir = "config",
  -- Plugin data directories, one per GUID, and the bake cache beside them.
  data_dir = "plugins_data",
  cache_dir = "_sjson_cache",
  -- In the bake cache: the stamp of the last bake and the persisted redirect list.
  stamp_file = "stamp.txt",
  redirect_list = "redirects.txt",
  -- Left by a bake that ran out of memory, which dropped the list; the next bake reports it.
  redirects_dropped = "redirects-dropped.txt",
  -- The enabled-set file written by the launcher, and the largest one the loader reads.
  enabled_file = "enabled-mods.txt",
  enabled_max_bytes = 65536,

  -- Value files: a file whose text is a setting.
  value_files = {
    language = "language.txt", -- loader text repair: the active locale
    install_panel_timeout = "install-panel-timeout", -- loader install-panel watcher
  },

  -- Marker files: presence switches a feature. `read_by` names the part that tests for it.
  markers = {
    write_guard = { name = "write-guard.on", read_by = "rom/guard" },
    log_debug = { name = "log-debug.on", read_by = "rom/log_paths" },
    probe_sjson_stub = { name = "probe-sjson-stub", read_by = "loader/phases" },
    sjson_passthrough = { name = "sjson-passthrough", read_by = "loader/selftest" },
    arena_probe = { name = "arena-probe.on", read_by = "loader/prebake" },
    text_fix_off = { name = "text-fix.off", read_by = "loader/prebake" },
    install_panel_off = { name = "install-panel.off", read_by = "loader/install_panel" },
  },

  -- The device test harness's markers (polled, not tested once) and its progress file.
  harness_markers = {
    sweep = { name = "mapsweep.on", read_by = "mapsweep/poll" },
    run = { name = "quorvalerun.on", read_by = "mapsweep/poll" },
    boon = { name = "boonprobe.on", read_by = "mapsweep/poll" },
    video = { name = "binkprobe.on", read_by = "mapsweep/poll" },
    card_screen = { name = "flipprobe.on", read_by = "mapsweep/poll" },
    gate = { name = "gateprobe.on", read_by = "mapsweep/poll" },
    duo = { name = "duoprobe.on", read_by = "mapsweep/poll" },
    panel = { name = "installpanel.on", read_by = "mapsweep/poll" },
    text = { name = "textprobe.on", read_by = "mapsweep" },
  },
  harness_progress_file = "mapsweep-progress.txt",
}
