/*
 * Signs, verifies and generates Ed25519 keys through libsodium, with keys and signatures crossing
 * the interface as hex text. The four methods that return a Status or a Result initialise the
 * library first, then decode their hex inputs to the exact byte length the primitive expects, so
 * libsodium is not handed a short buffer. No state is kept between calls except the outcome of
 * that initialisation.
 */
#include "platform/packages/PublisherSignature.h"

#include <sodium.h>

#include <vector>

namespace packages {
using base::Status;
using base::StatusCode;

namespace {
Status EnsureSodium() {
    // The function-local static runs sodium_init once, even when several threads arrive together,
    // and a failure is remembered rather than retried. A result of 1 means already initialised,
    // hence the test for negatives.
    static const int ready = sodium_init();
    if (ready < 0) return Status::Error(StatusCode::Internal, "libsodium could not be initialised");
    return Status::Ok();
}

Status Invalid(std::string text) { return Status::Error(StatusCode::InvalidArgument, std::move(text)); }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool FromHex(std::string_view hex, size_t expectedBytes, std::vector<unsigned char>& out) {
    hex = Trim(hex);
    // The length is compared after trimming, so a key file ending in a newline passes: 65
    // characters become 64, which is 32 * 2.
    if (hex.size() != expectedBytes * 2) return false;
    out.assign(expectedBytes, 0);
    size_t got = 0;
    // With no ignore set and no end pointer, libsodium fails at the first character that is not a
    // hex digit, so separators inside the text are rejected.
    if (sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &got, nullptr) != 0) return false;
    return got == expectedBytes;
}

std::string ToHex(const unsigned char* data, size_t n) {
    // sodium_bin2hex also writes a terminating NUL: 32 bytes need 65 characters, and the pop_back
    // below leaves 64.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, n);
    out.pop_back();
    return out;
}
}  // namespace

Status PublisherSignature::Verify(std::string_view message, std::string_view signatureText,
                                  std::string_view publicKeyHex) {
    if (auto s = EnsureSodium(); !s.IsOk()) return s;
    std::vector<unsigned char> pk, sig;
    if (!FromHex(publicKeyHex, crypto_sign_PUBLICKEYBYTES, pk))
        return Invalid("the publisher key is not a 32-byte hex key");
    if (!FromHex(signatureText, crypto_sign_BYTES, sig)) return Invalid("the signature is not a 64-byte hex signature");
    if (crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                    pk.data()) != 0)
        return Invalid("the signature does not verify against the publisher key");
    return Status::Ok();
}

base::Result<std::string> PublisherSignature::Sign(std::string_view message, std::string_view secretKeyHex) {
    if (auto s = EnsureSodium(); !s.IsOk()) return s;
    std::vector<unsigned char> sk;
    if (!FromHex(secretKeyHex, crypto_sign_SECRETKEYBYTES, sk))
        return Invalid("the secret key is not a 64-byte hex key");
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                         sk.data());
    // Overwrites the decoded key before the vector frees its memory; a plain memset here could be
    // optimised away.
    sodium_memzero(sk.data(), sk.size());
    return ToHex(sig, sizeof sig);
}

base::Result<PublisherSignature::KeyPair> PublisherSignature::Generate() {
    if (auto s = EnsureSodium(); !s.IsOk()) return s;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    KeyPair kp{ToHex(pk, sizeof pk), ToHex(sk, sizeof sk)};
    sodium_memzero(sk, sizeof sk);
    return kp;
}

base::Result<std::string> PublisherSignature::PublicKeyOf(std::string_view secretKeyHex) {
    if (auto s = EnsureSodium(); !s.IsOk()) return s;
    std::vector<unsigned char> sk;
    if (!FromHex(secretKeyHex, crypto_sign_SECRETKEYBYTES, sk))
        return Invalid("the secret key is not a 64-byte hex key");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    // Copies the public half, the last 32 of the 64 bytes, out of the secret key.
    crypto_sign_ed25519_sk_to_pk(pk, sk.data());
    sodium_memzero(sk.data(), sk.size());
    return ToHex(pk, sizeof pk);
}

bool PublisherSignature::IsPublicKeyText(std::string_view publicKeyHex) {
    std::vector<unsigned char> pk;
    return FromHex(publicKeyHex, crypto_sign_PUBLICKEYBYTES, pk);
}

}  // namespace packages
