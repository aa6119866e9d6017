-- The log lines the desktop tool reads, as format strings: the runtime writes each with
-- string.format from here, and the tool's launch summary has a row for each (docs/log-lines.md
-- explains them). Plain data; a change of a text here changes the tool's row with it, and the
-- tool's tests run every format through its table.
return {
  -- loader/load: the load's totals.
  plugins_total = "plugins: %d loaded, %d failed, %d not staged",
  -- loader/prebake: the hook count and whether the cache was current, then the bake's totals.
  bake_current = "sjson: %d hooked file(s), cache is current",
  bake_stale = "sjson: %d hooked file(s), cache needs rebuilding",
  bake_totals = "sjson: %d redirected, %d skipped, %d failed (%d live redirects)",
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
  -- loader/mirror and loader/vo_actors: the mirroring passes.
  generated_mirror = "D7: mirrored %d generated sjson path(s) into the redirect table (%d already"
    .. " claimed by a hook or an in-install registration)",
  content_mirror = "D4b: mirrored %d mod Content/ path(s) into the redirect table (%d already"
    .. " claimed by a hook or registration, %d package(s) expanded to 720p+1080p)",
  voice_actors = "D14: %d of %d mod voice bank(s) had no actor the engine could name;"
    .. " Game/Audio.sjson extended -> %s",
  -- loader/text_fix: one dropped text record.
  record_dropped = "D10: %s -- dropping record %d of %d (%s); the last good id before it is %s."
    .. " Left in place it would have deleted the %d record(s) behind it with no log line at all.",
  -- rom/config: the flush at the end of the late phase.
  config_flushed = "config: flushed %d changed config file(s) to disk",
}
