#pragma once
// Passwords and permissions of the standard security handler.
#include <optional>
#include <string>

namespace vellum::emit::encrypt {

struct Encryption {
    std::string user_password;
    // Absent or empty: a random password that nobody knows, so no reader
    // gets more than the permissions below.
    std::optional<std::string> owner_password;
    bool print = true;
    bool modify = true;
    bool copy = true;
    bool annotate = true;
    bool fill_forms = true;
    bool accessibility = true;
    bool assemble = true;
    bool high_quality_print = true;
};

}  // namespace vellum::emit::encrypt
