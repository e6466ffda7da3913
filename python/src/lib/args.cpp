/*
 * Turns the Python arguments of a render into a Conformance and a RenderArgs. The encryption and
 * meta dictionaries are read key by key through the binding converters, a lang string is checked
 * against BCP 47 syntax, and switches that cannot go together are refused. Each failure comes back
 * as an exception object, not a pending error, and the first fault found ends the reading.
 * RenderArgs::create takes a finished Conformance and copies its checked switches into the emit
 * options beside the metadata.
 */
#include "args.hpp"

#include <algorithm>
#include <string_view>

#include "../errors.hpp"
#include "binding.hpp"
#include "data.hpp"

namespace vellum {

namespace {

using binding::Result;

// The fault of the value under `key` of the dictionary argument `dict_name`,
// as "meta['title']: <msg>".
template <class T>
Result<T> at_key(const char* dict_name, const char* key, Result<T> converted) {
    // A success passes through untouched and only a fault gets the key prefix, so callers forward
    // both cases the same way, e.g. "meta['title']: 'int' object cannot be converted to 'str'".
    if (converted) return converted;
    return std::unexpected(binding::prefixed(
        std::string(dict_name) + "['" + key + "']: ", std::move(converted.error())));
}

// An optional key that must hold a str when present (None included).
Result<std::optional<std::string>> optional_str(const char* dict_name, PyObject* dict,
                                                const char* key) {
    // dict_get fails only on an interpreter error; a missing key gives an empty optional, not a
    // fault.
    auto value = binding::dict_get(dict, key);
    if (!value) return std::unexpected(std::move(value.error()));
    // Only a missing key counts as absent: a present None reaches to_str and is refused as not a
    // str.
    if (!*value) return std::nullopt;
    auto s = at_key(dict_name, key, binding::to_str(**value));
    if (!s) return std::unexpected(std::move(s.error()));
    return *s;
}

// A permission flag: a bool when present, true when absent.
Result<bool> flag(PyObject* dict, const char* key) {
    auto value = binding::dict_get(dict, key);
    if (!value) return std::unexpected(std::move(value.error()));
    // Absent means allowed, so an empty encryption dict permits everything; a present value must
    // be True, False or a NumPy boolean, never 0 or 1.
    if (!*value) return true;
    return at_key("encryption", key, binding::to_bool(**value));
}

// check_encryption_keys accepts exactly these names and builds its message from them, while
// read_encryption reads each one, so a new key needs an entry here and a read there.
constexpr const char* ENCRYPTION_KEYS[] = {
    "user_password", "owner_password", "print",         "modify",   "copy",
    "annotate",      "fill_forms",     "accessibility", "assemble", "high_quality_print",
};

// A misspelt key of a security setting would otherwise leave a permission at
// its default, allowed: every key must be one of ENCRYPTION_KEYS.
Result<void> check_encryption_keys(PyObject* dict) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    // A key that is not a str skips the lookup and falls straight into the error below, as does
    // any str not in the list.
    while (PyDict_Next(dict, &pos, &key, &value)) {
        if (PyUnicode_Check(key)) {
            auto name = binding::to_str(key);
            if (!name) return std::unexpected(std::move(name.error()));
            if (std::ranges::find(ENCRYPTION_KEYS, std::string_view(*name)) !=
                std::end(ENCRYPTION_KEYS)) {
                continue;
            }
        }
        std::string message = "encryption got an unexpected key ";
        // The repr shows a non-str key as it is, such as 1, and a str key in quotes, such as
        // 'prnt'.
        message += binding::repr(key);
        message += "; the accepted keys are";
        for (const char* accepted : ENCRYPTION_KEYS) {
            // The first name is found by pointer comparison, giving "... the accepted keys are
            // 'user_password', 'owner_password', ..." with a comma before every later name.
            message += accepted == ENCRYPTION_KEYS[0] ? " '" : ", '";
            message += accepted;
            message += "'";
        }
        return binding::fault(PyExc_TypeError, message);
    }
    return {};
}

Result<emit::encrypt::Encryption> read_encryption(PyObject* dict) {
    // The key check runs first, so a misspelt key is reported even when user_password is also
    // missing.
    if (auto keys = check_encryption_keys(dict); !keys) return std::unexpected(std::move(keys.error()));
    emit::encrypt::Encryption enc;
    auto user = optional_str("encryption", dict, "user_password");
    if (!user) return std::unexpected(std::move(user.error()));
    // An absent user_password is refused here; a None one was already refused by optional_str.
    if (!*user) {
        return std::unexpected(errors::build(
            error::ErrorCode::Render, "encryption requires a 'user_password' string", {}));
    }
    enc.user_password = std::move(**user);
    auto owner = optional_str("encryption", dict, "owner_password");
    if (!owner) return std::unexpected(std::move(owner.error()));
    // owner_password stays empty when the key is absent.
    enc.owner_password = std::move(*owner);

    // Member pointers pair each flag key with its field so one loop reads all eight, each going
    // through flag().
    const std::pair<const char*, bool emit::encrypt::Encryption::*> flags[] = {
        {"print", &emit::encrypt::Encryption::print},
        {"modify", &emit::encrypt::Encryption::modify},
        {"copy", &emit::encrypt::Encryption::copy},
        {"annotate", &emit::encrypt::Encryption::annotate},
        {"fill_forms", &emit::encrypt::Encryption::fill_forms},
        {"accessibility", &emit::encrypt::Encryption::accessibility},
        {"assemble", &emit::encrypt::Encryption::assemble},
        {"high_quality_print", &emit::encrypt::Encryption::high_quality_print},
    };
    for (const auto& [key, member] : flags) {
        auto value = flag(dict, key);
        if (!value) return std::unexpected(std::move(value.error()));
        enc.*member = *value;
    }
    return enc;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

bool all_of(std::string_view s, bool (*test)(char)) { return std::ranges::all_of(s, test); }

// Whether `tag` is a well-formed language tag by the syntax of BCP 47
// (RFC 5646 §2.1): language (with extended subtags), script, region,
// variants, extensions and a private use part, or a private use tag, or one
// of the irregular grandfathered tags. Letters in any case; subtags are not
// checked against the registry.
bool is_language_tag(std::string_view tag) {
    static constexpr std::string_view IRREGULAR[] = {
        "en-gb-oed", "i-ami",     "i-bnn",   "i-default", "i-enochian", "i-hak",
        "i-klingon", "i-lux",     "i-mingo", "i-navajo",  "i-pwn",      "i-tao",
        "i-tay",     "i-tsu",     "sgn-be-fr", "sgn-be-nl", "sgn-ch-de",
    };
    std::string lower(tag);
    // Only ASCII letters are folded (c | 0x20 turns 'A' into 'a'); any other byte stays as it is
    // and fails the alphanumeric test below.
    for (char& c : lower) c = is_alpha(c) ? static_cast<char>(c | 0x20) : c;
    // The irregular tags do not fit the grammar below, so they are matched whole after folding,
    // e.g. "I-Klingon".
    if (std::ranges::find(IRREGULAR, std::string_view(lower)) != std::end(IRREGULAR)) return true;
    std::vector<std::string_view> parts;
    // Splits on every dash: "en--us" or a trailing dash gives an empty part, refused just below,
    // and an empty tag is one empty part. When no dash is left, dash is npos and substr takes the
    // rest.
    for (std::size_t at = 0;;) {
        const std::size_t dash = lower.find('-', at);
        parts.push_back(std::string_view(lower).substr(at, dash - at));
        if (dash == std::string::npos) break;
        at = dash + 1;
    }
    for (std::string_view p : parts)
        if (p.empty() || p.size() > 8 || !all_of(p, is_alnum)) return false;
    std::size_t i = 0;
    // next_is tests the part at cursor i without moving it and is false past the end, so each
    // optional step below stops cleanly on a short tag.
    const auto next_is = [&](std::size_t lo, std::size_t hi, bool (*test)(char)) {
        return i < parts.size() && parts[i].size() >= lo && parts[i].size() <= hi &&
               all_of(parts[i], test);
    };
    // A private use part: "x" and one or more subtags of 1 to 8 characters.
    const auto private_use = [&] {
        // Needs "x" and at least one part after it; those parts were already checked to be 1 to 8
        // alphanumerics, so the cursor jumps to the end.
        if (i + 1 >= parts.size() || parts[i] != "x") return false;
        i = parts.size();
        return true;
    };
    // A tag may be private use alone, as "x-abc".
    if (parts[0] == "x") return private_use();
    if (!next_is(2, 8, is_alpha)) return false;
    // Only a 2 or 3 letter language may take extended language subtags (up to three, of three
    // letters each). Trace of "zh-Hant-TW": zh is the language, hant is not three letters so no
    // extlang, hant is the script, tw the region, and i ends at 3, the part count, so the tag is
    // accepted.
    const bool short_language = parts[i].size() <= 3;
    ++i;
    for (int extlang = 0; short_language && extlang < 3 && next_is(3, 3, is_alpha); ++extlang) ++i;
    if (next_is(4, 4, is_alpha)) ++i;  // script
    if (next_is(2, 2, is_alpha) || next_is(3, 3, is_digit)) ++i;  // region
    // A variant is 5 to 8 alphanumerics, or 4 characters starting with a digit, as "1996".
    while (i < parts.size() && ((parts[i].size() >= 5 && parts[i].size() <= 8) ||
                                (parts[i].size() == 4 && is_digit(parts[i][0]))))
        ++i;  // variants
    // Each extension is a singleton other than x followed by at least one part of 2 to 8
    // alphanumerics, as "a-bbb"; a singleton with nothing after it fails.
    while (i < parts.size() && parts[i].size() == 1 && parts[i] != "x") {  // extensions
        ++i;
        const std::size_t first = i;
        while (next_is(2, 8, is_alnum)) ++i;
        if (i == first) return false;
    }
    // Anything left must be a private use part; if private_use refuses it, the tag is not well
    // formed.
    if (i < parts.size() && !private_use()) return false;
    return i == parts.size();
}

// `text` in single quotes, with control characters, quotes and backslashes
// as \xNN.
std::string quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass through, so UTF-8 text stays readable; only control bytes, DEL,
        // the backslash and the quote are escaped, e.g. a tab becomes \x09.
        if (b >= 0x20 && b != 0x7F && c != '\\' && c != '\'') {
            out.push_back(c);
        } else {
            static constexpr char HEX[] = "0123456789abcdef";
            out += "\\x";
            out.push_back(HEX[b >> 4]);
            out.push_back(HEX[b & 0xF]);
        }
    }
    return out + "'";
}

