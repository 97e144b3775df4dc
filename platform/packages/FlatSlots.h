#pragma once
// Open-addressing lookup tables keyed by strings that live elsewhere (a manifest's bundles, a
// buffer of names): no node or key copy per entry. A slot holds a 1-based entry (0 = empty) in
// its low half and the key's hash in its high half, so that a probe reads a key only when the
// hashes agree. Tables are powers of two, at least twice the entry count (SlotCountFor).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace packages::flat {

inline size_t SlotCountFor(size_t entries) {
    size_t n = 16;
    while (n < entries * 2) n *= 2;
    return n;
}

// The 1-based entry a slot holds (0: empty).
inline uint32_t EntryOf(uint64_t slot) { return static_cast<uint32_t>(slot); }

// Finds `key` in `slots`, or the empty slot where it belongs. `keyOf` maps a 1-based entry to
// its key. A new entry is stored as `tag | entry`, the tag (the hash's high half) given back
// through `hashOut`.
template <class Slots, class KeyOf>
auto& SlotOf(Slots& slots, std::string_view key, KeyOf keyOf, uint64_t* hashOut = nullptr) {
    const size_t hash = std::hash<std::string_view>{}(key);
    const uint64_t tag = static_cast<uint64_t>(hash >> 32) << 32;
    if (hashOut) *hashOut = tag;
    const size_t mask = slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        uint64_t s = slots[i];
        if (s == 0 || ((s & ~0xffffffffull) == tag && keyOf(EntryOf(s)) == key)) return slots[i];
    }
}

}  // namespace packages::flat
