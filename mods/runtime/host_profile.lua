-- The host's names for every role the runtime touches. This is deployment configuration: the
-- values below are the stand-in host's; a device build ships the real host's names here.
-- Roles are looked up by key; no role's concrete name appears anywhere else in mods/.
return {
  -- Script file names, as the host's script loader names them in import events.
  scripts = {
    main = "Main.lua", -- host main script: defines the frame function
    room = "RoomLogic.lua", -- host room script: defines the map-state initialiser half-way
  },

  -- Host globals by role.
  globals = {
    frame = "OnHostFrame", -- frame function, resolved once by the host and cached
    map_state_init = "SetupMapState", -- map-state initialiser
    debug_print = "DebugPrint", -- debug print; also reports dead script threads
    eligibility = "IsGameStateEligible", -- game-state eligibility test
    run_state = "CurrentRun", -- run state; its current room is run_state[room_field][name_field]
    any_load = "OnAnyLoad", -- any-load registrar
    audio_state_init = "SetupAudioState", -- audio-state initialiser, called on every map load
    thread_start = "StartThread", -- thread starter: (fn, ...) runs fn(...) as a host script thread
  },

  -- Package and voice-bank loading by role. Both loaders take one argument table that names what
  -- to load in a list field or a single-name field (the single-name field may hold a list too).
  packages = {
    load = "LoadPackages", -- package-load binding: (args) loads args[list] or args[single]
    room_resources = "LoadRoomResources", -- room-resource loader: (room) loads a room's packages
    voice_banks = "LoadVoiceBanks", -- voice-bank loader: (args) loads args[list] or args[single]
    list = "Names", -- list field of both argument tables
    single = "Name", -- single-name field of both argument tables
    missing_ok = "LogMissing", -- package-load flag: a missing package logs instead of asserting
  },

  -- Screens and the screen helpers by role.
  screens = {
    open = "OpenScreens", -- open-screen table: screen name -> screen record
    name = "Name", -- screen record: its name
    components = "Components", -- screen record: component key -> component record
    confirm_button = "ConfirmButton", -- component key of a screen's confirm button
    component_id = "Id", -- component record: its object id
    component_ids = "GetComponentIds", -- (components) -> list of every component's object id
    close_ids = "CloseScreenIds", -- (ids, fade_seconds) fades the ids out and destroys them; waits
    close_started = "OnScreenCloseStarted", -- (screen) clears keep-open, disables the cursor
    close_finished = "OnScreenCloseFinished", -- (screen) removes it from open, unfreezes player
    input_prefix = "ScreenInput", -- a screen's input loop waits on this prefix .. screen name
    notify = "NotifyWaiters", -- input-wait notifier: (event) resumes threads waiting on event
    cursor_teleport = "TeleportCursor", -- ({ [destination] = id, [force_check] = true })
    cursor_destination = "DestinationId",
    cursor_force_check = "ForceUseCheck", -- forced use-target check at the destination
    set_option = "SetConfigOption", -- configuration-option setter: ({ [option] = n, [value] = v })
    option = "Name",
    option_value = "Value",
    exclusive_interact = "ExclusiveInteract", -- option: only the open screen takes input
  },

  -- Fields of host records by role.
  fields = {
    current_room = "CurrentRoom",
    room_name = "Name",
    debug_text = "Text", -- text of the debug-print function's first argument
  },

  -- Host-data gaps that the prequel-content plugin expects filled (it targets a newer host
  -- version). Seeded empty before every post-import firing; an existing value is never touched.
  compat = {
    -- Global data tables the prequel-content plugin merges into.
    destination_tables = {
      "BlessingCatalog",
      "RelicCatalog",
      "WeaponCatalog",
      "WeaponUpgradeCatalog",
      "ProjectileCatalog",
      "EffectCatalog",
      "EnemyCatalog",
      "EncounterCatalog",
      "RoomCatalog",
      "BiomeCatalog",
      "ObstacleCatalog",
      "ConsumableCatalog",
      "StoreCatalog",
      "ResourceCatalog",
      "CosmeticCatalog",
      "QuestCatalog",
      "CodexCatalog",
      "DialogueCatalog",
      "VoiceCueCatalog",
      "MusicCatalog",
      "ScreenCatalog",
      "CompanionCatalog",
      "GiftCatalog",
    },
    -- Named requirements: the global table, the names it may lack, the record field that holds
    -- the alternatives, and the host feature they belong to (named in the log line).
    named_requirements = {
      global = "NamedGateRequirements",
      names = {
        "GateWardenMet",
        "GateEchoAltarLit",
        "GateVaultOpened",
        "GateAncientKeyFound",
        "GateFirstAscentDone",
      },
      alternatives = "Alternatives",
      feature = "shrine gates",
    },
    -- One voice-line set whose game-state requirements need a match-any list:
    -- global[set][requirements][alternatives][1 and 2][1][match_any].
    voice_line = {
      global = "VoiceLineSets",
      set = "WardenGreetingLines",
      requirements = "GameStateRequirements",
      alternatives = "Alternatives",
      match_any = "MatchAny",
    },
  },
}
