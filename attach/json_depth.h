// Boost.PropertyTree's JSON reader recurses once per level of nesting: text from a file or a
// reply that nests deeper than ours ever do is refused before it is read.
#pragma once

#include <cstddef>
#include <string_view>

namespace qm384::attach {

// Deeper than anything the service writes, far shallower than what would exhaust a stack.
inline constexpr std::size_t deepest_json = 32;

// Whether no array or object in text lies more than `deepest` levels deep (strings skipped).
bool json_depth_within(std::string_view text, std::size_t deepest = deepest_json);

} // namespace qm384::attach
