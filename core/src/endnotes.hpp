#pragma once
// Endnotes: numbered references in place, bodies gathered at the placeholder.
#include "node.hpp"

namespace vellum::endnotes {

node::Document expand(node::Document document);

}  // namespace vellum::endnotes
