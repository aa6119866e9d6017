// What the preview reads from the live launch once a frame: the companion's status record and
// the second display's picture, as JSON.
#pragma once

#include <nlohmann/json.hpp>

struct lua_State;

namespace q2host {
struct Picture;
}

namespace q2cli {

// The companion's `status` record (its scalar fields), or null when there is no companion or
// the call fails.
nlohmann::json companion_status(lua_State* L);

// The picture as the second display's own data files have it (frame included).
nlohmann::json picture_document(const q2host::Picture& picture);

}  // namespace q2cli
