// One specialised block loop per stream shape, picked at run time. A mode's
// loop is a template over a few yes/no properties of the stream (stereo,
// raw bits, joint stereo, zero runs), so that none of them is tested inside
// the loop; loop_for turns the properties, read once per call, into an
// index into a table of the template's instantiations for every
// combination.
//
// A loop is handed over as a class template `Loop<bool...>` whose static
// member `run` is the loop function, all of one signature, e.g.
//   template <bool Stereo, bool Raw> struct PackFast {
//     static constexpr auto run = &pack_fast_loop<Stereo, Raw>;
//   };
//   loop_for<PackFast>(stereo, raw)(ctx, values, raw_bits, frames);
// The properties are given in the order of the template's parameters.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

namespace loop_table_detail {

template <template <bool...> class Loop, size_t Index, size_t... Bit>
constexpr auto entry(std::index_sequence<Bit...>) {
  return Loop<bool((Index >> Bit) & 1)...>::run;
}

template <template <bool...> class Loop, size_t Properties, size_t... Index>
constexpr auto table(std::index_sequence<Index...>) {
  return std::array{entry<Loop, Index>(std::make_index_sequence<Properties>{})...};
}

}  // namespace loop_table_detail

// Entry i holds the loop whose k-th property is bit k of i.
template <template <bool...> class Loop, size_t Properties>
inline constexpr auto loop_table =
    loop_table_detail::table<Loop, Properties>(std::make_index_sequence<size_t(1) << Properties>{});

template <template <bool...> class Loop, class... Property>
inline auto loop_for(Property... properties) {
  size_t index = 0, bit = 0;
  ((index |= size_t(bool(properties)) << bit++), ...);
  return loop_table<Loop, sizeof...(Property)>[index];
}
