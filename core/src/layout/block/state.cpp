/*
 * Builds the state one layout keeps for a box tree, and hands out each box's kept data by box id.
 * The constructor makes one walk over the tree with `stamp_intrinsic_widths`, which finds the
 * largest id to size the per-box lists and the style memo, and records probed widths of replaced
 * images. `intrinsic` and `measures` make their list for the whole tree on first use, through
 * `slot`.
 */
#include "state.hpp"

#include <algorithm>

#include "../../image.hpp"

namespace vellum::layout::block {

BlockCtx::BlockCtx(const boxgen::LayoutBox& root,
                   std::shared_ptr<text::registry::FontRegistry> registry, const ImageCtx& images,
                   error::Diagnostics& diagnostics)
    : registry_(registry ? std::move(registry) : std::make_shared<text::registry::FontRegistry>()),
      images_(images),
      diagnostics_(diagnostics) {
    // This has to run before any `intrinsic` or `measures` call: `slot` sizes its lists from
    // `boxes_`, and while that is 0 every lookup throws.
    stamp_intrinsic_widths(root, *this);
}

namespace {

// The slot of a box in a list by box id, the list made for all `boxes` the
// first time.
template <class T>
T& slot(std::vector<T>& list, std::size_t boxes, const boxgen::LayoutBox& box) {
    // Sizing the list once for the whole tree means it never reallocates later, so returned
    // references stay valid.
    if (list.empty()) list.resize(boxes);
    // With `boxes_` at 5, ids 0 to 4 have slots and id 5 throws.
    if (box.id >= list.size()) throw error::InternalError("box outside the layout's tree");
    return list[box.id];
}

}  // namespace

IntrinsicWidths& BlockCtx::intrinsic(const boxgen::LayoutBox& box) {
    return slot(intrinsic_, boxes_, box);
}

std::vector<MeasureEntry>& BlockCtx::measures(const boxgen::LayoutBox& box) {
    return slot(measures_, boxes_, box);
}

void stamp_intrinsic_widths(const boxgen::LayoutBox& root, BlockCtx& ctx) {
    std::uint32_t last_id = 0;
    std::vector<std::pair<std::uint32_t, float>> widths;
    std::vector<const boxgen::LayoutBox*> stack{&root};
    while (!stack.empty()) {
        const boxgen::LayoutBox* box = stack.back();
        stack.pop_back();
        // The walk does not visit boxes in id order, so the largest id is tracked; a largest id of
        // 7 gives 8 slots.
        last_id = std::max(last_id, box->id);
        // Background sources are skipped, and so is everything when there is no resolver. A failed
        // resolve or probe records no width.
        if (box->image_src && box->src_is_replaced && ctx.images_.resolver != nullptr) {
            if (const auto bytes = ctx.images_.resolver->resolve(*box->image_src)) {
                if (const auto info = image::probe(*bytes)) {
                    widths.emplace_back(box->id, static_cast<float>(info->width));
                }
            }
        }
        std::visit(
            [&](const auto& kind) {
                using K = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<K, boxgen::BlockKind> ||
                              std::is_same_v<K, boxgen::TableKind>) {
                    for (const boxgen::LayoutBox& b : kind.boxes) stack.push_back(&b);
                } else if constexpr (std::is_same_v<K, boxgen::FlexKind> ||
                                     std::is_same_v<K, boxgen::GridKind>) {
                    for (const boxgen::LayoutBox& b : kind.items) stack.push_back(&b);
                } else if constexpr (std::is_same_v<K, boxgen::InlineKind>) {
                    for (const boxgen::InlineItem& item : kind.items) {
                        // Text, breaks and markers hold no box, so only atomic items are walked.
                        if (const auto* a = std::get_if<boxgen::AtomicItem>(&item)) {
                            stack.push_back(a->box.get());
                        }
                    }
                }
            },
            box->kind);
    }
    ctx.boxes_ = static_cast<std::size_t>(last_id) + 1;
    ctx.memo.styles.expect_boxes(ctx.boxes_);
    // When no image was probed, the list stays empty until `slot` first needs it.
    if (!widths.empty()) ctx.intrinsic_.resize(ctx.boxes_);
    for (const auto& [id, width] : widths) ctx.intrinsic_[id].image = width;
}

std::size_t TextStyleKeyHash::operator()(const TextStyleKey& k) const {
    std::size_t h = std::hash<const void*>{}(k.style);
    // The key's float bit patterns are mixed in with the shifted hash so far.
    h ^= (static_cast<std::size_t>(k.font_size) * 0x9E3779B97F4A7C15ull) + (h << 6);
    h ^= (static_cast<std::size_t>(k.containing_width) * 0xC2B2AE3D27D4EB4Full) + (h >> 2);
    return h;
}

}  // namespace vellum::layout::block
