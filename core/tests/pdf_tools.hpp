/*
 * Gives tests byte and text conversions, temporary files that delete themselves, shell commands
 * with their output captured, and a generator of small PDF documents. A test typically builds
 * bytes with make_document, writes them through TempFile, and passes shell_quote(file.path())
 * inside a command to run, then checks RunResult's status and output. have_program and
 * have_python_module let a test skip when an outside reader is absent. TempFile names combine the
 * process id with a per-process counter, so files from test processes running side by side do not
 * collide.
 */
#pragma once
// Helpers for tests that hand PDF bytes to independent readers (qpdf, Python
// libraries) through temporary files.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "emit/writer.hpp"

namespace vellum::test_pdf {

// Copies each byte into a char, so binary PDF data survives unchanged for substring searches.
inline std::string as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

inline std::vector<std::uint8_t> as_bytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// A file under the temporary directory, removed when the object goes.
class TempFile {
public:
    explicit TempFile(const std::vector<std::uint8_t>& bytes, std::string_view suffix = ".pdf") {
        // Shared by every TempFile in the process; together with the pid it gives names such as
        // "vellum-test-1234-3.pdf" for the third file.
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vellum-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
                 std::string(suffix));
        // The stream closes when the constructor returns, so the file is complete before path() is
        // handed to a reader.
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() {
        // The error_code overload keeps the destructor from throwing when the file is already
        // gone.
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    // Copying is disabled because each copy's destructor would delete the same file.
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

struct RunResult {
    int status = -1;  // exit status, -1 when the command could not run
    std::string output;  // standard output and standard error
};

inline RunResult run(const std::string& command) {
    RunResult result;
    // " 2>&1" sends standard error into the same pipe, so output holds both streams.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
    const int raw = ::pclose(pipe);
    // A command ended by a signal also reports -1, the same as one that could not start.
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

inline bool have_program(const std::string& name) {
    // command -v is the POSIX shell lookup; its status is 0 only when the name resolves.
    return run("command -v " + name + " >/dev/null").status == 0;
}

inline bool have_python_module(const std::string& module) {
    // Uses the fixed interpreter path, so a module installed only for another python3 on PATH
    // counts as missing.
    return run("/usr/bin/python3 -c 'import " + module + "'").status == 0;
}

// Single-quotes a text for the shell.
inline std::string shell_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            // Each embedded quote becomes '\'' (close, escaped quote, reopen); for example it's
            // becomes 'it'\''s'.
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

// A small document written with our object writer: one line of Helvetica
// text per page ("<label> <n>"), optionally links between the first and the
// last page (explicit destinations) and the MediaBox on the page tree only.
struct DocSpec {
    int pages = 1;
    std::string label = "Page";
    std::optional<std::string> title;
    bool link_last_to_first = false;
    bool link_first_to_last = false;
    bool mediabox_on_tree = false;
    std::string version = "1.7";  // patched into the header; same length as "1.7"
    std::optional<std::array<std::uint8_t, 16>> id;
};

inline std::vector<std::uint8_t> make_document(const DocSpec& spec) {
    using namespace emit::writer;
    // Object numbers: 1 catalog, 2 page tree, 3 font, then page k at 4+2k with its content stream
    // at 5+2k, so the information dictionary follows the last stream. For n = 2, pages are 4 and
    // 6, streams 5 and 7, info 8.
    const int n = spec.pages;
    const int info = 4 + 2 * n;
    // Link annotations follow the information dictionary.
    struct Link {
        int from;
        int to;
    };
    std::vector<Link> links;
    // With one page both links run from page 0 to page 0, and that page lists both annotations.
    if (spec.link_last_to_first && n > 0) links.push_back(Link{n - 1, 0});
    if (spec.link_first_to_last && n > 0) links.push_back(Link{0, n - 1});
    // With n = 2 and both links this is 8 + 2 = 10, the highest object number used.
    Writer w(info + static_cast<int>(links.size()));

    const Array media = Array{}.push(0).push(0).push(612).push(792);
    w.object(Ref{1}, Dict{}.set("Type", name("Catalog")).set("Pages", Ref{2}));
    Array kids;
    for (int k = 0; k < n; ++k) kids.push(Ref{4 + 2 * k});
    Dict tree;
    tree.set("Type", name("Pages")).set("Kids", kids).set("Count", n);
    // Pages then carry no MediaBox and inherit it from the tree, as PDF allows for this attribute.
    if (spec.mediabox_on_tree) tree.set("MediaBox", media);
    w.object(Ref{2}, tree);
    w.object(Ref{3}, Dict{}
                         .set("Type", name("Font"))
                         .set("Subtype", name("Type1"))
                         .set("BaseFont", name("Helvetica")));
    for (int k = 0; k < n; ++k) {
        Dict page;
        page.set("Type", name("Page")).set("Parent", Ref{2});
        if (!spec.mediabox_on_tree) page.set("MediaBox", media);
        page.set("Contents", Ref{5 + 2 * k})
            .set("Resources", Dict{}.set("Font", Dict{}.set("F1", Ref{3})));
        Array annots;
        for (std::size_t i = 0; i < links.size(); ++i) {
            // Annotation i gets object number info + 1 + i, matching the numbers written after the
            // information dictionary below.
            if (links[i].from == k) annots.push(Ref{info + 1 + static_cast<int>(i)});
        }
        if (!annots.items.empty()) page.set("Annots", annots);
        w.object(Ref{4 + 2 * k}, page);
        Content content;
        content.op({}, "BT");
        content.op({name("F1"), 24}, "Tf");
        content.op({72, 700}, "Td");
        // Labels count from 1: the default label gives "Page 1", "Page 2".
        content.op({literal(spec.label + " " + std::to_string(k + 1))}, "Tj");
        content.op({}, "ET");
        w.stream(Ref{5 + 2 * k}, Dict{}, content.finished());
    }
    Dict info_dict;
    info_dict.set("Producer", text("vellum-pdf"));
    if (spec.title) info_dict.set("Title", text(*spec.title));
    w.object(Ref{info}, info_dict);
    for (std::size_t i = 0; i < links.size(); ++i) {
        // An XYZ destination: left 0, top 792 (the top of the 612 by 792 box), and zoom 0, which
        // PDF readers take as keeping the current zoom.
        const Array dest = Array{}.push(Ref{4 + 2 * links[i].to}).push(name("XYZ")).push(0).push(792).push(0);
        w.object(Ref{info + 1 + static_cast<int>(i)},
                 Dict{}
                     .set("Type", name("Annot"))
                     .set("Subtype", name("Link"))
                     .set("Rect", Array{}.push(72).push(690).push(300).push(730))
                     .set("Border", Array{}.push(0).push(0).push(0))
                     .set("Dest", dest));
    }
    auto bytes = std::move(w).finish(Trailer{Ref{1}, Ref{info}, spec.id});
    // Overwrites the three characters after the five-character "%PDF-" header prefix; a longer
    // version is cut to three characters, and a shorter one leaves the remaining default
    // characters in place.
    for (std::size_t i = 0; i < 3 && i < spec.version.size(); ++i) {
        bytes[5 + i] = static_cast<std::uint8_t>(spec.version[i]);
    }
    return bytes;
}

}  // namespace vellum::test_pdf
