// Layout of a whole document from its HTML and CSS: the markup is parsed and
// styled once, then the body is laid out at the A4 content width (18 mm side
// margins) with a fresh font registry each time, as a render does. Prints the
// CPU time of the first layout and the best of the following ones, and the
// minor page faults of one layout (fresh memory costs time of its own).
//
// Build: ninja -C <build dir> vellum_layout_report_bench
// Run:   <build dir>/vellum_layout_report_bench page.html page.css [layouts]
#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "layout/layout.hpp"
#include "style/cascade.hpp"
#include "template/markup.hpp"
#include "text/registry.hpp"

#include "bench_util.hpp"

namespace {

using namespace vellum;
using bench::cpu_ms;

constexpr float CONTENT_WIDTH = 595.2756f - 2 * 51.02362f;  // A4 less 18 mm margins

long minor_faults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

struct Counts {
    std::size_t fragments = 0;
    std::size_t text = 0;
    std::size_t glyphs = 0;
};

Counts count(const layout::fragment::Fragment& root) {
    Counts c;
    std::vector<const layout::fragment::Fragment*> stack{&root};
    while (!stack.empty()) {
        const layout::fragment::Fragment* f = stack.back();
        stack.pop_back();
        ++c.fragments;
        if (const auto* t = f->text()) {
            ++c.text;
            c.glyphs += t->glyph_run().size();
        }
        for (const auto& child : f->children) stack.push_back(&child);
    }
    return c;
}

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s page.html page.css [layouts]\n", argv[0]);
        return 2;
    }
    int layouts = 5;
    if (argc > 3) {
        const std::string_view n = argv[3];
        std::from_chars(n.data(), n.data() + n.size(), layouts);
    }
    const std::string html = read_file(argv[1]);
    const std::string css = read_file(argv[2]);
    auto parsed = template_::markup::parse(html);
    if (!parsed) {
        std::fprintf(stderr, "markup does not parse\n");
        return 1;
    }
    const style::cascade::Cascade cascade = style::build_cascade(css, "", {});
    const std::vector<style::cascade::StyledNode> styled = style::cascade::style_tree(*parsed, cascade);

    double first = 0;
    double best = 1e300;
    long faults = 0;
    float height = 0;
    Counts counts;
    for (int i = 0; i < std::max(layouts, 1); ++i) {
        const auto fonts = text::registry::FontRegistry::create();
        error::Diagnostics diagnostics;
        const long faults_start = minor_faults();
        const double start = cpu_ms();
        layout::fragment::Fragment root = layout::layout(styled, fonts, diagnostics, CONTENT_WIDTH);
        const double took = cpu_ms() - start;
        if (i == 0) {
            first = took;
            faults = minor_faults() - faults_start;
        } else {
            best = std::min(best, took);
        }
        height = root.height;
        counts = count(root);
    }
    std::printf("layout: first %.1f ms cpu (%ld minor faults), best of the rest %.1f ms cpu; "
                "%.0f px tall, %zu fragments (%zu text, %zu glyphs)\n",
                first, faults, layouts > 1 ? best : first, static_cast<double>(height),
                counts.fragments, counts.text, counts.glyphs);
    return 0;
}
