#pragma once
// Settings of one template compile.
#include <cstdint>
#include <map>
#include <string>

namespace vellum::options {

struct CompileOptions {
    // Extra named templates, added under their names.
    std::map<std::string, std::string> partials;
    // Template recursion and include depth: 0 selects 64; others are capped at 500.
    std::uint32_t max_include_depth = 0;
    // false: using an undefined value is an error; true: it prints as nothing.
    bool missing_policy = false;
};

}  // namespace vellum::options
