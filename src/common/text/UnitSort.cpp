#include "common/text/UnitSort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

namespace corvalelib {

namespace {

// A string to sort, by where its units are and which of the strings it is.
struct Key {
  const char16_t* units;
  uint32_t size;
  uint32_t index;

  std::u16string_view From(size_t depth) const { return {units + depth, size - depth}; }
};

// The unit at depth, or -1 past the end, which sorts first.
int UnitAt(const Key& key, size_t depth) { return depth < key.size ? key.units[depth] : -1; }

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

// Every key of keys[0, count) shares its first depth units with the others. The smaller
// parts are sorted by recursion and the largest by the loop, so the stack grows with
// log2(count), never with the length of a key.
void RadixQuicksort(Key* keys, size_t count, size_t depth) {
  while (count > kInsertionKeys) {
    const int a = UnitAt(keys[0], depth);
    const int b = UnitAt(keys[count / 2], depth);
    const int c = UnitAt(keys[count - 1], depth);
    const int pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
    // keys[0, less) below the pivot, [less, i) equal, [greater, count) above.
    size_t less = 0;
    size_t i = 0;
    size_t greater = count;
    while (i < greater) {
      const int unit = UnitAt(keys[i], depth);
      if (unit < pivot) {
        std::swap(keys[less++], keys[i++]);
      } else if (unit > pivot) {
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
    // The equal part ends at the pivot's unit; past the end of a key it is all one key.
    Part parts[] = {{keys, less, depth},
                    {keys + less, pivot < 0 ? 0 : greater - less, depth + 1},
                    {keys + greater, count - greater, depth}};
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

}  // namespace

void SortUniqueByCodeUnit(std::vector<std::u16string>& strings) {
  std::vector<Key> keys;
  keys.reserve(strings.size());
  for (const std::u16string& string : strings) {
    keys.push_back(Key{string.data(), static_cast<uint32_t>(string.size()),
                       static_cast<uint32_t>(keys.size())});
  }
  RadixQuicksort(keys.data(), keys.size(), 0);
  std::vector<std::u16string> sorted;
  sorted.reserve(keys.size());
  for (const Key& key : keys) {
    std::u16string& string = strings[key.index];
    if (sorted.empty() || sorted.back() != string) sorted.push_back(std::move(string));
  }
  strings.swap(sorted);
}

}  // namespace corvalelib
