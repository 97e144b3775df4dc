#pragma once
// Ed25519 signatures of package manifests (libsodium). The publisher signs a manifest with the
// secret key it keeps to itself; the app holds only the public key (hex) and checks the ".sig"
// file, which holds the 64-byte detached signature as 128 hex characters.

#include "platform/base/Result.h"
#include "platform/base/Status.h"

#include <string>
#include <string_view>

namespace packages {

class PublisherSignature {
public:
    struct KeyPair {
        std::string PublicKeyHex;  // 64 hex characters
        std::string SecretKeyHex;  // 128 hex characters (seed followed by public key)
    };

    // Ok when `signatureText` (hex, surrounding white space ignored) is a valid signature of
    // `message` by `publicKeyHex`; otherwise InvalidArgument with a readable reason.
    static base::Status Verify(std::string_view message, std::string_view signatureText, std::string_view publicKeyHex);
    // The signature as hex; InvalidArgument for a malformed secret key.
    static base::Result<std::string> Sign(std::string_view message, std::string_view secretKeyHex);
    // Internal only when the crypto library cannot be initialised.
    static base::Result<KeyPair> Generate();
    // The public key that belongs to a secret key (hex); InvalidArgument for a malformed key.
    static base::Result<std::string> PublicKeyOf(std::string_view secretKeyHex);
    static bool IsPublicKeyText(std::string_view publicKeyHex);
};

}  // namespace packages
