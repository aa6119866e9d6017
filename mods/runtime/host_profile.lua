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

  -- Everything the dual-screen companion touches, by role. Engine screen primitives take one
  -- argument record whose selectors (see `selectors`) name the objects they act on; an empty
  -- record means every object to several of them, which is why the companion guards them.
  -- SetAlpha, SetText, MoveObject and DestroyObject keep accepting the older positional form
  -- (id, ...) that the host's own scripts use; a table as first argument means the record form.
  companion = {
    -- Selector fields of every engine argument record.
    selectors = {
      id = "Id", -- one object id
      destination = "DestinationId", -- one destination object id
      ids = "Ids", -- list of object ids
      destinations = "DestinationIds", -- list of destination object ids
      names = "Names", -- name selector: list of object (template) names
      destination_name = "DestinationName", -- name selector: one destination name
      destination_names = "DestinationNames", -- name selector: list of destination names
    },

    -- Other fields of engine argument records and of the host's screen records.
    fields = {
      name = "Name", -- spawn/animation/group record: template, animation or group name
      group = "Group", -- spawn/animation record: draw group name
      group_name = "Name", -- group assigner record: the group to assign to
      draw_group = "DrawGroup", -- group assigner record: true = a draw group
      x = "X", -- spawn record: position x (logical pixels)
      y = "Y", -- spawn record: position y; 540 (screen centre) when absent
      scale = "Scale", -- spawn / scale record: scale factor; spawn default 1
      fraction = "Fraction", -- alpha record: 0..1
      alpha = "Alpha", -- spawn record: initial alpha
      alpha_target = "AlphaTarget", -- spawn record: alpha the object fades to
      animation = "Animation", -- spawn record: animation to play
      color = "Color", -- colour records: {r, g, b, a}, a list of four numbers 0..255
      text = "Text", -- text-box records: the text
      font = "Font", -- text-box records: font name
      font_size = "FontSize", -- text-box records: size in points
      justification = "Justification", -- text-box records: "Center" / "Left" / "Right"
      centre = "Center", -- the justification value that centres a text
      vertical_justification = "VerticalJustification", -- text-box records: "Center" / ...
      hide = "Hide", -- text-box records: true = an invisible text (glossary carrier)
      symbol_scale = "SymbolScale", -- text-box records: 0 = nothing visible
      block_tooltips = "BlockTooltips", -- text-box records: no glossary pop-ups
      auto_data = "AutoSetDataProperties", -- set-text record: false = plain text only
      offset_x = "OffsetX", -- move/teleport records: target x (absolute unless relative)
      offset_y = "OffsetY", -- move/teleport records: target y
      from_current = "FromCurrentLocation", -- move/teleport: offsets are relative
      additive = "Additive", -- move/teleport: add to the current motion
      angle = "Angle", -- move records (direction); angle record: degrees
      distance = "Distance", -- move records: distance along Angle
      components = "Components", -- screen record: component key -> component record
      screen_link = "Screen", -- component record: the screen record it belongs to
      script_table = "Table", -- attach-script record: the table bound to the object
      trait_data = "TraitData", -- component record: the trait a trait button shows
      resource_data = "ResourceData", -- component record: the resource a resource button shows
      category_index = "CategoryIndex", -- component record: index of a category button
      on_mouse_over = "OnMouseOverFunctionName", -- component record: hover callback name
      on_mouse_off = "OnMouseOffFunctionName", -- component record: hover-end callback name
      on_pressed = "OnPressedFunctionName", -- component record: press callback name
      highlight_scale = "HighlightAnimScale", -- component record: read by the hover callback
      category_title = "CategoryTitle", -- screen components key: the category title text
      active_category = "ActiveCategoryIndex", -- screen record: index of the shown category
      item_categories = "ItemCategories", -- screen template: list of category records
      pins = "Pins", -- screen record: list of detail-pin records
      pin_by_hover = "ByHover", -- pin record: true = made by hovering, not locked
      trait_components = "TraitComponents", -- screen record: pin key -> trait button
      pillarbox_left = "PillarboxLeftX", -- screen state: left pillarbox edge
      pillarbox_right = "PillarboxRightX", -- screen state: right pillarbox edge
      pillarbox_scale = "PillarboxScaleX", -- screen state: pillarbox scale
      map_loads = "MapLoads", -- session state: count of map loads in this script state
      hero = "Hero", -- run state: the hero record
      traits = "Traits", -- hero record: list of trait records
      current_room = "CurrentRoom", -- run state: the current-room record
      room_name = "Name", -- room record: its name
      log_missing = "LogMissing", -- package-loader record: a missing package logs, not asserts
      resources = "Resources", -- game state: resource name -> count
      flags = "Flags", -- game state: flag name -> value
      lifetime_resources = "LifetimeResourcesGained", -- game state
      world_upgrades = "WorldUpgrades", -- game state
    },

    -- Host functions the companion calls itself (taken from the pristine snapshot).
    integration = {
      spawn = "SpawnObject", -- ({Name, Group, X, Y, Scale, Animation, Alpha, AlphaTarget,
      -- DestinationId = spawn at that object}) -> new positive whole-number id
      destroy = "DestroyObject", -- ({Id} or {Ids = {...}}) destroys them
      make_unusable = "SetUnusable", -- ({Id} or {Ids}) the cursor and use logic skip them
      make_usable = "SetUsable", -- ({Id} or {Ids}) undoes SetUnusable
      thread_start = "StartThread", -- (fn, ...) runs fn(...) as a host script thread
      wait = "Wait", -- (seconds, tag[, persistent]) yields the current script thread
      wait_unscaled = "WaitUnscaled", -- (seconds, tag) like Wait, in unscaled time
      create_group = "CreateDrawGroup", -- ({Name, ...template fields}) creates a draw group
      order_group = "InsertDrawGroupInFront", -- ({Name, DestinationName}) draws Name in front
      screen_component = "CreateScreenComponent", -- (args) -> component record {Id, ...}
      screen_object = "CreateScreenObject", -- (args) -> id: a script helper over SpawnObject
      component_from_data = "CreateComponentFromData", -- (parentData, data, args) -> component
      create_animation = "CreateAnimation", -- ({Name, DestinationId, Group}) plays on an object
      assign_group = "AddToGroup", -- ({Id, Name = group, DrawGroup}) moves it into a group
      location = "GetLocation", -- ({Id}) -> {X, Y} or nil
      display_name = "GetDisplayName", -- ({Text = text id}) -> shown text, or the id if unknown
      utf8_length = "Utf8Length", -- (text) -> characters
      unscaled_time = "GetUnscaledTime", -- () -> world time in seconds, not slowed or paused
      load_packages = "LoadPackages", -- see packages.load; with LogMissing = true
    },

    -- Globals holding host values.
    globals = {
      run_state = "CurrentRun",
      hud_screen = "HUDScreen", -- the HUD screen record; replaced on every map load
      screen_templates = "ScreenData", -- screen name -> screen template
      screen_width = "ScreenWidth", -- host's real projection width (device: widened)
      screen_height = "ScreenHeight",
      screen_center_x = "ScreenCenterX",
      screen_center_y = "ScreenCenterY",
      native_width = "NativeScreenWidth",
      native_height = "NativeScreenHeight",
      native_center_x = "NativeScreenCenterX",
      native_center_y = "NativeScreenCenterY",
      native_offset_x = "NativeCenterOffsetX",
      native_offset_y = "NativeCenterOffsetY",
      screen_scale_x = "ScreenScaleX",
      screen_scale_y = "ScreenScaleY",
      open_screens = "OpenScreens", -- open screens by name (never copied)
      open_order = "OpenScreensOrder", -- their order
      screen_anchors = "ScreenAnchors", -- screen anchors
    },

    -- The eleven mutable state tables, deep-copied into every private environment, in order.
    state_tables = {
      "GameState", -- game state (resources, flags, upgrades); game_state below
      "MapState", -- map state; a new table on every map load
      "MapSessionState", -- per-map session state
      "SessionState", -- session state; holds the map-load counter (fields.map_loads)
      "ScreenState", -- screen state (pillarbox values)
      "CombatUI", -- combat UI state
      "ConfigOptionCache", -- configuration option cache; HUDOpacity read by the private HUD
      "RequiredKillEnemies", -- required-kill list
      "DeferredUIScripts", -- deferred UI scripts
      "AudioState", -- audio state
      "FrameState", -- frame state
    },
    game_state = "GameState",
    map_state = "MapState",
    session_state = "SessionState",
    screen_state = "ScreenState",
    option_cache = "ConfigOptionCache",
    hud_opacity = "HUDOpacity", -- option cache: HUD opacity 0..1

    -- The HUD screen's component keys.
    hud = {
      components = "Components", -- HUD screen: component key -> component record
      slotted = "SlottedTraitComponents", -- HUD screen: slotted-trait components
      active = "ActiveTraitComponents", -- HUD screen: active-trait components
      trait_count = "TraitCount", -- its Id is a positive whole number once the HUD is built
      arcana_count = "ArcanaCount",
      shrine_points = "ShrinePointCount",
      weapon_slot = "WeaponSlotIcon",
      familiar_slot = "FamiliarSlotIcon",
      marker_trial = "TrialRunMarker", -- status marker of a special run
      marker_oath = "OathRunMarker", -- status marker of a special run
      data = "Data", -- component: its component data
      weapon_slot_name = "Aspect", -- the trait slot of a weapon aspect
      familiar_slot_name = "Familiar", -- the trait slot of a familiar
    },

    -- Screen templates (keys of globals.screen_templates) and template object names.
    templates = {
      hud = "HUD", -- its GroupOrder lists draw-group records {Name, ...} back to front
      group_order = "GroupOrder",
      trait_screen = "TraitScreen",
      inventory = "InventoryScreen",
      tab_button = "TabButton", -- template of a tab's backing (212 x 110 art)
      icon_button = "TraitIconButton", -- the trait screen's icon button
      blank = "BlankObstacle", -- an object with no art of its own
      background_art = "ArcanaScreenBackground", -- animation: the arcana screen's backdrop
      boon_icon = "BoonIconFrame", -- animation: the boon icon art (proof view)
      tab_highlight = "TraitCategoryTabHighlight", -- animation: active-category tab highlight
      equipped_highlight = "EquippedCardHighlight", -- animation: equipped-card highlight
      font = "SmallCapsUIFont", -- the small-caps UI font
      hub_package = "HubArt", -- the package that holds the background art
    },

    -- Text ids of the tab labels.
    text_ids = {
      traits = "TraitCategory_Traits",
      arcana = "TraitCategory_Arcana",
      inventory = "InventoryScreen_Title",
      gifts = "InventoryCategory_Gifts",
    },

    -- The 53 host functions a helper may call but that must not act, by category.
    blocked = {
      screen_notifications = { -- screen open/close notifications, blocking screen input
        "OnScreenOpened", -- (screen) marks it open, freezes the player
        "OnScreenCloseStarted", -- (screen)
        "OnScreenCloseFinished", -- (screen)
        "HandleScreenInput", -- (screen) blocks until the screen's input event
      },
      cursor = {
        "SetGamepadNavigation", -- ({Id}) points gamepad navigation at an object
        "FreeGamepadNavigation", -- () releases it
        "SetCursorEnabled", -- (bool) shows/hides the gamepad cursor
        "TeleportCursor", -- ({DestinationId, ForceUseCheck})
        "TetherMouse", -- ({Id}) ties the mouse to an object
        "UntetherMouse", -- ()
      },
      blocks = {
        "AddInputBlock", -- (name)
        "RemoveInputBlock", -- (name)
        "AddTimerBlock", -- (name) pauses run timers
        "RemoveTimerBlock", -- (name)
      },
      player = {
        "FreezePlayer", -- (reason)
        "UnfreezePlayer", -- (reason)
        "AddPlayerInvulnerable", -- (reason)
        "RemovePlayerInvulnerable", -- (reason)
        "AddPlayerForceImmune", -- (reason)
        "RemovePlayerForceImmune", -- (reason)
      },
      hud_visibility = {
        "ShowCombatUI", -- (reason)
        "HideCombatUI", -- (reason)
        "ShowTraitUI", -- (args) privately replaced
        "HideTraitUI", -- (args) privately replaced
        "ShowHUDTrait", -- (trait, args) privately replaced
        "HideHUDTrait", -- (trait, args)
        "ShowObjectives", -- ()
        "HideObjectives", -- ()
        "ShowResourceUIs", -- (args)
        "HideResourceUIs", -- (args)
        "ShowHealthUI", -- ()
        "ShowManaMeter", -- ()
      },
      settings = {
        "SetConfigOption", -- ({Name, Value})
        "SetTooltipMixing", -- (bool) advanced tooltip mixing
      },
      use = {
        "SetUseTarget", -- ({Id}) the object the use button acts on
        "ShowUseButton", -- ({Id})
        "HideUseButton", -- ({Id})
        "SetTopMenuTooltip", -- ({Id, Text})
      },
      objectives = {
        "CompleteObjective", -- (name)
        "CompleteObjectives", -- (names)
      },
      lines = {
        "PlayVoiceLines", -- (lines, args)
        "PlayTextLines", -- (source, lines, args)
      },
      threads = {
        "KillTaggedThreads", -- (tag)
        "StartDelayedHide", -- (ids, seconds) a thread that hides them later
        "SetThreadWait", -- (tag, seconds) changes a waiting thread's time
      },
      trait_screen = {
        "OpenTraitInfoScreen", -- (screen, button)
        "PulseContextAction", -- (screen, button)
        "ShowLastResourceGained", -- (name, amount)
      },
      gifting = {
        "SelectGift", -- (screen, button)
        "GiveSelectedGift", -- (screen)
        "GiveGift", -- (target, name)
        "GiveGiftDirectly", -- (target, name)
        "SpendResources", -- ({[name] = amount}, reason)
      },
    },

    -- The 14 host functions a helper may call directly, because they only read.
    allowed = {
      options = {
        "GetConfigOptionValue", -- ({Name}) -> value
        "GetLanguage", -- () -> language code
      },
      text = {
        "GetDisplayName", -- ({Text}) -> shown text, or the id if unknown
        "Utf8Length", -- (text) -> characters
      },
      objects = {
        "IsUsable", -- ({Id}) -> bool
        "GetLocation", -- ({Id}) -> {X, Y} or nil
        "IsAlive", -- ({Id}) -> bool
        "GetScrollOffsetFraction", -- ({Id}) -> 0..1
      },
      animation = {
        "GetAnimationFrame", -- ({Id}) -> frame number
        "GetAnimationTimeRemaining", -- ({Id}) -> seconds
      },
      data = {
        "GetBaseDataValue", -- ({Type, Name, Property}) -> static value (tooltip extraction)
      },
      time = {
        "GetTime", -- () -> world time in seconds
      },
      debug = {
        "DebugAssert", -- ({Condition, Text}) logs when Condition is false
        "DebugPrint", -- ({Text}) logs Text
      },
    },

    -- The 27 guarded engine screen primitives, keyed by what they do. Each takes one argument
    -- record with the selectors above and acts on every selected object (on all of them when
    -- the record selects nothing); the result is true when something was selected.
    primitives = {
      alpha = "SetAlpha", -- (Fraction, Duration)
      colour_rgb = "SetColorRGB", -- (Color = {r, g, b, a}, Duration)
      colour = "SetColor", -- (Color = {r, g, b, a} or a colour name, Duration)
      colour_hsb = "SetColorHSB", -- (HSB = {H, S, B}, Duration)
      animation = "SetAnimation", -- (Name = animation; on DestinationId or Id)
      animation_frame_target = "SetAnimationFrameTarget", -- (Fraction, Duration)
      stop_animation = "StopAnimation", -- (Name)
      animation_speed = "SetAnimationSpeed", -- (Fraction)
      flash = "Flash", -- (Speed, MinFraction, MaxFraction, Color, Duration)
      stop_flashing = "StopFlashing", -- ()
      scale = "SetScale", -- (Fraction = scale, Duration)
      scale_x = "SetScaleX", -- (Fraction, Duration)
      scale_y = "SetScaleY", -- (Fraction, Duration)
      angle = "SetAngle", -- (Angle, Duration)
      flip_x = "FlipHorizontal", -- (Flip = bool)
      text_create = "CreateTextBox", -- (Text, Font, FontSize, Color, Justification,
      -- VerticalJustification, OffsetX, OffsetY, Hide, SymbolScale, BlockTooltips)
      text_modify = "ModifyTextBox", -- (Text, FontSize, Color, ...) changes an existing box
      text_destroy = "DestroyTextBox", -- () removes the text box
      set_text = "SetText", -- (Text, AutoSetDataProperties) replaces the shown text
      attach = "Attach", -- (Id = child, DestinationId = parent, OffsetX, OffsetY)
      attach_script = "AttachScriptTable", -- (Id, Table) binds a script table to an object
      move = "MoveObject", -- (OffsetX, OffsetY | DestinationId | Angle + Distance,
      -- FromCurrentLocation, Additive, Speed, Duration) moves over time
      teleport = "Teleport", -- (OffsetX, OffsetY | DestinationId, FromCurrentLocation); the
      -- companion places its background layers with the absolute form (Id, OffsetX, OffsetY and
      -- no DestinationId), so the snapshot's function must take it
      destroy = "DestroyObject", -- () destroys them
      interact_property = "SetInteractProperty", -- (Property, Value)
      thing_property = "SetThingProperty", -- (Property, Value)
      obstacle_property = "SetObstacleProperty", -- (Property, Value)
    },

    -- The host's UI helpers that the views run in private environments, and the screen
    -- management functions an environment replaces.
    helpers = {
      screen_open = "IsScreenOpen", -- (name) -> bool; replaced: always false
      screen_close = "CloseScreen", -- (screen, fade); replaced: does nothing
      sound = "PlaySound", -- ({Name, Id}); replaced: does nothing
      callback = "CallFunctionName", -- (name, ...) calls the global of that name
      eligibility = "IsGameStateEligible", -- (source, requirements) -> bool
      trait_open = "OpenTraitScreen", -- (args) -> screen record
      trait_close = "CloseTraitScreen", -- (screen); replaced: requests "traits"
      trait_info_button = "TraitScreenHasInfoButton", -- (screen) -> bool; replaced: false
      trait_highlight = "SetHighlightedTraitFrame", -- (screen, button); replaced: nothing
      trait_category = "TraitScreenShowCategory", -- (screen, index, args)
      trait_details = "SetTraitDetails", -- (args) fills a details/title box for a trait
      trait_pin = "PinTraitDetails", -- (screen, button, args) pins a detail card
      pin_key = "GetTraitPinKey", -- (button or pin) -> key
      trait_text_data = "SetTraitTextData", -- (trait, args) derives a trait's shown values
      hud_add_trait = "AddTraitToHUD", -- (trait, args) creates its HUD icons
      hud_member = "TraitShowsInHUD", -- (trait) -> bool
      hud_trait_text = "UpdateHUDTraitText", -- (trait) refreshes its HUD text
      spell_hud = "BuildSpellHUD", -- (args); replaced: does nothing
      inventory_open = "OpenInventoryScreen", -- (args) -> screen record
      inventory_close = "CloseInventoryScreen", -- (screen); replaced: requests "inventory"
      inventory_open_presentation = "InventoryOpenPresentation", -- (screen); replaced
      inventory_close_presentation = "InventoryClosePresentation", -- (screen); replaced
      inventory_category = "InventoryShowCategory", -- (screen, index, args)
      inventory_visible = "IsInventoryResourceVisible", -- (screen, name) -> bool
      resource_hover = "OnInventoryResourceHover", -- (button)
    },

    -- What the views, the tick and the value refresh read and call beyond the names above. The
    -- openers run inside a private environment and may wait (they spawn through the spawner);
    -- every other function here returns at once.
    views = {
      -- Trait screen: helpers.trait_open(args) -> the screen record (may wait). Its argument
      -- record carries these flags and the default category index.
      trait_args = {
        skip_input = "DontHandleInput", -- true: no input handlers (the opener does not block)
        hide_info = "HideInfoButton", -- true: no info button
        default_index = "DefaultCategoryIndex", -- index into the template's ItemCategories
        no_auto_pin = "DisableAutoPin", -- true: the opener pins nothing by itself
        hide_close = "HideCloseButton", -- true: no close button
        tooltips_off = "DisableTooltips", -- true: no glossary tooltips
      },
      -- Inventory screen: helpers.inventory_open(args) -> the screen record (may wait).
      inventory_args = {
        default_index = "DefaultCategoryIndex", -- index into the template's ItemCategories
        lock_category = "LockCategory", -- true: the category buttons do not switch
        gift_target = "Target", -- the record gifts would go to (the gifts preview target)
      },
      -- Category records (entries of fields.item_categories of both screen templates).
      category = {
        name = "Name", -- the category's name (saved views keep this)
        display = "DisplayFunctionName", -- trait screen: name of the function that shows it
        open_function = "OpenFunctionName", -- inventory: set = opens a sub-screen instead
        requirements = "GameStateRequirements", -- trait screen: helpers.eligibility input
        resources = "Resources", -- inventory: list of resource names the category shows
      },
      -- Category names by role.
      categories = {
        traits = "Traits", -- trait screen: the hero's traits (shows HUD items)
        overflow = "TraitsOverflow", -- trait screen: traits beyond the first page (HUD items)
        arcana = "Arcana", -- trait screen: arcana cards, shown by the arcana display
        shrine = "Shrine", -- trait screen: shrine upgrades, shown by the shrine display
        gifts = "Gifts", -- inventory: the gift resources
      },
      -- Display functions named by category.display: (screen, category index, args), may wait.
      displays = {
        traits = "TraitScreenShowTraits",
        overflow = "TraitScreenShowOverflowTraits",
        arcana = "TraitScreenShowArcana", -- the arcana display: reads game_state.arcana
        shrine = "TraitScreenShowShrine", -- the shrine display: reads game_state.shrine
      },
      -- Game-state fields the trait views show.
      game_state = {
        arcana = "ArcanaState", -- card name -> {Equipped, Level, ...}
        shrine = "ShrineUpgrades", -- upgrade name -> rank
      },
      -- The gifts preview target handed to the inventory opener: a plain record with no
      -- text-line sets, so the host's gift layout shows counts and nothing else.
      gift_preview = {
        name = "Q2DSGiftPreview", -- its Name
        unlimited = "UnlimitedGifts", -- resource name -> true: no limit shown for it
      },
      gifts_label = "Gifts", -- tab label and title when the gift text id has no display name
      -- Screen-record fields.
      screen = {
        no_resource_alpha = "NoResourceAlpha", -- inventory: alpha of a button with count 0
      },
      -- The twelve stock controls a companion view suppresses, keys of the screen's Components:
      -- each is a component record {Id, OnPressedFunctionName, ...}.
      stock_controls = {
        "CloseButton", -- close button
        "InfoButton", -- info button
        "PinButton", -- pin button
        "SelectButton", -- select button
        "ScrollUp", -- scroll arrow up
        "ScrollDown", -- scroll arrow down
        "ActionBarBacking", -- backing of the action bar
        "InfoBoxName", -- info box: name text
        "InfoBoxDescription", -- info box: description text
        "InfoBoxDetails", -- info box: details text
        "InfoBoxFlavor", -- info box: flavour text
        "BackgroundTint", -- the screen's background tint
      },
      menu_header = "MenuHeader", -- draw group (prefixed) that carries the category title
      chrome = "Chrome", -- draw group (prefixed) of the tabs
      events = "Events", -- draw group (prefixed) of whatever is created with none named
      ordered = "Ordered", -- record field: a derived ordering, skipped by the signature
      id_suffix = "Id", -- record fields named so hold object ids (anchors: not copied, not signed)
      -- Trait-record fields. The signature reads `shown`, the refresh `live`; the HUD keeps
      -- the ids of a trait's six icon objects on the trait (`anchors`, the anchor first).
      trait = {
        name = "Name",
        slot = "Slot", -- equipment slot, e.g. hud.weapon_slot_name
        rarity = "Rarity",
        rank = "Rank",
        level = "Level",
        icon = "Icon",
        hidden = "Hidden", -- true: not shown on the trait screen
        arcana = "IsArcana", -- true: an arcana trait
        show_hud = "ShowInHUD", -- true: the HUD shows it
        uses = "Uses", -- use counter
        remaining = "RemainingUses", -- use counter: uses left
        anchors = {
          "AnchorId", -- the HUD icon's anchor
          "IconOverlayId",
          "ActiveOverlayId",
          "InfoCardId",
          "InfoChargeId",
          "InfoUsesId",
        },
        -- The ten live fields: change during a run without changing what is shown where.
        live = {
          "Uses",
          "RemainingUses",
          "TotalManaRegained",
          "HealReserve",
          "ChangeValue",
          "StackNum",
          "CustomTitle",
          "CustomName",
          "CustomTrayText",
          "ExtractedData",
        },
      },
      -- helpers.trait_text_data(trait, {OldValuesOnly = true}): re-derives shown values from
      -- the trait's current fields without recomputing its base data; returns nothing.
      old_values_only = "OldValuesOnly",
      -- helpers.trait_details(args): args[details_box] or args[title_box] is the box it fills.
      details_box = "DetailsId",
      title_box = "TitleId",
      details_button = "Button", -- details args: the trait button whose trait is shown
      -- helpers.pin_key(pin or button) -> text key; helpers.trait_pin(screen, button, args)
      -- pins the button's details card (may spawn, does not wait).
      -- helpers.hud_add_trait(trait, args) spawns the trait's HUD icons and stores their ids
      -- under trait.anchors; helpers.hud_member(trait) -> bool; helpers.hud_trait_text(trait)
      -- refreshes its HUD use text; none of them waits.
      -- helpers.eligibility(run state, requirements) -> bool, pure.
      -- helpers.inventory_visible(screen, resource name) -> bool, pure.
      -- Tabs: integration.screen_component({Name = templates.tab_button, Group = chrome, X, Y,
      -- Scale, Alpha, AlphaTarget}) -> component {Id}; labels via integration.display_name.
    },

    -- Touch input and view adaptations: the names that the companion's input pass and its view
    -- adaptations read beyond those above (one block, kept together).
    adapt = {
      -- Trait-screen template fields (globals.screen_templates[templates.trait_screen]) and of
      -- its category records.
      advanced_tooltips = "AdvancedTooltips", -- true: the info box shows advanced tooltips
      trait_start_x = "TraitStartX", -- x of the first trait icon
      trait_spacing_x = "TraitSpacingX", -- horizontal distance between trait icons
      extended_spacing_x = "ExtendedTraitSpacingX", -- the same, past the first row
      shrine_start_x = "ShrineStartX", -- x of the first shrine icon
      -- Screen templates and the HUD screen: component key -> component data record.
      component_data = "ComponentData",
      background = "Background", -- trait-screen component data: the backing art
      bottom_offset = "BottomOffset", -- component data: y counted up from the bottom (1080)
      -- Trait screen record (else its template): where the detail pins stack.
      pin_offset_y = "PinOffsetY", -- y of the first pin
      pin_space = "TotalPinSpace", -- height reserved for all pins
      pin_height = "PinHeight", -- height of one pin
      -- HUD functions an environment replaces privately (they are blocked above).
      show_hud_trait = "ShowHUDTrait", -- (trait, {Fraction}) fades in the trait's HUD icons
      show_trait_ui = "ShowTraitUI", -- (args) every HUD trait
      hide_trait_ui = "HideTraitUI", -- (args) every HUD trait
      -- Inventory "new" badges: a resource button's badge component ({Id}); the screen's
      -- components hold it under badge_key .. the resource's Name (or .. the category's name).
      new_badge = "NewIcon",
      badge_key = "NewIcon",
    },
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
