-- Facts about the prequel-content plugin that the plugin API, the loader and the harness are
-- configured with. Deployment configuration: a different pinned release changes values here.
return {
  guid = "Orrin-Yorvath",

  -- Its setting that names the folder of the installed prequel game, its default sentinel, and
  -- where the prequel's executable sits inside that folder.
  folder_setting = { section = "Paths", key = "prequel_folder" },
  folder_sentinel = "root",
  executable = "bin/QuorvalePrequel.exe",
}
