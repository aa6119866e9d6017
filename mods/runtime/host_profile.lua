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
  -- The device test harness (runtime/mapsweep). Every role it touches, by role; all host
  -- functions are looked up by these names when used and called in a protected call. Calling
  -- shapes are given so the stand-in host can offer exactly these.
  harness = {
    -- Host globals (functions unless said otherwise).
    globals = {
      frame = "OnHostFrame", -- frame function, wrapped in place: (dt) -> results passed on
      run_state = "CurrentRun", -- run state table; nil at the title screen
      thread_start = "StartThread", -- (fn, ...) runs fn(...) as a host script thread
      wait = "Wait", -- (seconds, tag, persistent) from a script thread only
      map_loader = "LoadMap", -- (map_name [, options]) kills non-persistent threads first
      group_query = "GetIdsInGroup", -- (group_name) -> list of object ids
      run_restarter = "RestartRun", -- ({ [run_region] = region }) ends the run, starts a new
      --   one, picks its first room, requests a save and loads the first map
      room_creator = "CreateRoom", -- (room_data, options) -> room record (picks its encounter)
      room_table = "RoomData", -- table: room name -> room data
      live_enemies = "ActiveEnemies", -- table: object id -> enemy record
      invulnerable_on = "AddPlayerInvulnerable", -- (reason_flag) the player takes no damage
      invulnerable_off = "RemovePlayerInvulnerable", -- (reason_flag) undoes that flag only
      kill = "KillEnemy", -- (enemy record) through the death path; the last one opens exits
      store_spawner = "PlaceShopWares", -- (room, options) places the room's shop wares
      loot_objects = "LootObjects", -- table: object id -> loot record
      teleport = "Teleport", -- ({ [teleport_id] = id, [teleport_dest] = id, [teleport_offset] = n })
      loot_creator = "CreateLoot", -- ({ [loot_name] = name, [loot_auto_load] = true,
      --   [loot_no_block] = true, [loot_spawn_at] = id or nil }) -> loot record
      upgrade_menu = "OpenUpgradeChoiceMenu", -- (loot, options) blocks until the menu closes
      video_preloader = "PreloadVideos", -- (list of video names) through the redirect table
      video_loader = "LoadVideo", -- (video name) presence only: its type is logged
      video_player = "PlayVideo", -- (video name) presence only: its type is logged
      map_state = "MapState", -- table: the loaded map's state
      obstacle_table = "ObstacleData", -- table: obstacle name -> obstacle data
      usability = "IsUsable", -- (object id) -> whether the object can be used now
      trait_table = "TraitData", -- table: trait id -> trait record
      world_upgrades = "WorldUpgradeData", -- table: world-upgrade id -> record
      display_name = "GetDisplayName", -- (text id) -> display text, or the id itself if unknown
      projectile = "FireProjectile", -- engine binding: ({ [proj_name], [proj_owner],
      --   [proj_scale], [proj_radius] }); no script definition in the host
      animation = "CreateAnimation", -- engine binding; control for the projectile wrap check
      map_setup = "SetupMapState", -- map-state initialiser; control for the projectile wrap check
      package_loader = "LoadPackages", -- ({ Name = package, LogMissing = true })
      card_table = "CardData", -- table: card key -> card record
      card_screen_opener = "OpenCardScreen", -- (altar obstacle record, options) blocks until closed
      dead_hook = "GrantFavourBonus", -- never defined by the host; the favour plugin wraps it
      control_hook = "CheckEncounterComplete", -- host function the favour plugin also wraps
    },

    -- Fields of host records.
    fields = {
      current_room = "CurrentRoom", -- run state -> current room record
      room_name = "Name", -- room record -> its name
      hero = "Hero", -- run state -> hero record
      object_id = "ObjectId", -- hero, enemy, loot, ware, exit and obstacle records -> object id
      name = "Name", -- enemy, loot and obstacle records -> name
      health = "Health", -- enemy record -> health
      encounter = "Encounter", -- room record -> encounter record (with [name])
      exits = "Exits", -- room record -> table of exit records
      exit_room = "Room", -- exit record -> the room record behind the door
      reward_type = "RewardType", -- room record -> reward type chosen for it
      shop_name = "StoreDataName", -- room record -> shop data name
      shop = "Store", -- room record -> shop record
      placed_wares = "PlacedWares", -- shop record -> list of ware records (with [object_id])
      active_obstacles = "ActiveObstacles", -- map state -> object id -> obstacle record
      used_function = "OnUsedFunctionName", -- obstacle record -> name of the function its use calls
      use_text = "UseText", -- obstacle record -> text id shown on its use prompt
      run_region = "StartingRegion", -- run restarter option: the region to start in
      reset_videos = "ResetVideos", -- map loader option: unload the loaded videos
      teleport_id = "Id", -- teleport argument: who moves
      teleport_dest = "DestinationId", -- teleport argument: onto what
      teleport_offset = "OffsetZ", -- teleport argument: vertical offset
      loot_name = "Name", -- loot creator argument: what to spawn
      loot_auto_load = "LoadPackages", -- loot creator argument: load the loot's packages
      loot_no_block = "NotRequiredPickup", -- loot creator argument: does not block the exit
      loot_spawn_at = "SpawnPoint", -- loot creator argument: object id to spawn at
      upgrade_options = "UpgradeOptions", -- loot record -> forced option list
      stack_only = "StackOnly", -- loot record -> offer only upgrades of owned boons
      option_item = "ItemName", -- upgrade option -> the trait key
      option_type = "Type", -- upgrade option -> kind of item
      option_rarity = "Rarity", -- upgrade option -> rarity
      rarity_levels = "RarityLevels", -- trait record -> rarity name -> level data
      icon = "Icon", -- trait record -> icon
      flipped = "Flipped", -- card record -> set when the card is turned
      resource_cost = "ResourceCost", -- card record -> resource key -> amount
      proj_name = "Name", -- projectile argument: projectile name
      proj_owner = "Id", -- projectile argument: firing object's id
      proj_scale = "ScaleMultiplier", -- projectile argument
      proj_radius = "DamageRadius", -- projectile argument
    },

    -- Host content names and values the harness uses.
    values = {
      probe_groups = { "MapArt", "SpawnPoints" }, -- every map has art; all but one spawn points
      first_region = "Thicket", -- the prequel's first region, handed to the run restarter
      boon_loots = { "ZephraUpgrade", "MordanUpgrade", "AuriUpgrade" }, -- three gods' boons
      duo_loot = "ZephraUpgrade", -- the god's boon loot the duo probe spawns
      videos = { "QV1_WardenIdle", "TitleLoop" }, -- prequel boss idle (redirected); base control
      boss_object_id = 50002, -- the prequel boss room's boss
      gate_deity = "Vael", -- word that names the gate's deity in the host's content
      projectile_name = "DuoSpark", -- projectile the default duo plugin's wrapper branches on
      option_type = "Trait", -- upgrade option kind for a boon
      common_rarity = "Common",
      shopkeeper = "Pedlar", -- the shopkeeper's name, as part of obstacle names
      altar_use_text = "UseCardAltar", -- use-text id of the card altar
      altar_fallback_id = 589766, -- the hub altar's object id in this content release
      card_screen = "CardAltar", -- label of the card screen
      altar = "CardAltarObject", -- label of the altar obstacle
      hub = "Atrium", -- the hub room, where the altar and the run-start gate stand
    },
  },
}
