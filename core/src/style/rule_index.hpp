#pragma once
// Rules bucketed by the rightmost compound of each of their selectors, so an
// element is tested only against selectors that can match it.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cascade.hpp"

namespace vellum::style::cascade {

struct SelRef {
    std::uint32_t rule = 0;      // index into Cascade::rules
    std::uint32_t selector = 0;  // index into the rule's selectors
    std::uint64_t slot = 0;      // memo slot of the selector
};

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

using Buckets = std::unordered_map<std::string, std::vector<SelRef>, StringHash, std::equal_to<>>;

struct RuleIndex {
    std::size_t rule_count = 0;
    Buckets by_id;     // rightmost compound has an id
    Buckets by_class;  // ... else a class (its first)
    Buckets by_tag;    // ... else a tag
    std::vector<SelRef> universal;  // everything else
};

RuleIndex build_index(const std::vector<LeveledRule>& rules);

}  // namespace vellum::style::cascade