Result<void> read_meta(PyObject* dict, emit::EmitOptions& emit) {
    // Each text key is optional: a present key must be a str, and an absent one sets its field to
    // empty.
    const std::pair<const char*, std::optional<std::string> emit::EmitOptions::*> texts[] = {
        {"title", &emit::EmitOptions::title},
        {"author", &emit::EmitOptions::author},
        {"subject", &emit::EmitOptions::subject},
        {"keywords", &emit::EmitOptions::keywords},
    };
    for (const auto& [key, member] : texts) {
        auto value = optional_str("meta", dict, key);
        if (!value) return std::unexpected(std::move(value.error()));
        emit.*member = std::move(*value);
    }
    // creation_date, when present, must be an int within 64 bits; when absent, emit.creation_date
    // keeps its value.
    auto created = binding::dict_get(dict, "creation_date");
    if (!created) return std::unexpected(std::move(created.error()));
    if (*created) {
        auto seconds = at_key("meta", "creation_date", binding::to_i64(**created));
        if (!seconds) return std::unexpected(std::move(seconds.error()));
        emit.creation_date = *seconds;
    }
    return {};
}

}  // namespace

std::expected<Conformance, py::Ref> Conformance::create(bool pdf_a, bool pdf_ua,
                                                        std::optional<std::string> lang, bool cmyk,
                                                        PyObject* encryption, bool appending) {
    Conformance c{.lang = std::move(lang), .encryption = {}, .pdf_a = pdf_a, .pdf_ua = pdf_ua,
                  .cmyk = cmyk};
    // Encryption is read before any conflict check, so a malformed encryption dict is reported
    // ahead of a conflicting switch.
    if (encryption != nullptr) {
        auto enc = read_encryption(encryption);
        if (!enc) return std::unexpected(std::move(enc.error()));
        c.encryption = std::move(*enc);
    }
    // PDF/A-2 forbids encryption and requires colours in the output intent's
    // (RGB) space.
    if (pdf_a && c.encryption)
        return std::unexpected(errors::build(error::ErrorCode::Render,
                                             "pdf_a cannot be combined with encryption", {}));
    if (pdf_a && cmyk)
        return std::unexpected(
            errors::build(error::ErrorCode::Render, "pdf_a cannot be combined with cmyk", {}));
    // Appending rebuilds the catalog from the pages alone: the XMP metadata,
    // output intent, structure tree and language that PDF/A and PDF/UA
    // need would be gone from the result.
    if (pdf_a && appending)
        return std::unexpected(errors::build(error::ErrorCode::Render,
                                             "pdf_a cannot be combined with append_pdfs", {}));
    if (pdf_ua && appending)
        return std::unexpected(errors::build(error::ErrorCode::Render,
                                             "pdf_ua cannot be combined with append_pdfs", {}));
    // PDF/UA-1 §7.16: assistive technology must be allowed to read the text.
    if (pdf_ua && c.encryption && !c.encryption->accessibility)
        return std::unexpected(errors::build(
            error::ErrorCode::Render,
            "pdf_ua cannot be combined with encryption that denies 'accessibility'", {}));
    // The language tag is checked after every conflict; it is shown through quoted() so control
    // characters in it cannot garble the message.
    if (c.lang && !is_language_tag(*c.lang))
        return std::unexpected(errors::build(
            error::ErrorCode::Render, "lang " + quoted(*c.lang) + " is not a BCP 47 language tag",
            {}));
    return c;
}

