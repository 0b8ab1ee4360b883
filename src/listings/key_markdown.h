// velmora-check --keys --markdown: the reference of every scenario key
// (docs/scenario.md), grouped as a scenario file is, made from the schema the
// loader reads: each key's kind, default, unit, valid range and description,
// which says what it means and which model or decision reads it.
#pragma once

#include <string>

namespace velmora {

// The Markdown page, ending with a line feed.
std::string keys_markdown();

}  // namespace velmora
