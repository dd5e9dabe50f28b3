#include "common/text/UnitSort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

namespace corvalelib {

namespace {

// Four units are taken at a time, each in 16 bits with 0 past the end, so that chunks order as
// their units do. A key that ends within its chunk is then a prefix of every longer key of the
// same chunk, whose units past its end can only be NULs: it comes before them, and of two such
// keys the shorter first.
constexpr size_t kChunkUnits = 4;

// A string to sort: where its units are, which of the strings it is, and its chunk at the
// depth being sorted, held here so that a partition reads no string.
struct Key {
  const char16_t* units;
  uint32_t size;
  uint32_t index;
  uint64_t chunk;

  std::u16string_view From(size_t depth) const { return {units + depth, size - depth}; }
  void LoadChunk(size_t depth) {
    if (depth + kChunkUnits <= size) {  // most keys: the chunk whole, with no unit past the end
      chunk = uint64_t{units[depth]} << 48 | uint64_t{units[depth + 1]} << 32 |
              uint64_t{units[depth + 2]} << 16 | uint64_t{units[depth + 3]};
      return;
    }
    chunk = 0;
    for (size_t i = depth; i < depth + kChunkUnits; ++i) {
      chunk = (chunk << 16) | (i < size ? uint64_t{units[i]} : 0);
    }
  }
  // Whether the key ends within its chunk at depth.
  bool EndsInChunk(size_t depth) const { return size <= depth + kChunkUnits; }
};

// Below this many keys, insertion sort from the common depth beats partitioning.
constexpr size_t kInsertionKeys = 12;

void InsertionSort(Key* keys, size_t count, size_t depth) {
  for (size_t i = 1; i < count; ++i) {
    const Key key = keys[i];
    const std::u16string_view tail = key.From(depth);
    size_t j = i;
    for (; j > 0 && tail < keys[j - 1].From(depth); --j) keys[j] = keys[j - 1];
    keys[j] = key;
  }
}

// Every key of keys[0, count) shares its first depth units with the others and holds its
// chunk at depth. The smaller parts are sorted by recursion and the largest by the loop, so
// the stack grows with log2(count), never with the length of a key.
void RadixQuicksort(Key* keys, size_t count, size_t depth) {
  while (count > kInsertionKeys) {
    const uint64_t a = keys[0].chunk;
    const uint64_t b = keys[count / 2].chunk;
    const uint64_t c = keys[count - 1].chunk;
    const uint64_t pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
    // keys[0, less) below the pivot, [less, i) equal, [greater, count) above.
    size_t less = 0;
    size_t i = 0;
    size_t greater = count;
    while (i < greater) {
      const uint64_t chunk = keys[i].chunk;
      if (chunk < pivot) {
        std::swap(keys[less++], keys[i++]);
      } else if (chunk > pivot) {
        std::swap(keys[i], keys[--greater]);
      } else {
        ++i;
      }
    }
    struct Part {
      Key* keys;
      size_t count;
      size_t depth;
    };
    // The pivot's keys: those that end in its chunk first, the shorter first (of one length
    // they are the same key), then the others from the next chunk.
    Part equal{keys + less, greater - less, depth + kChunkUnits};
    size_t ended = 0;
    for (size_t k = 0; k < equal.count; ++k) {
      if (equal.keys[k].EndsInChunk(depth)) {
        std::swap(equal.keys[ended++], equal.keys[k]);
      } else {
        equal.keys[k].LoadChunk(equal.depth);
      }
    }
    std::sort(equal.keys, equal.keys + ended,
              [](const Key& x, const Key& y) { return x.size < y.size; });
    equal.keys += ended;
    equal.count -= ended;
    Part parts[] = {{keys, less, depth}, equal, {keys + greater, count - greater, depth}};
    std::sort(std::begin(parts), std::end(parts),
              [](const Part& x, const Part& y) { return x.count < y.count; });
    RadixQuicksort(parts[0].keys, parts[0].count, parts[0].depth);
    RadixQuicksort(parts[1].keys, parts[1].count, parts[1].depth);
    keys = parts[2].keys;
    count = parts[2].count;
    depth = parts[2].depth;
  }
  InsertionSort(keys, count, depth);
}

// The keys of the strings, sorted.
template <class String>
std::vector<Key> SortedKeys(const std::vector<String>& strings) {
  std::vector<Key> keys;
  keys.reserve(strings.size());
  for (const String& string : strings) {
    Key key{string.data(), static_cast<uint32_t>(string.size()), static_cast<uint32_t>(keys.size()),
            0};
    key.LoadChunk(0);
    keys.push_back(key);
  }
  RadixQuicksort(keys.data(), keys.size(), 0);
  return keys;
}

// Equal keys are equal bytes; compared so, not unit by unit.
bool SameUnits(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

}  // namespace

void SortUniqueByCodeUnit(std::vector<std::u16string>& strings) {
  std::vector<std::u16string> sorted;
  sorted.reserve(strings.size());
  for (const Key& key : SortedKeys(strings)) {
    std::u16string& string = strings[key.index];
    if (sorted.empty() || !SameUnits(sorted.back(), string)) sorted.push_back(std::move(string));
  }
  strings.swap(sorted);
}

void SortUniqueByCodeUnit(std::vector<std::u16string_view>& views) {
  // The keys hold the views themselves: they are written back in place.
  const std::vector<Key> keys = SortedKeys(views);
  size_t kept = 0;
  for (const Key& key : keys) {
    const std::u16string_view view(key.units, key.size);
    if (kept == 0 || !SameUnits(views[kept - 1], view)) views[kept++] = view;
  }
  views.resize(kept);
}

}  // namespace corvalelib
