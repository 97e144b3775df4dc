#pragma once
// A text asset: its name, its content as text and as bytes.

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

class TextBlob {
public:
    TextBlob() = default;
    TextBlob(std::string name, std::vector<uint8_t> bytes) : _name(std::move(name)), _bytes(std::move(bytes)) {}

    const std::string& Name() const { return _name; }
    std::string Text() const { return std::string(_bytes.begin(), _bytes.end()); }
    const std::vector<uint8_t>& Bytes() const { return _bytes; }

private:
    std::string _name;
    std::vector<uint8_t> _bytes;
};

}  // namespace engine
