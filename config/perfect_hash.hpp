// Perfect-hash maps over constant tables.
//
// The build chooses a seed and one displacement pair per bucket so that every
// key of a fixed set lands in a slot of its own (hash and displace). A lookup
// hashes the key once, reads its bucket's displacement, goes to that one slot
// and compares the key there: no probing, no allocation.
//
// The same hash is used by the asset generator (tools/) when it lays out the
// tables and by the program when it reads them, so both live in this header.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace config::perfect_hash {

struct Hashes {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

constexpr std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 31;
  return x;
}

// FNV-1a over the key's bytes, started from the seed, then two finalisers.
constexpr Hashes hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ mix(seed);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  const std::uint64_t a = mix(h);
  const std::uint64_t b = mix(h ^ 0x9e3779b97f4a7c15ULL);
  return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

// Slot of a key in a table of `slots` entries (slots > 0).
constexpr std::size_t slot_of(const Hashes& h, std::span<const Displacement> displacements, std::size_t slots) {
  const Displacement& d = displacements[h.bucket % displacements.size()];
  const std::uint64_t index = static_cast<std::uint64_t>(h.f1) + static_cast<std::uint64_t>(d.d1) * h.f2 + d.d2;
  return static_cast<std::size_t>(index % slots);
}

// A constant map whose entries are stored in slot order. `Entry` has a
// `key` member convertible to std::string_view.
template <class Entry>
struct Map {
  std::uint64_t seed = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  const Entry* find(std::string_view key) const {
    if (entries.empty() || displacements.empty()) return nullptr;
    const Entry& e = entries[slot_of(hash(key, seed), displacements, entries.size())];
    const std::string_view found = e.key;
    if (found.size() != key.size() || found != key) return nullptr;
    return &e;
  }
};

// Layout of a key set: the seed, the displacements and, for each slot, the
// index of the key that occupies it. Used at build time only.
struct Layout {
  std::uint64_t seed = 0;
  std::vector<Displacement> displacements;
  std::vector<std::size_t> slot_keys;
};

// Finds a layout for distinct keys; nothing when none is found within the
// bounded number of seeds (duplicate keys never have one).
inline std::optional<Layout> build(std::span<const std::string_view> keys) {
  const std::size_t n = keys.size();
  if (n == 0) return Layout{};
  const std::size_t bucket_count = (n + 3) / 4;
  constexpr std::uint32_t max_d = 256;
  for (std::uint64_t seed = 1; seed <= 64; ++seed) {
    std::vector<Hashes> hashes;
    hashes.reserve(n);
    for (auto k : keys) hashes.push_back(hash(k, seed));
    std::vector<std::vector<std::size_t>> buckets(bucket_count);
    for (std::size_t i = 0; i < n; ++i) buckets[hashes[i].bucket % bucket_count].push_back(i);
    std::vector<std::size_t> order(bucket_count);
    for (std::size_t i = 0; i < bucket_count; ++i) order[i] = i;
    // Largest buckets first: they are the hardest to place.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return buckets[a].size() > buckets[b].size(); });
    std::vector<Displacement> displacements(bucket_count, Displacement{0, 0});
    constexpr std::size_t empty = static_cast<std::size_t>(-1);
    std::vector<std::size_t> slot_keys(n, empty);
    bool placed_all = true;
    for (std::size_t b : order) {
      const auto& members = buckets[b];
      if (members.empty()) continue;
      bool placed = false;
      for (std::uint32_t d1 = 0; d1 < max_d && !placed; ++d1) {
        for (std::uint32_t d2 = 0; d2 < max_d && !placed; ++d2) {
          std::vector<std::size_t> slots;
          bool clash = false;
          for (std::size_t k : members) {
            const std::uint64_t index =
                static_cast<std::uint64_t>(hashes[k].f1) + static_cast<std::uint64_t>(d1) * hashes[k].f2 + d2;
            const std::size_t s = static_cast<std::size_t>(index % n);
            if (slot_keys[s] != empty) {
              clash = true;
              break;
            }
            for (std::size_t t : slots)
              if (t == s) {
                clash = true;
                break;
              }
            if (clash) break;
            slots.push_back(s);
          }
          if (clash) continue;
          for (std::size_t i = 0; i < members.size(); ++i) slot_keys[slots[i]] = members[i];
          displacements[b] = {d1, d2};
          placed = true;
        }
      }
      if (!placed) {
        placed_all = false;
        break;
      }
    }
    if (placed_all) return Layout{seed, std::move(displacements), std::move(slot_keys)};
  }
  return std::nullopt;
}

}  // namespace config::perfect_hash
