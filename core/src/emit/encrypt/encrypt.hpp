#pragma once
// Encryption of a finished PDF file under the standard security handler,
// revision 6 (ISO 32000-2 §7.6.4: AES-256, /V 5, crypt filter AESV3).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "encryption.hpp"

namespace vellum::emit::encrypt {

// Re-reads a file written by the object writer and writes it again with
// every string and stream encrypted under a fresh random file key, an
// /Encrypt dictionary and a random /ID. Fails only with an internal error
// (no OS random source, or a file not shaped as the object writer writes).
std::vector<std::uint8_t> encrypt_pdf(const std::vector<std::uint8_t>& plain,
                                      const Encryption& settings);

// The /P value: the bits 0xFFFFF0C0 plus one bit per granted permission.
std::int32_t permissions(const Encryption& settings);

// `n` bytes from the OS cryptographically secure random source.
std::string random_bytes(std::size_t n);

// A fresh random 16-byte IV, then `data` with PKCS #7 padding encrypted with
// AES-256-CBC under `key` (32 bytes).
std::string aes_cbc_encrypt(std::string_view data, std::string_view key);

// ISO 32000-2 algorithm 2.B: the hardened hash of a password with an 8-byte
// salt and optional user data (the 48-byte U for owner hashes); 32 bytes.
std::string hash_2b(std::string_view password, std::string_view salt, std::string_view user_data);

// The key material of one file.
struct KeyMaterial {
    std::string file_key;  // 32 bytes
    std::string u;         // 48 bytes
    std::string ue;        // 32 bytes
    std::string o;         // 48 bytes
    std::string oe;        // 32 bytes
    std::string perms;     // 16 bytes
    std::string id;        // 16 bytes
};

// Algorithms 8, 9 and 10 of ISO 32000-2 with fresh random key and salts (and
// a fresh random owner password when the settings give none).
KeyMaterial make_key_material(const Encryption& settings);

}  // namespace vellum::emit::encrypt
