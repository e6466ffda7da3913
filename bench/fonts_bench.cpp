// Font benchmarks: building a registry of the built-in faces, a shaping cache
// hit, shaping misses, and shaping the words of a 1,000-page English text
// through a fresh face's cache.
//
// Build: ninja -C <build dir> vellum_fonts_bench; run: <build dir>/vellum_fonts_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "text/registry.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Wall-clock seconds since `start` on the steady clock; each caller divides by its run count to
// get the time of one call.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Words of a synthetic English text: a vocabulary of common words drawn with
// a Zipf-like distribution, 500 words per page.
std::vector<std::string> english_words(std::size_t pages) {
    // Entry i is drawn with weight 1/(i+1), so the order sets frequency: "the" comes up about
    // twice as often as "of" and ten times as often as the tenth word. The tail adds capitals,
    // attached punctuation, digits and a currency amount, so shaping sees more than lowercase
    // letters.
    const char* vocabulary[] = {
        "the", "of", "and", "to", "a", "in", "is", "it", "you", "that", "he", "was", "for", "on",
        "are", "with", "as", "I", "his", "they", "be", "at", "one", "have", "this", "from", "or",
        "had", "by", "hot", "word", "but", "what", "some", "we", "can", "out", "other", "were",
        "all", "there", "when", "up", "use", "your", "how", "said", "an", "each", "she", "which",
        "do", "their", "time", "if", "will", "way", "about", "many", "then", "them", "write",
        "would", "like", "so", "these", "her", "long", "make", "thing", "see", "him", "two",
        "has", "look", "more", "day", "could", "go", "come", "did", "number", "sound", "no",
        "most", "people", "my", "over", "know", "water", "than", "call", "first", "who", "may",
        "down", "side", "been", "now", "find", "any", "new", "work", "part", "take", "get",
        "place", "made", "live", "where", "after", "back", "little", "only", "round", "man",
        "year", "came", "show", "every", "good", "me", "give", "our", "under", "name", "very",
        "through", "just", "form", "sentence", "great", "think", "say", "help", "low", "line",
        "differ", "turn", "cause", "much", "mean", "before", "move", "right", "boy", "old",
        "too", "same", "tell", "does", "set", "three", "want", "air", "well", "also", "play",
        "small", "end", "put", "home", "read", "hand", "port", "large", "spell", "add", "even",
        "land", "here", "must", "big", "high", "such", "follow", "act", "why", "ask", "men",
        "change", "went", "light", "kind", "off", "need", "house", "picture", "try", "us",
        "again", "animal", "point", "mother", "world", "near", "build", "self", "earth",
        "father", "invoice", "quarterly", "revenue", "office", "affiliated", "efficient",
        "Chapter", "The", "In", "It", "When", "However,", "report.", "year,", "2024", "$1,250.00",
    };
    std::size_t n = std::size(vocabulary);
    std::vector<double> weights(n);
    for (std::size_t i = 0; i < n; ++i) weights[i] = 1.0 / double(i + 1);
    // A fixed seed gives the same word sequence on every run, so timings can be compared between
    // runs.
    std::mt19937 rng(12345);
    std::discrete_distribution<std::size_t> pick(weights.begin(), weights.end());
    std::vector<std::string> words;
    // 500 words a page, so 1,000 pages gives 500,000 strings.
    words.reserve(pages * 500);
    for (std::size_t i = 0; i < pages * 500; ++i) words.emplace_back(vocabulary[pick(rng)]);
    return words;
}

}  // namespace

int main() {
    using vellum::text::registry::FontRegistry;

    // 1. Registry of the 22 built-in faces.
    {
        constexpr int runs = 200;
        std::size_t faces = 0;
        auto start = Clock::now();
        // Summing the face counts and dividing by `runs` afterwards prints the count of one
        // registry and also puts each created registry to use.
        for (int i = 0; i < runs; ++i) faces += FontRegistry::create()->builtin.size();
        double per = seconds_since(start) / runs;
        std::printf("registry create (%zu built-in faces): %.3f ms\n", faces / runs, per * 1e3);
    }

    // `face` refers into `registry->builtin`, so it stays valid only while `registry` lives, which
    // is to the end of `main`.
    auto registry = FontRegistry::create();
    const auto& face = registry->builtin[0];

    // 2. Cache hit.
    {
        // This untimed call shapes the word once, so the timed loop below only looks it up.
        face.shape("quarterly");
        constexpr int runs = 2'000'000;
        std::size_t glyphs = 0;
        auto start = Clock::now();
        for (int i = 0; i < runs; ++i) glyphs += face.shape("quarterly").size();
        double per = seconds_since(start) / runs;
        std::printf("cache hit (9-letter word): %.1f ns (%zu glyphs)\n", per * 1e9, glyphs / runs);
    }

    // 3. Cache misses: distinct texts.
    {
        // A fresh registry holds none of these texts, and "word" plus 0 to 49,999 gives distinct
        // texts of 5 to 9 characters, so every call is a miss.
        auto fresh = FontRegistry::create();
        constexpr int runs = 50'000;
        auto start = Clock::now();
        for (int i = 0; i < runs; ++i) fresh->builtin[0].shape("word" + std::to_string(i));
        double per = seconds_since(start) / runs;
        std::printf("cache miss (shaping a 5-9 letter text): %.2f us\n", per * 1e6);
    }

    // 4. The words of 1,000 pages through a fresh face (misses included).
    {
        auto words = english_words(1000);
        std::size_t chars = 0;
        for (const auto& w : words) chars += w.size();
        // Each family gets its own new registry, so each pass starts with an empty cache and pays
        // for the first occurrence of every distinct word.
        for (const char* family : {"Inter", "Liberation Serif"}) {
            auto fresh = FontRegistry::create();
            std::vector<std::string> families = {family};
            const auto* f = fresh->select(families, 400, false);
            std::size_t glyphs = 0;
            auto start = Clock::now();
            // A single space is shaped after each word; after the first word it is always a cache
            // hit, like the repeats of the few hundred vocabulary words.
            for (const auto& w : words) {
                glyphs += f->shape(w).size();
                glyphs += f->shape(" ").size();
            }
            // The chars/s figure counts only word characters, not the spaces shaped between them.
            double elapsed = seconds_since(start);
            std::printf("1,000 pages in %s (%zu words, %zu chars): %.1f ms, %.1f M chars/s\n",
                        family, words.size(), chars, elapsed * 1e3, double(chars) / elapsed / 1e6);
            (void)glyphs;
        }
    }
    return 0;
}
