// Style benchmark: styling documents of 25,000 to 100,000 elements against a
// 2,000-rule sheet (classes, ids, tags, attributes, pseudo-classes,
// descendant, child and sibling combinators, var() and inheritance). The
// target is under 0.3 s for 100,000 elements, growing linearly.
//
// "templated" documents repeat a few dozen class patterns, as documents
// rendered from template loops do; "varied" ones give every element two
// random classes out of 500, so nearly every element gets a style of its own
// (the worst case for style sharing).
//
// Build: ninja -C <build dir> vellum_style_bench; run: <build dir>/vellum_style_bench
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "style/cascade.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace vellum;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Timing {
    double wall = 1e300;
    double cpu = 1e300;
};

// Best wall-clock and thread CPU time of several runs (CPU time is the
// steadier figure on a loaded machine).
template <typename F>
Timing best_of(int runs, F&& body) {
    Timing best;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double cpu_start = cpu_seconds();
        body();
        best.cpu = std::min(best.cpu, cpu_seconds() - cpu_start);
        best.wall = std::min(best.wall, seconds_since(start));
    }
    return best;
}

std::string make_sheet(int rules) {
    std::mt19937 rng(7);
    static const char* TAGS[] = {"div", "p", "span", "li", "ul", "td", "tr", "em", "a", "h2"};
    static const char* PROPS[] = {"color", "margin", "padding", "font-size", "border",
                                  "background-color", "line-height", "width"};
    std::string css = ":root { --accent: #336699; --gap: 4px }\n";
    for (int i = 0; i < rules; ++i) {
        const int c = static_cast<int>(rng() % 500);
        const char* tag = TAGS[rng() % 10];
        std::string sel;
        switch (i % 10) {
            case 0: sel = ".c" + std::to_string(c); break;
            case 1: sel = std::string(tag) + ".c" + std::to_string(c); break;
            case 2: sel = ".c" + std::to_string(c) + " ." + "c" + std::to_string(rng() % 500); break;
            case 3: sel = std::string("ul > li.c") + std::to_string(c); break;
            case 4: sel = "#i" + std::to_string(rng() % 5000); break;
            case 5: sel = std::string(tag) + "[data-k=v" + std::to_string(c % 20) + "]"; break;
            case 6: sel = std::string("li.c") + std::to_string(c) + ":nth-child(2n+1)"; break;
            case 7: sel = std::string("h2 + p.c") + std::to_string(c); break;
            case 8: sel = std::string("div .c") + std::to_string(c) + " span"; break;
            default: sel = std::string(tag) + ":not(.c" + std::to_string(c) + ")"; break;
        }
        css += sel + " { ";
        for (int d = 0; d < 3; ++d) {
            const char* prop = PROPS[rng() % 8];
            std::string value = std::string(prop) == "font-size" ? "1.1em"
                                : rng() % 4 == 0                ? "var(--gap)"
                                                                : std::to_string(rng() % 9) + "px";
            css += std::string(prop) + ": " + value + "; ";
        }
        css += "}\n";
    }
    return css;
}

node::Node el(std::string tag, std::vector<node::Attr> attrs, std::vector<node::Node> kids) {
    return node::Node::element(node::Element{std::move(tag), std::move(attrs), std::move(kids)});
}

// Sections of a heading, a paragraph and a list of items with spans: 20
// elements per section.
node::Document make_document(int elements, bool varied) {
    std::mt19937 rng(11);
    node::Document doc;
    int count = 0;
    int id = 0;
    // Templated: 40 class patterns; varied: any two of the 500 classes.
    auto cls = [&] {
        const unsigned pattern = rng() % 40;
        if (!varied) return "c" + std::to_string(pattern * 7 % 500) + " c" + std::to_string(pattern * 13 % 500);
        return "c" + std::to_string(rng() % 500) + " c" + std::to_string(rng() % 500);
    };
    while (count < elements) {
        std::vector<node::Node> items;
        for (int i = 0; i < 8; ++i) {
            items.push_back(el("li", {{"class", cls()}, {"data-k", "v" + std::to_string(rng() % 20)}},
                               {el("span", {{"class", cls()}}, {node::Node::text("item")})}));
        }
        std::vector<node::Node> section;
        section.push_back(el("h2", {{"id", "i" + std::to_string(id++ % 5000)}},
                             {node::Node::text("Heading")}));
        section.push_back(el("p", {{"class", cls()}}, {node::Node::text("Body text")}));
        section.push_back(el("ul", {}, std::move(items)));
        doc.push_back(el("div", {{"class", cls()}}, std::move(section)));
        count += 20;
    }
    return doc;
}

}  // namespace

int main(int argc, char** argv) {
    // An argument "templated" or "varied" runs that kind only; a second one
    // gives a single element count (e.g. a small run under a profiler).
    const std::string only = argc > 1 ? argv[1] : "";
    const int single = argc > 2 ? std::atoi(argv[2]) : 0;
    const std::string css = make_sheet(2000);
    style::cascade::Cascade cascade;
    const Timing build = best_of(3, [&] { cascade = style::build_cascade(css, "", {}); });
    std::printf("build_cascade, 2,000 rules:            wall %7.4f s, cpu %7.4f s\n", build.wall,
                build.cpu);
    for (const bool varied : {false, true}) {
        if (!only.empty() && only != (varied ? "varied" : "templated")) continue;
        for (const int n : {25000, 50000, 100000}) {
            if (single > 0 && n != 25000) break;
            const int count = single > 0 ? single : n;
            const node::Document doc = make_document(count, varied);
            const Timing t = best_of(5, [&] { (void)style::cascade::style_tree(doc, cascade); });
            std::printf("style_tree, %-10s %6d elements: wall %7.4f s, cpu %7.4f s\n",
                        varied ? "varied," : "templated,", count, t.wall, t.cpu);
        }
    }
    return 0;
}
