/*
 * Encrypts a finished PDF under AES-256. encrypt_pdf parses the plain file into objects, builds
 * fresh key material, encrypts every string and stream under the 32-byte file key, and hands the
 * result to the serializer, which adds the /Encrypt dictionary. make_key_material derives U and UE
 * from the user password, then O and OE from the owner password together with U, so U must exist
 * first. cipher and digest wrap single OpenSSL calls and turn any failure into an internal error.
 * random_bytes supplies every key, salt, IV and ID.
 */
#include "encrypt.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

#include "../../error.hpp"
#include "parse.hpp"
#include "serialize.hpp"

namespace vellum::emit::encrypt {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

const unsigned char* bytes_of(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// One-shot encryption; `padding` selects PKCS #7. A failure of the cipher on
// valid key and IV sizes is a broken invariant.
std::string cipher(const EVP_CIPHER* type, std::string_view key, std::string_view iv,
                   std::string_view data, bool padding) {
    // The unique_ptr frees the context on every path, including each throw below.
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw error::InternalError("an AES context can be created");
    // An empty IV (the ECB case) is passed as null; the CBC modes read 16 bytes from it.
    if (EVP_EncryptInit_ex(ctx.get(), type, nullptr, bytes_of(key),
                           iv.empty() ? nullptr : bytes_of(iv)) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1) {
        throw error::InternalError("AES accepts its key and IV");
    }
    // EVP_EncryptUpdate takes an int length and the output may grow by one block, so the input is
    // capped with room to spare.
    if (data.size() > static_cast<std::size_t>(INT32_MAX) - 32) {
        throw error::InternalError("a PDF string or stream fits the cipher's length");
    }
    // Padding adds at most one 16-byte block, and the string is trimmed to the real count
    // afterwards. With padding, 20 bytes of input give 32. Without padding, the input must already
    // be whole blocks.
    std::string out(data.size() + 16, '\0');
    int written = 0;
    int final_len = 0;
    auto* dst = reinterpret_cast<unsigned char*>(out.data());
    if (EVP_EncryptUpdate(ctx.get(), dst, &written, bytes_of(data), static_cast<int>(data.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), dst + written, &final_len) != 1) {
        throw error::InternalError("AES encryption succeeds on whole blocks");
    }
    out.resize(static_cast<std::size_t>(written + final_len));
    return out;
}

std::string digest(const EVP_MD* md, std::string_view data) {
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), buf, &len, md, nullptr) != 1) {
        throw error::InternalError("SHA-2 digests succeed");
    }
    return std::string(reinterpret_cast<const char*>(buf), len);
}

// ISO 32000-2 §7.6.4.4.1: a UTF-8 password is used up to its first 127 bytes.
std::string_view password_bytes(std::string_view password) { return password.substr(0, 127); }

}  // namespace

std::int32_t permissions(const Encryption& s) {
    // Granting only print gives 0xFFFFF0C4, which is returned as -3900. Granting all eight gives
    // 0xFFFFFFFC, or -4.
    std::uint32_t p = 0xFFFFF0C0u;
    if (s.print) p |= 0x4;
    if (s.modify) p |= 0x8;
    if (s.copy) p |= 0x10;
    if (s.annotate) p |= 0x20;
    if (s.fill_forms) p |= 0x100;
    if (s.accessibility) p |= 0x200;
    if (s.assemble) p |= 0x400;
    if (s.high_quality_print) p |= 0x800;
    return static_cast<std::int32_t>(p);
}

std::string random_bytes(std::size_t n) {
    std::string out(n, '\0');
    // RAND_bytes takes an int count, so a larger request throws instead of being truncated.
    if (n > static_cast<std::size_t>(INT32_MAX) ||
        RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
        throw error::InternalError("OS CSPRNG must be available to encrypt");
    }
    return out;
}

std::string aes_cbc_encrypt(std::string_view data, std::string_view key) {
    // The IV leads the result, so a reader recovers it from the data itself. Ten bytes of input
    // yield 16 + 16 = 32 bytes.
    std::string out = random_bytes(16);
    out += cipher(EVP_aes_256_cbc(), key, out, data, true);
    return out;
}

