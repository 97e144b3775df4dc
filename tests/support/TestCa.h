#pragma once
// A throw-away certificate authority for tests: made at run time in a fresh temporary folder
// (removed with the object), it issues PEM certificates and keys for the HTTPS test servers.
// The constructor issues the two most tests need: one for 127.0.0.1 and localhost, and one for
// a host name that no test connects to (certificate-name mismatch).

#include <string>
#include <vector>

namespace testing_support {

class TestCa {
public:
    struct Issued {
        std::string CertFile;
        std::string KeyFile;
    };

    TestCa();
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    // One CA per test process, made on first use (for suites that need no CA of their own).
    static TestCa& Shared();

    const std::string& Folder() const { return _folder; }
    const std::string& CaFile() const { return _caFile; }   // the CA certificate (PEM), for clients
    const Issued& Server() const { return _server; }        // 127.0.0.1 and localhost
    const Issued& WrongHost() const { return _wrongHost; }  // "wrong-host.invalid" only

    // Issues another server certificate signed by this CA for the given names and addresses.
    Issued Issue(const std::string& fileStem, const std::vector<std::string>& dnsNames,
                 const std::vector<std::string>& ipAddresses);

private:
    std::string _folder;
    std::string _caFile;
    Issued _server;
    Issued _wrongHost;
    void* _caKey = nullptr;   // EVP_PKEY*
    void* _caCert = nullptr;  // X509*
};

}  // namespace testing_support
