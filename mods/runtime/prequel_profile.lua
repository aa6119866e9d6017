-- Facts about the prequel-content plugin that the plugin API, the loader and the harness are
-- configured with. Deployment configuration: a different pinned release changes values here.
return {
  guid = "Orrin-Yorvath",
  -- The prequel game's name as players know it, in log lines and refusals.
  display_name = "Quorvale I",

  -- Its setting that names the folder of the installed prequel game, its default sentinel, and
  -- where the prequel's executable sits inside that folder.
  folder_setting = { section = "Paths", key = "prequel_folder" },
  folder_sentinel = "root",
  executable = "bin/QuorvalePrequel.exe",
  -- Its hook tally: a small SJSON object in its data directory, one key per SJSON hook that has
  -- run this launch, and the number of SJSON hooks of the pinned release.
  hook_tally = { file = "hook_tally.sjson", expected = 25 },
  -- Its first-time-setup flag: true in its configuration file while its install is unfinished.
  first_setup_flag = { section = "Install", key = "first_time_setup" },
  -- The staged prequel import: a directory of the mods root holding the prequel's folder layout.
  staged_dir = "quorvale1",
  -- The launcher's store of the prequel's bulk files, a sibling of the mods root, and its ledger
  -- of the files it moved into the mods tree (one "store path<TAB>placed path" per line).
  store_dir = "quorvale1",
  ledger_file = ".placed-in-mods",
  -- The name prefix of its voice banks; removed before a bank is matched to the nearest host
  -- speaker, whose actor entry lends the bank its GUID.
  vo_bank_prefix = "QV1_",
  -- Its field of the run state that is set while a run uses its content.
  modded_run_flag = "QV1_ModdedRun",
  -- Its install-result screens, in the order the install-panel watcher looks them up: success;
  -- failure; prequel game not found; prequel-game mods installed; incompatible mods installed;
  -- missing files; prequel game not updated; uninstall failure; SJSON load error.
  install_screens = {
    "QV1_InstallSuccess",
    "QV1_InstallFailed",
    "QV1_InstallFailedNoPrequel",
    "QV1_InstallFailedPrequelMods",
    "QV1_InstallFailedIncompatibleMods",
    "QV1_InstallFailedMissingFiles",
    "QV1_InstallFailedPrequelOutdated",
    "QV1_UninstallFailed",
    "QV1_SjsonLoadError",
  },
  -- What the device test harness reads of it. Its run-start gate in the hub: the key in the
  -- obstacle table is namespace .. "." .. name, or the same flattened without the dot.
  gate = { namespace = "Orrin", name = "RunStartGate" },
  -- Fields of its mod table: set once when it loads, from its installation check; the hidden
  -- configuration table (holding the same flag and the recorded reason of a failed install).
  install_valid_field = "InstallValid",
  hidden_config_field = "HiddenConfig",
  fail_reason_field = "InstallFailReason",
  -- Its install-result panel opener on its mod table: (args) with args[install_valid_field]
  -- choosing the success variant; blocks until the panel is closed.
  install_opener = "OpenInstallScreen",
}
