#include "registry.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

#include "builtin.hpp"
#include "../unicode.hpp"

namespace vellum::text::registry {

namespace {

struct Generic {
    std::string_view name;
    std::array<std::string_view, 2> families;
};

constexpr std::array<Generic, 3> GENERICS = {{
    {"sans-serif", {"Inter", "Roboto"}},
    {"serif", {"Liberation Serif", "PT Serif"}},
    {"monospace", {"Fira Code", "IBM Plex Mono"}},
}};

std::string_view trim(std::string_view s) {
    std::size_t start = s.size(), end = 0;
    for (std::size_t at = 0; at < s.size();) {
        const unicode::CodePoint cp = unicode::decode_utf8(s, at);
        if (!unicode::is_white_space(cp.value)) {
            start = std::min(start, at);
            end = at + cp.length;
        }
        at += cp.length;
    }
    return start < end ? s.substr(start, end - start) : std::string_view();
}

bool ascii_iequal(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

const Generic* generic(std::string_view name) {
    std::string_view trimmed = trim(name);
    for (const Generic& g : GENERICS)
        if (ascii_iequal(trimmed, g.name)) return &g;
    return nullptr;
}

std::uint32_t score(const font::FontFace& face, std::uint16_t weight, bool italic) {
    std::uint32_t difference = face.weight > weight ? face.weight - weight : weight - face.weight;
    return difference + (face.italic != italic ? 1000u : 0u);
}

// Calls `visit` on every face, caller faces first; stops when it returns true.
template <typename Visit>
const font::FontFace* find_face(const FontRegistry& registry, Visit&& visit) {
    for (const auto& face : registry.user)
        if (visit(face)) return &face;
    for (const auto& face : registry.builtin)
        if (visit(face)) return &face;
    return nullptr;
}

// The best-scoring face whose family matches `name` and that passes `accept`;
// earlier faces win ties.
template <typename Accept>
const font::FontFace* best_match(const FontRegistry& registry, std::string_view name,
                                 std::uint16_t weight, bool italic, Accept&& accept) {
    const font::FontFace* best = nullptr;
    std::uint32_t best_score = 0;
    find_face(registry, [&](const font::FontFace& face) {
        if (!family_matches(name, face.family) || !accept(face)) return false;
        std::uint32_t s = score(face, weight, italic);
        if (!best || s < best_score) {
            best = &face;
            best_score = s;
        }
        return false;
    });
    return best;
}

// The best-scoring face of `faces` that passes `accept`; earlier faces win
// ties.
template <typename Accept>
const font::FontFace* best_of(std::span<const font::FontFace> faces, std::uint16_t weight,
                              bool italic, Accept&& accept) {
    const font::FontFace* best = nullptr;
    std::uint32_t best_score = 0;
    for (const font::FontFace& face : faces) {
        // Scored first: testing a face (its cmap, for a character) touches
        // its data, so only a face that would win is tested.
        const std::uint32_t s = score(face, weight, italic);
        if (best && s >= best_score) continue;
        if (!accept(face)) continue;
        best = &face;
        best_score = s;
    }
    return best;
}

// Step 1 of select / resolve_glyph: the first requested name (generic names
// expanded in place) with an accepted face decides.
template <typename Accept>
const font::FontFace* by_family(const FontRegistry& registry,
                                std::span<const std::string> families, std::uint16_t weight,
                                bool italic, Accept&& accept) {
    for (const std::string& family : families) {
        if (auto* face = best_match(registry, family, weight, italic, accept)) return face;
        if (const Generic* g = generic(family))
            for (std::string_view member : g->families)
                if (auto* face = best_match(registry, member, weight, italic, accept))
                    return face;
    }
    return nullptr;
}

}  // namespace

bool family_matches(std::string_view requested, std::string_view family) {
    return ascii_iequal(trim(requested), family);
}

std::vector<std::string> expand_family(std::string_view name) {
    std::vector<std::string> names{std::string(name)};
    if (const Generic* g = generic(name))
        for (std::string_view member : g->families) names.emplace_back(member);
    return names;
}

std::shared_ptr<FontRegistry> FontRegistry::create() {
    auto registry = std::make_shared<FontRegistry>();
    auto table = builtin::builtin_faces();
    registry->builtin.reserve(table.size());
    for (const builtin::BuiltinFace& entry : table) {
        auto face = font::FontFace::from_static(entry.data, std::string(entry.family),
                                                entry.weight, entry.italic);
        if (face) registry->builtin.push_back(std::move(*face));
    }
    return registry;
}

const font::FontFace* FontRegistry::match(std::span<const std::string> families,
                                          std::uint16_t weight, bool italic) const {
    return by_family(*this, families, weight, italic, [](const font::FontFace&) { return true; });
}

const font::FontFace* FontRegistry::select(std::span<const std::string> families,
                                           std::uint16_t weight, bool italic) const {
    auto any = [](const font::FontFace&) { return true; };
    if (auto* face = match(families, weight, italic)) return face;
    // No requested name matches: the best caller face, else the best face of
    // the first built-in family (Inter), so that bold and italic survive.
    if (!user.empty()) return best_of(user, weight, italic, any);
    if (builtin.empty()) return nullptr;
    const std::string& first = builtin.front().family;
    return best_of(builtin, weight, italic,
                   [&](const font::FontFace& face) { return face.family == first; });
}

const font::FontFace* FontRegistry::resolve_glyph(std::span<const std::string> families,
                                                  std::uint16_t weight, bool italic,
                                                  char32_t c) const {
    auto maps = [c](const font::FontFace& face) { return face.glyph_index(c).has_value(); };
    if (auto* face = by_family(*this, families, weight, italic, maps)) return face;
    // No requested name has a face mapping `c`: the best caller face that
    // maps it, else the best built-in one.
    if (auto* face = best_of(user, weight, italic, maps)) return face;
    return best_of(builtin, weight, italic, maps);
}

}  // namespace vellum::text::registry
