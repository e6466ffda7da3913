#pragma once
// PDF/A-2b and PDF/UA-1 metadata: the XMP packets and the document
// identifier.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "options.hpp"

namespace vellum::emit::pdfa {

// Appends `text` for an XMP packet: " & ' < > escaped, characters XML 1.0
// forbids (and malformed UTF-8) dropped.
void push_escaped(std::string& buffer, std::string_view text);
// `text` without the characters XML 1.0 forbids; malformed UTF-8 dropped.
std::string xml_clean(std::string_view text);

// The PDF/A packet; with `pdf_ua` it also declares PDF/UA-1 (with the PDF/A
// extension schema for its namespace) and always carries a title.
std::string pdfa_packet(const EmitOptions& options, std::int64_t seconds);
// The PDF/UA packet: title and pdfuaid:part only, on one line.
std::string ua_packet(const EmitOptions& options);

// 16 bytes from the metadata and the creation time (64-bit FNV-1a, twice).
std::array<std::uint8_t, 16> document_id(const EmitOptions& options, std::int64_t seconds);

}  // namespace vellum::emit::pdfa
