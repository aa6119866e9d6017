// The stand-in's ownership check: every screen object knows whether the companion created it and
// in which generation, and a call from the companion's code that acts on anything else is a
// breach the launch reports. The device's engine has no such check; the stand-in exists to prove
// the companion never needs one.
#include <string>
#include <vector>

#include "q2host/engine.hpp"
#include "q2host/log_line.hpp"
#include "q2host/screen_engine.hpp"

namespace q2host {
namespace {

std::string number_text(double n) {
  std::string text = std::to_string(n);
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

void ownership_violation(Engine& engine, const std::string& what) {
  if (engine.screen != nullptr) engine.screen->ownership_violations.push_back(what);
  engine.log(log_line(lines::kHostOwnership, {what}));
}

void companion_generation_seen(Engine& engine, double generation, bool blanks) {
  if (engine.screen == nullptr) return;
  ScreenEngine& screen = *engine.screen;
  if (generation > screen.companion_generation && !blanks) {
    for (const int id : engine.objects.all_ids()) {
      GameObject* object = engine.objects.edit(id);
      if (object->companion_generation) object->companion_generation = generation;
    }
  }
  if (generation > screen.companion_generation) screen.companion_generation = generation;
  if (blanks && generation > screen.cleared_generation) screen.cleared_generation = generation;
}

void check_ownership(lua_State* L, Engine& engine, const char* fn, const std::vector<int>& ids,
                     bool names_any) {
  if (engine.screen == nullptr || !called_by_companion(L)) return;
  const double current = engine.screen->companion_generation;
  if (!names_any) {
    ownership_violation(engine, std::string(fn) + " from the companion names no object");
    return;
  }
  for (const int id : ids) {
    const GameObject* object = engine.objects.find(id);
    if (object == nullptr) continue;  // acts on nothing
    if (!object->companion_generation) {
      ownership_violation(engine, std::string(fn) + " from the companion acts on object " +
                                      std::to_string(id) + " of the host (" + object->name + ")");
    } else if (*object->companion_generation < current) {
      ownership_violation(engine, std::string(fn) + " from the companion acts on object " +
                                      std::to_string(id) + " of departed generation " +
                                      number_text(*object->companion_generation) + " (current " +
                                      number_text(current) + ")");
    }
  }
}

}  // namespace q2host
