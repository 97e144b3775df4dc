#include "platform/packages/PublisherSignature.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace packages {

namespace {
void EnsureSodium() {
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("libsodium could not be initialised");
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool FromHex(std::string_view hex, size_t expectedBytes, std::vector<unsigned char>& out) {
    hex = Trim(hex);
    if (hex.size() != expectedBytes * 2) return false;
    out.assign(expectedBytes, 0);
    size_t got = 0;
    if (sodium_hex2bin(out.data(), out.size(), hex.data(), hex.size(), nullptr, &got, nullptr) != 0) return false;
    return got == expectedBytes;
}

std::string ToHex(const unsigned char* data, size_t n) {
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, n);
    out.pop_back();
    return out;
}
}  // namespace

std::string PublisherSignature::Verify(std::string_view message, std::string_view signatureText,
                                       std::string_view publicKeyHex) {
    EnsureSodium();
    std::vector<unsigned char> pk, sig;
    if (!FromHex(publicKeyHex, crypto_sign_PUBLICKEYBYTES, pk)) return "the publisher key is not a 32-byte hex key";
    if (!FromHex(signatureText, crypto_sign_BYTES, sig)) return "the signature is not a 64-byte hex signature";
    if (crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                    pk.data()) != 0)
        return "the signature does not verify against the publisher key";
    return "";
}

std::string PublisherSignature::Sign(std::string_view message, std::string_view secretKeyHex) {
    EnsureSodium();
    std::vector<unsigned char> sk;
    if (!FromHex(secretKeyHex, crypto_sign_SECRETKEYBYTES, sk)) throw std::runtime_error("the secret key is not a 64-byte hex key");
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk.data());
    sodium_memzero(sk.data(), sk.size());
    return ToHex(sig, sizeof sig);
}

PublisherSignature::KeyPair PublisherSignature::Generate() {
    EnsureSodium();
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    KeyPair kp{ToHex(pk, sizeof pk), ToHex(sk, sizeof sk)};
    sodium_memzero(sk, sizeof sk);
    return kp;
}

std::string PublisherSignature::PublicKeyOf(std::string_view secretKeyHex) {
    EnsureSodium();
    std::vector<unsigned char> sk;
    if (!FromHex(secretKeyHex, crypto_sign_SECRETKEYBYTES, sk)) throw std::runtime_error("the secret key is not a 64-byte hex key");
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    crypto_sign_ed25519_sk_to_pk(pk, sk.data());
    sodium_memzero(sk.data(), sk.size());
    return ToHex(pk, sizeof pk);
}

bool PublisherSignature::IsPublicKeyText(std::string_view publicKeyHex) {
    std::vector<unsigned char> pk;
    return FromHex(publicKeyHex, crypto_sign_PUBLICKEYBYTES, pk);
}

}  // namespace packages