std::expected<RenderArgs, py::Ref> RenderArgs::create(
    PyObject* data, std::string css, std::shared_ptr<text::registry::FontRegistry> fonts,
    std::vector<append::Bytes> images, PyObject* meta, std::optional<std::int64_t> now,
    Conformance conformance) {
    RenderArgs args;
    // Meta is read before data, so a bad meta dict is reported without converting data.
    if (meta != nullptr) {
        if (auto r = read_meta(meta, args.emit); !r) return std::unexpected(std::move(r.error()));
    }
    // A missing data argument converts as None; to_json_like returns the converted tree or a fault
    // that already carries its path.
    auto converted = data::to_json_like(data != nullptr ? data : Py_None);
    if (!converted) return std::unexpected(std::move(converted.error()));
    args.data = std::move(*converted);
    // Without a caller's registry, each call gets a new one from FontRegistry::create.
    args.fonts = fonts ? std::move(fonts) : text::registry::FontRegistry::create();
    // images is taken by value, so clearing it releases its blobs here.
    images.clear();
    args.css = std::move(css);
    args.now = now;
    // The switches checked by Conformance::create are moved into the emit options, which are what
    // the output reads.
    args.emit.lang = std::move(conformance.lang);
    args.emit.encryption = std::move(conformance.encryption);
    args.emit.cmyk = conformance.cmyk;
    args.emit.pdf_a = conformance.pdf_a;
    args.emit.pdf_ua = conformance.pdf_ua;
    return args;
}

}  // namespace vellum
