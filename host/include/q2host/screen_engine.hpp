// The engine's screen side beyond the object store: draw groups, the state that the host's
// effect functions change (so a test can see whether one acted), the companion's call trace and
// the stand-in faults that bend engine answers.
#pragma once

#include <lua.hpp>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "q2host/json_text.hpp"

namespace q2host {

struct Engine;
class SecondDisplay;

// One engine primitive or spawner call made from the companion's code.
struct CompanionCall {
  std::string fn;    // the host name
  std::string role;  // its role in the host profile
  std::vector<int> ids;
  JsonValue result;
};

// The result a trace records for a call that raised `message` instead of answering.
JsonValue raised_result(std::string_view message);

class CompanionTrace {
 public:
  virtual ~CompanionTrace() = default;
  virtual void engine_call(const CompanionCall& call) = 0;
};

struct ScreenEngine {
  // Draw groups, back to front, as the group creator and orderer left them.
  std::vector<std::string> draw_groups;

  // State the host's effect functions change; each that acts also appends its name here.
  std::vector<std::string> effects;
  std::set<std::string> timer_blocks;
  std::set<std::string> force_immune_by;
  int gamepad_target = 0;
  int mouse_tether = 0;
  int use_target = 0;
  bool use_button_shown = false;
  std::string top_menu_tooltip;
  bool tooltip_mixing = false;
  std::vector<std::string> killed_thread_tags;
  std::map<std::string, double> thread_wait_changes;

  std::string language = "en";

  // Stand-in faults on engine answers to the companion.
  std::optional<std::string> spawn_id_fault;  // the next companion spawn answers this literal
  int destroy_raise = 0;                      // the next N companion destroys raise

  // Ownership: the companion's latest generation as its bridge calls announce it, the latest
  // one it blanked the display for, and every breach found (each also logged).
  double companion_generation = 0;
  double cleared_generation = -1;
  std::vector<std::string> ownership_violations;

  CompanionTrace* trace = nullptr;   // set while a second display records
  SecondDisplay* display = nullptr;  // the launch's second display, when it has one
};

// Logs "q2host: host effect: NAME" and remembers that the effect acted. Never raises; throws
// only bad_alloc.
void note_host_effect(Engine& engine, const std::string& name);

// Records an ownership violation: logs "q2host: ownership violation: WHAT" and keeps it for the
// launch report. Throws only bad_alloc.
void ownership_violation(Engine& engine, const std::string& what);

// The companion moved to `generation` (a group list, or a blanking when `blanks`). A group list
// keeps the companion's surviving objects (its shell) in the new generation; a blanking departs
// them. Throws nothing.
void companion_generation_seen(Engine& engine, double generation, bool blanks);

// Checks that a call from the companion's code acts only on objects the companion created in its
// current generation; `ids` are the objects the call acts on, `names_any` whether its record
// named anything (a record that names nothing acts on every object). Throws only bad_alloc.
void check_ownership(lua_State* L, Engine& engine, const char* fn, const std::vector<int>& ids,
                     bool names_any);

// True when a frame of the calling stack runs the companion's code (its own chunks, or host
// helpers it reloaded into a private environment). Never raises.
bool called_by_companion(lua_State* L);

// Registry field of the table that holds the script table bound to each object id.
const char* script_tables_key();

// The bindings of each concern, one table each, in registration order after the base table.
const luaL_Reg* screen_bindings();     // the 27 screen primitives
const luaL_Reg* companion_bindings();  // spawner, usability, draw groups, animations, groups
const luaL_Reg* effect_bindings();     // host effects the companion must never set off
const luaL_Reg* query_bindings();      // read-only queries a helper may call directly

}  // namespace q2host
