// velmora-check --schema: a JSON Schema (draft 2020-12) of a scenario file,
// made from the scenario schema the loader reads, for editors to complete,
// explain and check keys: each key's type, default, range, accepted texts
// and description (with its unit). Where the run is lenient the schema is
// strict: an unknown key or a value of the wrong type, which the run ignores
// or replaces by the default, is an error, as velmora-check warns about it.
#pragma once

#include <string>

namespace velmora {

// The schema as indented JSON text, ending with a line feed.
std::string json_schema_text();

}  // namespace velmora
