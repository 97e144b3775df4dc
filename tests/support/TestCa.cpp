/*
 * Builds a small certificate hierarchy with OpenSSL: the constructor makes a temporary folder, a
 * self-signed P-256 root and two server certificates, and Issue signs further ones with the same
 * root. NewCertificate fills the parts common to both kinds, then the caller sets the issuer, adds
 * extensions and signs last, because the signature covers everything before it. Failures that are
 * checked throw std::runtime_error through Fail. The object owns the root's key and certificate
 * until its destructor, while an issued pair lives on only as PEM files in the folder.
 */
#include "tests/support/TestCa.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace testing_support {
namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("TestCa: " + what); }

EVP_PKEY* NewKey() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key) Fail("EC key generation failed");
    return key;
}

// The context lets OpenSSL derive values from the certificates: "hash" reads the subject's public
// key, and "keyid:always" copies the issuer's subject key identifier. So the key must be set
// first, and the root needs its own identifier before it issues anything.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) Fail(std::string("bad extension ") + value);
    // X509_add_ext stores a copy, so ext is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// A certificate valid from a day ago for thirty days, with a random serial.
X509* NewCertificate(EVP_PKEY* key, const std::string& commonName) {
    X509* cert = X509_new();
    // The version field counts from zero: 2 means X.509 v3, which extensions require.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // With the top bit clear the serial fits 16 bytes in DER; a first byte of 0x80 or more would
    // need a zero byte in front to stay positive.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert), -24 * 3600L);
    X509_gmtime_adj(X509_getm_notAfter(cert), 30 * 24 * 3600L);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Launcher Tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                               -1, 0);
    return cert;
}

// Writes the certificate when cert is given, otherwise the key, unencrypted. The file is closed
// before a failed write is reported, so the throw does not leak the handle.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) Fail("cannot write " + path);
    bool ok =
        cert ? PEM_write_X509(f, cert) == 1 : PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(f);
    if (!ok) Fail("PEM write failed for " + path);
}

}  // namespace

TestCa::TestCa() {
    std::string base = std::filesystem::temp_directory_path() / "launcher-testca-XXXXXX";
    // mkdtemp replaces the X characters in place, so base holds the real folder name afterwards.
    if (!mkdtemp(base.data())) Fail("mkdtemp failed");
    _folder = base;

    auto* key = NewKey();
    X509* cert = NewCertificate(key, "Launcher Test CA");
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert, cert, NID_subject_key_identifier, "hash");
    if (X509_sign(cert, key, EVP_sha256()) == 0) Fail("CA signing failed");
    _caKey = key;
    _caCert = cert;
    _caFile = _folder + "/ca.pem";
    WritePem(_caFile, cert, nullptr);

    // Issue reads _folder, _caCert and _caKey, so these calls must stay after all three are set.
    _server = Issue("server", {"localhost"}, {"127.0.0.1"});
    _wrongHost = Issue("wrong-host", {"wrong-host.invalid"}, {});
}

TestCa::~TestCa() {
    X509_free(static_cast<X509*>(_caCert));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(_caKey));
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(_folder, ec);
}

TestCa& TestCa::Shared() {
    static TestCa ca;
    return ca;
}

TestCa::Issued TestCa::Issue(const std::string& fileStem, const std::vector<std::string>& dnsNames,
                             const std::vector<std::string>& ipAddresses) {
    auto* caCert = static_cast<X509*>(_caCert);
    auto* caKey = static_cast<EVP_PKEY*>(_caKey);
    EVP_PKEY* key = NewKey();
    // The common name is the first DNS name, or else the first address; with both lists empty,
    // at(0) throws std::out_of_range.
    X509* cert = NewCertificate(key, dnsNames.empty() ? ipAddresses.at(0) : dnsNames.front());
    X509_set_issuer_name(cert, X509_get_subject_name(caCert));
    std::string san;
    for (const auto& dns : dnsNames) san += (san.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto& ip : ipAddresses) san += (san.empty() ? "IP:" : ",IP:") + ip;
    AddExtension(cert, caCert, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert, caCert, NID_key_usage, "critical,digitalSignature,keyEncipherment");
    AddExtension(cert, caCert, NID_ext_key_usage, "serverAuth");
    AddExtension(cert, caCert, NID_subject_alt_name, san.c_str());
    AddExtension(cert, caCert, NID_authority_key_identifier, "keyid:always");
    if (X509_sign(cert, caKey, EVP_sha256()) == 0) Fail("certificate signing failed");

    // Reusing a file stem overwrites the earlier pair; the constructor already uses "server" and
    // "wrong-host".
    Issued issued{_folder + "/" + fileStem + ".pem", _folder + "/" + fileStem + ".key"};
    WritePem(issued.CertFile, cert, nullptr);
    WritePem(issued.KeyFile, nullptr, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return issued;
}

}  // namespace testing_support
