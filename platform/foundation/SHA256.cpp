#include "platform/foundation/SHA256.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <stdexcept>

namespace ravelmoss::foundation {

std::array<std::uint8_t, 32> sha256(std::string_view bytes)
{
    // libcrypto sets itself up on first use and registers its clean-up with
    // atexit. A first use while the process exits (a background job ending
    // its work) can't register it, and leaves libcrypto without its locks.
    // Set up without that registration, it works at any time.
    static const bool ready = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (!ready)
        throw std::runtime_error("SHA-256 is unavailable in this system's libcrypto");
    if (!EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) || length != 32)
        throw std::runtime_error("SHA-256 is unavailable in this system's libcrypto");
    return digest;
}

std::string sha256Hex(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    const auto digest = sha256(bytes);
    std::string text;
    text.reserve(64);
    for (std::uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 15]);
    }
    return text;
}

} // namespace ravelmoss::foundation
