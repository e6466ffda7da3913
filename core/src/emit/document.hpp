#pragma once
// Writing the PDF file from the pages.
#include <cstdint>
#include <string>
#include <vector>

#include "../image.hpp"
#include "../paginate/paginate.hpp"
#include "options.hpp"
#include "ua.hpp"

namespace vellum::emit::ua {

// The object numbers of the structure tree.
struct UaPlan {
    TreeBuilder tree;
    std::vector<std::int32_t> node_ids{};     // per node
    std::vector<std::int32_t> page_arrays{};  // per page: its parent-tree array
    std::int32_t struct_tree_root = 0;
    std::int32_t document = 0;
    std::int32_t metadata = 0;
};

}  // namespace vellum::emit::ua

namespace vellum::emit::document {

// Every object number of a document, fixed before the first object is
// written; numbers run from 1 without gaps.
struct Plan {
    std::vector<std::pair<std::int32_t, std::int32_t>> pages{};  // page object, content stream
    std::vector<std::int32_t> fonts{};                           // first of five per font
    std::vector<std::int32_t> images{};                          // per stored image
    std::vector<std::int32_t> links{};                           // annotations in link order
    std::vector<std::vector<std::int32_t>> page_annots{};        // per page
    std::int32_t catalog = 1;
    std::int32_t page_tree = 2;
    std::int32_t info = 0;
    std::int32_t dests = 0;
    std::int32_t icc_profile = 0;
    std::int32_t metadata = 0;
    std::int32_t first_font = 0;
    std::int32_t first_image = 0;
    std::int32_t last = 0;  // the highest number
    bool has_dests = false;
    bool pdf_a = false;
    bool pdf_ua = false;
    std::optional<ua::UaPlan> ua{};
};

// A link whose target names no anchor gets no annotation; its target goes
// to `unresolved_links` (each once, in document order) when given.
std::vector<std::uint8_t> build(const std::vector<paginate::Page>& pages,
                                const EmitOptions& options, const image::ImageResolver& images,
                                std::vector<std::string>* unresolved_links = nullptr);
// The same file as the blocks it was written in (in order), so a caller that
// copies it elsewhere need not join it first. The pages are consumed: each
// page's fragments are let go of once painted, and the blocks still to come
// reuse their memory.
std::vector<std::vector<std::uint8_t>> build_blocks(
    std::vector<paginate::Page> pages, const EmitOptions& options,
    const image::ImageResolver& images, std::vector<std::string>* unresolved_links = nullptr);

}  // namespace vellum::emit::document
