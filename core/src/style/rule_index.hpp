#pragma once
// Rules bucketed by the rightmost compound of each of their selectors, so an
// element is tested only against selectors that can match it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cascade.hpp"

namespace vellum::style::cascade {

// A 512-bit set of hashed tag, id and class names: the names of an
// element's ancestors, or the names a selector needs among them.
using Bloom = std::array<std::uint64_t, 8>;

enum class NameKind : std::uint8_t { Tag, Id, Class };
void bloom_add(Bloom& bloom, NameKind kind, std::string_view name);
inline bool bloom_covers(const Bloom& have, const Bloom& need) {
    for (std::size_t i = 0; i < need.size(); ++i) {
        if ((have[i] & need[i]) != need[i]) return false;
    }
    return true;
}

struct SelRef {
    std::uint32_t rule = 0;      // index into Cascade::rules
    std::uint32_t selector = 0;  // index into the rule's selectors
    std::uint64_t slot = 0;      // memo slot of the selector
    // Names every match needs among the element's ancestors: those of each
    // compound followed by a descendant or child combinator.
    Bloom ancestors{};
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
