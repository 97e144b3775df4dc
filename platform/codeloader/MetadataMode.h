#pragma once
// How a metadata image is registered. This stand-in records the mode with the image and treats
// both alike (see CodeLoader::LoadMetadataForAOTAssembly).

namespace codeloader {

enum class MetadataMode : int {
    Consistent = 1,  // the metadata is that of exactly the compiled assembly
    SuperSet = 2,    // the metadata may describe more than the compiled assembly holds
};

// "Consistent", "SuperSet"; "Unknown" for a value outside the enum.
const char* MetadataModeName(MetadataMode mode);

}  // namespace codeloader
