#pragma once
// Result code of CodeLoader::LoadMetadataForAOTAssembly.

namespace codeloader {

enum class MetadataResult : int {
    OK = 0,
    InvalidImage = 1,        // not a metadata image: bad magic, malformed header, bad name
    UnsupportedVersion = 2,  // a metadata image of a format version this loader does not read
    ChecksumMismatch = 3,    // the payload does not have the SHA-256 its header states
    AlreadyRegistered = 4,   // metadata of that assembly name is registered already
    InvalidMode = 5,         // the mode is no MetadataMode value
};

// The enumerator's name ("OK", "InvalidImage", ...); "Unknown" for a value outside the enum.
const char* MetadataResultName(MetadataResult result);

}  // namespace codeloader
