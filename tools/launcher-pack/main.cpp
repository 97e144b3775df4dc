// launcher-pack: builds and signs resource package versions, and makes signing keys.
//
//   launcher-pack build --package NAME --version V --out DIR --key SECRET_KEY_FILE
//                       [--assets DIR] [--rules RULES.json] [--extra ADDRESS=FILE]...
//   launcher-pack keygen --secret-out FILE [--public-out FILE] [--if-missing]
//
// The secret key is read from (or written to) a file and never printed. keygen prints the public
// key (hex) on stdout; with --if-missing an existing secret key file is kept and its public key
// printed (and written) again.

#include "platform/base/AtomicFile.h"
#include "platform/packages/PublisherSignature.h"
#include "tools/launcher-pack/PackBuilder.h"

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

// Returns the exit status for a bad command line, so callers can write "return Usage()".
int Usage() {
    std::cerr << "usage:\n"
                 "  launcher-pack build --package NAME --version V --out DIR --key SECRET_KEY_FILE\n"
                 "                      [--assets DIR] [--rules RULES.json] [--extra ADDRESS=FILE]...\n"
                 "  launcher-pack keygen --secret-out FILE [--public-out FILE] [--if-missing]\n";
    return 2;
}

// Strips trailing line ends and spaces only; keygen ends its key files with a newline that must
// not become part of the key.
std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

// Checks only that the file can be read within 4096 bytes. Whether the text is a valid key shows
// later, when it is used to sign or to derive the public key.
bool ReadSecretKey(const std::string& file, std::string& keyHex, std::string& error) {
    auto text = base::AtomicFile::Read(file, 4096);
    if (!text.IsOk()) {
        error = text.GetStatus().Text();
        return false;
    }
    keyHex = Trim(text.Value());
    return true;
}

// Exit status is 2 for a bad command line and 1 when the rules, the key or the packing fail. A
// repeated option overrides the earlier one, except --extra, which accumulates.
int Build(const std::vector<std::string>& args) {
    pack::PackOptions o;
    std::string keyFile, rulesFile;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the option's value and steps i past it. With nothing left it
        // returns false, so the chain below falls through to the "incomplete option" branch. It
        // runs only after the option name matched, so no argument is consumed by mistake.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--package" && value(v)) o.PackageName = v;
        else if (a == "--version" && value(v)) o.Version = v;
        else if (a == "--out" && value(v)) o.OutDir = v;
        else if (a == "--assets" && value(v)) o.AssetDir = v;
        else if (a == "--rules" && value(v)) rulesFile = v;
        else if (a == "--key" && value(v)) keyFile = v;
        else if (a == "--extra" && value(v)) {
            // Splits at the first '=', so the file part may contain more of them: "a/b.txt=x=y"
            // gives address "a/b.txt" and file "x=y". An address containing '=' cannot be given
            // this way.
            auto eq = v.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == v.size()) {
                std::cerr << "launcher-pack: --extra takes ADDRESS=FILE, not \"" << v << "\"\n";
                return 2;
            }
            o.ExtraInputs.push_back({v.substr(0, eq), v.substr(eq + 1)});
        } else {
            std::cerr << "launcher-pack: unknown or incomplete option " << a << "\n";
            return Usage();
        }
    }
    // An option given with an empty value counts as missing. --assets, --rules and --extra stay
    // optional.
    if (o.PackageName.empty() || o.Version.empty() || o.OutDir.empty() || keyFile.empty()) return Usage();
    if (!rulesFile.empty()) {
        if (auto s = o.Rules.LoadFromFile(rulesFile); !s.IsOk()) {
            std::cerr << "launcher-pack: " << s.Text() << "\n";
            return 1;
        }
    }
    std::string error;
    if (!ReadSecretKey(keyFile, o.SecretKeyHex, error)) {
        std::cerr << "launcher-pack: signing key: " << error << "\n";
        return 1;
    }
    std::string summary;
    // A non-empty return is the error text; summary is filled in only on success.
    if (auto e = pack::PackBuilder::Build(o, summary); !e.empty()) {
        std::cerr << "launcher-pack: " << e << "\n";
        return 1;
    }
    std::cout << summary << "\n";
    return 0;
}

// Both branches below end with publicHex set, so writing and printing it is shared by a new and a
// kept key.
int Keygen(const std::vector<std::string>& args) {
    std::string secretOut, publicOut;
    bool ifMissing = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--secret-out" && i + 1 < args.size()) secretOut = args[++i];
        else if (args[i] == "--public-out" && i + 1 < args.size()) publicOut = args[++i];
        else if (args[i] == "--if-missing") ifMissing = true;
        else return Usage();
    }
    if (secretOut.empty()) return Usage();
    std::string publicHex;
    // Tests existence, not readability: a key file that exists but cannot be read is reported as
    // an error below instead of being treated as missing.
    if (ifMissing && ::access(secretOut.c_str(), F_OK) == 0) {
        std::string key, error;
        if (!ReadSecretKey(secretOut, key, error)) {
            std::cerr << "launcher-pack: " << error << "\n";
            return 1;
        }
        // Derives the public key from the secret alone, so a lost public key file can be
        // recreated. It also rejects a file that holds something else, which is left untouched.
        auto publicKey = packages::PublisherSignature::PublicKeyOf(key);
        if (!publicKey.IsOk()) {
            std::cerr << "launcher-pack: " << secretOut << " does not hold a valid secret key\n";
            return 1;
        }
        publicHex = std::move(publicKey).Value();
    } else {
        // Also reached without --if-missing when the file exists; the NoReplace write below then
        // keeps the old key from being replaced, as it does if the file appears after the check
        // above.
        auto generated = packages::PublisherSignature::Generate();
        if (!generated.IsOk()) {
            std::cerr << "launcher-pack: " << generated.GetStatus().Text() << "\n";
            return 1;
        }
        auto& kp = generated.Value();
        // Readable by the owner only, never over an existing key, and whole or not at all.
        base::AtomicFile::WriteOptions options;
        options.Mode = 0600;
        options.NoReplace = true;
        // The secret is stored before the public key is written or printed, so no public key is
        // handed out whose secret was lost to a failed write.
        if (auto s = base::AtomicFile::Write(secretOut, kp.SecretKeyHex + "\n", true, options); !s.IsOk()) {
            std::cerr << "launcher-pack: " << s.Text() << "\n";
            return 1;
        }
        publicHex = kp.PublicKeyHex;
    }
    if (!publicOut.empty()) {
        if (auto s = base::AtomicFile::Write(publicOut, publicHex + "\n", false); !s.IsOk()) {
            std::cerr << "launcher-pack: " << s.Text() << "\n";
            return 1;
        }
    }
    // Standard output carries nothing but the key, as errors go to stderr, so a script can capture
    // it directly.
    std::cout << publicHex << "\n";
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before args is built: with no mode argument, argv + 2 would lie beyond argv +
    // argc. With a mode alone, args is empty and the subcommand reports its missing options.
    if (argc < 2) return Usage();
    std::string mode = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (mode == "build") return Build(args);
    if (mode == "keygen") return Keygen(args);
    return Usage();
}
