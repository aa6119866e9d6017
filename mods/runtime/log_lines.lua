-- The log lines the desktop tool reads, as format strings (%d, %s, %.1f): their one home. The
-- runtime writes each with string.format from here; native/gen/log_lines_header.lua turns this
-- file into native/include/q2mods/log_lines.hpp, from which the stand-in host writes its lines
-- and the tool's launch summary derives every pattern it reads (docs/log-lines.md lists them).
-- Plain data; a test writes every line here and checks the row the summary makes of it.
return {
  -- loader/load: one line per plugin (a failure's traceback follows, a line each), the totals.
  plugin_loaded = "plugin %s %s loaded",
  plugin_failed = "plugin %s failed to load: %s",
  plugin_errored = "plugin %s errored:",
  plugin_traceback = "  %s",
  plugins_total = "plugins: %d loaded, %d failed, %d not staged",
  not_staged = "  not staged: %s",
  -- boot/late_phase: whether the mod-utility library reached the host globals in time.
  late_gate = "late gate: mod-utility library injected into the host globals: %s",
  -- boot/stage and boot/post_import_hook: a stage that raised; its traceback follows.
  stage_failed = "STAGE FAILED: %s",
  stage_traceback = "  | %s",
  late_phase_failed = "LATE PHASE FAILED (post-import hook)",
  -- modload: why a chunk could not be compiled (inside a failed stage's traceback).
  chunk_unreadable = "cannot read %s: %s",
  -- loader/phases and loader/sets: a failed late step; the enabled-set file unusable.
  step_failed = "mods: step %s failed: %s",
  enabled_fallback = "mods: %s %s -- loading the base plugins only",
  enabled_set = "mods: enabled set -- %d base + %d optional on, %d optional off",
  -- loader/phases: the host's import events as the loader fires them (the progress line shows
  -- the event's own text).
  import_firing = "mods: firing the %s",
  pre_import_events = "pre-import event of %s",
  post_import_events = "post-import events of %s and %s",
  -- rom/log_paths: the heap figure an install's progress line ends with.
  heap_note = "  <lua heap %.0f kb>",
  -- rom/guard: a write into a staged source tree, observed or refused.
  write_guard = "write guard: %s a write into a staged source tree -- %s. Staged trees are pushed"
    .. " from a PC and cannot be regenerated on device; mods are expected to write under"
    .. " plugins_data/ instead.%s",
  write_guard_hint = " (%s refuses instead of logging.)",
  guard_states = { observed = "observed", refused = "REFUSED" },
  -- loader/prebake: the hook count and whether the cache was current, then the bake's totals.
  bake_no_hooks = "sjson: no hooks registered, nothing to pre-bake",
  bake_inert = "sjson: no path-redirect support in this build; %d hook(s) will be INERT",
  bake_current = "sjson: %d hooked file(s), cache is current",
  bake_stale = "sjson: %d hooked file(s), cache needs rebuilding",
  bake_error = "sjson: %s -> %s",
  bake_totals = "sjson: %d redirected, %d skipped, %d failed (%d live redirects)",
  bake_cannot_write = "sjson: cannot write %s: %s",
  bake_cannot_remove = "sjson: cannot remove %s: %s",
  bake_not_persisted = "sjson: the bake was not persisted -- no stamp is kept, so the next"
    .. " launch bakes again",
  -- loader/prebake: the closing line, the pass's peak Lua heap and how it was measured.
  bake_heap = "sjson: peak Lua heap of the pass %.1f MB (%s)",
  -- loader/bake_steps: the persisted list carried into this bake, and what it dropped.
  bake_carried = "sjson: carried %d redirect(s) forward from the previous bake",
  bake_dropped_disabled = "sjson: dropped %d stale redirect(s) belonging to disabled plugin(s)",
  locale_dropped = "§3.4: dropped %d carried-forward redirect(s) for locales other than en/%s",
  registered = "D4: %d registered file(s) redirected (%d sjson + %d plugin registrations, %d"
    .. " already claimed by a hook)",
  -- loader/prebake: hooks on other locales' text files.
  locale_skipped = "§3.4: %d hooked Text file(s) skipped -- active language is %s, and the"
    .. " engine only ever opens that locale and en",
  -- loader/prebake: the text repair switched off by its marker.
  text_fix_off = "D10: %s present -- Game/Text/ files are baked unchecked; one malformed record"
    .. " will silently drop every record behind it in that file",
  -- loader/mirror: each tree pass that cannot run, a plugin's tree, a redirect the table refused.
  generated_no_listdir = "D7: no Q2Mods.listdir in this build -- generated %s trees cannot be"
    .. " mirrored",
  generated_no_root = "D7: QUORVALE2_CONTENT_ROOT is unset; skipping",
  generated_plugin = "D7: %s -> %d generated sjson file(s) under %s/",
  generated_redirect_failed = "D7: redirect_add failed for %s: %s",
  content_no_listdir = "D4b: no Q2Mods.listdir in this build -- mod Content/ trees cannot be"
    .. " mirrored; Maps/bin and per-tier packages will be MISSING",
  content_no_root = "D4b: QUORVALE2_CONTENT_ROOT is unset; skipping the mirror pass",
  content_plugin = "D4b: %s -> %d file(s) under Content/",
  content_redirect_failed = "D4b: redirect_add failed for %s: %s",
  -- loader/mirror and loader/vo_actors: the mirroring passes' totals.
  generated_mirror = "D7: mirrored %d generated sjson path(s) into the redirect table (%d already"
    .. " claimed by a hook or an in-install registration)",
  content_mirror = "D4b: mirrored %d mod Content/ path(s) into the redirect table (%d already"
    .. " claimed by a hook or registration, %d package(s) expanded to 720p+1080p)",
  voice_actors = "D14: %d of %d mod voice bank(s) had no actor the engine could name;"
    .. " Game/Audio.sjson extended -> %s",
  voice_claimed = "D14: Game/Audio.sjson is already claimed by a hook or a registration -- the"
    .. " voice-bank actor list is NOT extended, and any mod-only VO bank will stay silent",
  -- loader/text_fix: a file whose header the host's reader refuses, one dropped text record, the
  -- file's summary, a repair that raised; a file no text reader could read.
  text_header_bad = 'D10: %s -- header is not "{lang=..,Texts=["; the engine\'s text reader'
    .. " requires those two keys in that order and will drop the entire file",
  record_dropped = "D10: %s -- dropping record %d of %d (%s); the last good id before it is %s."
    .. " Left in place it would have deleted the %d record(s) behind it with no log line at all.",
  text_summary = "D10: %s -- %d record(s) kept, %d dropped, %d reordered",
  text_repair_failed = "D10: %s -- repair failed (%s); left untouched",
  text_untouched = "D10: %s is not a {lang,Texts} file the engine could read at all; left untouched",
  -- rom/config: a failed save, and the flush at the end of the late phase.
  config_cannot_write = "config: cannot write %s",
  config_flushed = "config: flushed %d changed config file(s) to disk",
  config_flush_failed = "config: flush failed for %s",
  -- mapsweep: a harness routine that ended with a failure. Its lines begin with the prefix.
  mapsweep_prefix = "mapsweep: ",
  mapsweep_failed = "%s failed: %s",
  mapsweep_run_failed = "%s FAILED: %s",
  mapsweep_abort = "ABORT: %s",
  mapsweep_routines = {
    sweep = "SWEEP",
    run = "RUN START",
    boon = "BOON",
    video = "BINK",
    card_screen = "FLIP",
    gate = "GATE",
    duo = "DUO",
    panel = "PANEL",
    poll = "poll",
  },
  mapsweep_run_steps = { start = "RUN START", chain = "RUN CHAIN" },
  text_probe_failed = "TEXT probe failed: %s",

  -- The native layer's lines (written by native/src; the summary reads them too).
  bootstrap_failed = "bootstrap failed (%s): %s",
  bootstrap_unread = "bootstrap %s (%s): %s -- the host goes on unmodded",
  bootstrap_unread_states = { missing = "missing", unreadable = "unreadable" },
  bootstrap_phases = { early = "early", late = "late" },
  plugin_write = "plugin write: %s %s %s through %s (%s)%s%s",
  plugin_write_actions = {
    created = "created",
    replaced = "replaced",
    appended = "appended to",
    removed = "removed",
    made_directory = "made the directory",
  },
  plugin_write_read = "; the runtime reads it",
  plugin_write_refused = " -- not done: %s",
  plugin_writes_capped = "plugin write: %d writes outside plugin data logged; later ones are not",
  redirects_skipped = "redirects: line %d skipped: %s",

  -- The stand-in host's lines (host/src, through the generated header).
  host_process_start = "q2host: process start: mods=%s content=%s redirects armed=%d skipped=%d",
  host_new_state = "q2host: launch %d: new script state%s",
  host_pool_note = " (pool of %d bytes)",
  host_fatal_map = "q2host: map %s: fatal -- the process dies during this load",
  host_evaluating = "q2host: loading thread: evaluating %s",
  host_frame_loop = "q2host: frame loop: %d frames at %d fps",
  host_launch_done = "q2host: launch %d done: frames=%d frame_errors=%d late_done_calls=%d"
    .. " Q2ModsLatePending=%s Q2ModsLateDone=%s maps=%s dead_threads=%d",
  host_launch_stopped = "q2host: launch %d stopped: %s during %s%s",
  host_no_progress = "no progress for %d s",
  host_log_bound = "the log passed %d bytes",
  host_interrupted = "; interrupted in %s",
  host_pool_refused = "q2host: launch %d: the script pool of %d bytes refused %d allocation(s)"
    .. " (peak %d bytes)",
  host_script_failed = "q2host: loading thread: %s failed:",
  host_timeline = "q2host: timeline line %d: %s",
  host_event_failed = "%s failed: %s",
  host_marker_unwritable = "marker %s: cannot write %s",
  host_never_ran = "never ran: %d %s (the launch ended after %d frame(s))",
  host_display_uncreated = "q2host: second display: cannot create %s: %s",
  host_ownership = "q2host: ownership violation: %s",

  -- The script state's own message when the allocator refuses (any line holding it).
  out_of_memory = "not enough memory",

  -- The lines the tool reads by their opening alone, up to and including these words (their
  -- first place in the line); the rest of such a line may change without the tool noticing.
  opening = {
    late_phase_failed = "LATE PHASE FAILED",
    chunk_unreadable = "cannot read %s",
    heap_note = "<lua heap ",
    write_guard = ". Staged trees",
    bake_cannot_write = "write ",
    bake_cannot_remove = "remove ",
    bake_not_persisted = " -- ",
    bake_carried = "forward",
    bake_dropped_disabled = "redirect(s)",
    locale_dropped = "redirect(s)",
    locale_skipped = "skipped",
    generated_mirror = "already claimed",
    content_mirror = "already claimed",
    voice_actors = "-> ",
    voice_claimed = "is already claimed",
    record_dropped = "would have deleted",
    text_untouched = "file",
    bootstrap_unread = "): ",
    enabled_set = "optional on",
    host_new_state = "new script state",
    host_frame_loop = "frame loop: ",
    host_launch_done = "frame_errors=%d",
    host_pool_refused = "allocation",
    host_never_ran = "never ran: ",
    host_display_uncreated = "cannot create ",
    host_ownership = "violation: ",
  },
}
