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
#include <vector>

namespace vellum::test_pdf {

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
        static int counter = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("vellum-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) +
                 std::string(suffix));
        std::ofstream out(path_, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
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
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) result.output.append(buf, n);
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

inline bool have_program(const std::string& name) {
    return run("command -v " + name + " >/dev/null").status == 0;
}

inline bool have_python_module(const std::string& module) {
    return run("/usr/bin/python3 -c 'import " + module + "'").status == 0;
}

// Single-quotes a text for the shell.
inline std::string shell_quote(std::string_view s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out.push_back(c);
        }
    }
    out.push_back('\'');
    return out;
}

}  // namespace vellum::test_pdf