std::string hash_2b(std::string_view password, std::string_view salt, std::string_view user_data) {
    std::string input;
    input.append(password).append(salt).append(user_data);
    // The first K is SHA-256 of password, salt and user data; each round below replaces it.
    std::string k = digest(EVP_sha256(), input);

    std::string k1;
    for (int round = 1;; ++round) {
        k1.clear();
        // With 64 copies, K1's length is a multiple of 16 whatever the part lengths are, so the
        // unpadded AES-128 call accepts it.
        for (int i = 0; i < 64; ++i) k1.append(password).append(k).append(user_data);
        // The key and IV are K's first two 16-byte halves. Every digest used here is at least 32
        // bytes, so both halves exist.
        const std::string e =
            cipher(EVP_aes_128_cbc(), std::string_view(k).substr(0, 16),
                   std::string_view(k).substr(16, 16), k1, false);
        // The first 16 bytes as a big-endian number modulo 3 equal their
        // sum modulo 3, since 256 = 1 (mod 3).
        unsigned sum = 0;
        for (int i = 0; i < 16; ++i) sum += static_cast<unsigned char>(e[static_cast<std::size_t>(i)]);
        const unsigned which = sum % 3;
        k = digest(which == 0 ? EVP_sha256() : which == 1 ? EVP_sha384() : EVP_sha512(), e);
        const auto last = static_cast<int>(static_cast<unsigned char>(e.back()));
        // At least 64 rounds run. After that, the loop stops once E's last byte is at most round -
        // 32, which happens by round 287 at the latest, since the byte cannot exceed 255.
        if (round >= 64 && last <= round - 32) break;
    }
    // SHA-384 and SHA-512 results are cut to 32 bytes.
    return k.substr(0, 32);
}

KeyMaterial make_key_material(const Encryption& settings) {
    const std::string_view user = password_bytes(settings.user_password);
    const std::string zero_iv(16, '\0');

    KeyMaterial keys;
    keys.file_key = random_bytes(32);

    const std::string user_validation_salt = random_bytes(8);
    const std::string user_key_salt = random_bytes(8);
    // U is the 32-byte validation hash followed by both salts, 48 bytes in all.
    keys.u = hash_2b(user, user_validation_salt, {}) + user_validation_salt + user_key_salt;
    // UE wraps the 32-byte file key as two unpadded CBC blocks with a zero IV, keyed by the hash
    // with the key salt.
    keys.ue = cipher(EVP_aes_256_cbc(), hash_2b(user, user_key_salt, {}), zero_iv, keys.file_key, false);

    // Without an owner password of the caller's, the owner entries are keyed
    // by a random one that is never kept: were they keyed by the user
    // password (or by an empty one), whoever opens the file would get owner
    // rights, and the permissions would restrict nobody.
    const bool owner_given = settings.owner_password && !settings.owner_password->empty();
    const std::string random_owner = owner_given ? std::string() : random_bytes(32);
    const std::string_view owner =
        owner_given ? password_bytes(*settings.owner_password) : std::string_view(random_owner);
    const std::string owner_validation_salt = random_bytes(8);
    const std::string owner_key_salt = random_bytes(8);
    // The owner hashes take all 48 bytes of U as user data, so U must be final before this point.
    keys.o = hash_2b(owner, owner_validation_salt, keys.u) + owner_validation_salt + owner_key_salt;
    keys.oe = cipher(EVP_aes_256_cbc(), hash_2b(owner, owner_key_salt, keys.u), zero_iv,
                     keys.file_key, false);

    const auto p = static_cast<std::uint32_t>(permissions(settings));
    std::string perms;
    // P is stored little-endian: 0xFFFFFFFC becomes FC FF FF FF.
    for (int i = 0; i < 4; ++i) perms.push_back(static_cast<char>((p >> (8 * i)) & 0xFF));
    perms += "\xFF\xFF\xFF\xFF";
    perms += "Tadb";  // "T": metadata is encrypted
    perms += random_bytes(4);
    // The 16 bytes are exactly one AES block, so ECB without padding yields 16 bytes.
    keys.perms = cipher(EVP_aes_256_ecb(), keys.file_key, {}, perms, false);

    keys.id = random_bytes(16);
    return keys;
}

std::vector<std::uint8_t> encrypt_pdf(const std::vector<std::uint8_t>& plain,
                                      const Encryption& settings) {
    const std::string_view text(reinterpret_cast<const char*>(plain.data()), plain.size());
    parse::File file = parse::parse_file(text);
    const KeyMaterial keys = make_key_material(settings);

    for (auto& object : file.objects) {
        // Last to first, so the recorded positions of earlier strings stay valid.
        for (auto it = object.strings.rbegin(); it != object.strings.rend(); ++it) {
            // Each string is replaced by the hexadecimal form of its IV plus ciphertext. That form
            // has a different length than the original, which is why later positions would shift.
            object.text.replace(it->start, it->end - it->start,
                                serialize::hex_string(aes_cbc_encrypt(it->bytes, keys.file_key)));
        }
        // Stream data grows by the IV and the padding; the serializer rewrites /Length to match.
        if (object.stream) object.stream = aes_cbc_encrypt(*object.stream, keys.file_key);
    }
    // The /Encrypt dictionary is written only after this loop, so its own strings stay plain.
    return serialize::write(file.objects, file.trailer, keys, permissions(settings));
}

}  // namespace vellum::emit::encrypt
