#include "common/text/UnitSort.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

namespace corvalelib {

namespace {

// Four units are taken at a time, each in 16 bits with 0 past the end, so that chunks order as
// their units do. A key that ends within its chunk is then a prefix of every longer key of the
// same chunk, whose units past its end can only be NULs: it comes before them, and of two such
// keys the shorter first.
constexpr size_t kChunkUnits = 4;

// A string to sort, in 16 bytes so that a pass moves little: its chunk at the depth being sorted,
// held here so that a pass reads no string, which of the strings it is, and its size. Its units
// are looked up by index only when the next chunk is loaded.
struct Key {
  uint64_t chunk;
  uint32_t index;  // the top bit set once the key is known to repeat the one before it
  uint32_t size;
};
constexpr uint32_t kRepeat = uint32_t{1} << 31;

// Below this many keys, insertion sort beats partitioning; from this many, sample sort beats the
// three-way quicksort, whose branches on the pivot are mispredicted half the time.
constexpr size_t kInsertionKeys = 24;
constexpr size_t kSampleKeys = 128;

// Sample sort: 15 splitters, a tree of four levels, cut the keys into 31 buckets, each below,
// equal to or between them.
constexpr size_t kTreeLevels = 4;
constexpr size_t kSplitters = (size_t{1} << kTreeLevels) - 1;
constexpr size_t kBuckets = 2 * kSplitters + 1;
constexpr size_t kSample = 3 * (kSplitters + 1);

class Sorter {
 public:
  // spare and bucketOf have room for as many keys as are sorted.
  Sorter(const char16_t* const* units, Key* spare, uint8_t* bucketOf)
      : units_(units), spare_(spare), bucketOf_(bucketOf) {}

  uint64_t Chunk(const Key& key, size_t depth) const {
    const char16_t* units = units_[key.index & ~kRepeat];
    if (depth + kChunkUnits <= key.size) {  // most keys: the chunk whole, with no unit past the end
      return uint64_t{units[depth]} << 48 | uint64_t{units[depth + 1]} << 32 |
             uint64_t{units[depth + 2]} << 16 | uint64_t{units[depth + 3]};
    }
    uint64_t chunk = 0;
    for (size_t i = depth; i < depth + kChunkUnits; ++i)
      chunk = (chunk << 16) | (i < key.size ? uint64_t{units[i]} : 0);
    return chunk;
  }

  // Every key of keys[0, count) shares its first depth units with the others and holds its
  // chunk at depth. Each part but the largest is sorted by recursion, and so holds at most half
  // the keys: the stack grows with log2(count), never with the length of a key.
  void Sort(Key* keys, size_t count, size_t depth) const {
    while (count > kInsertionKeys) {
      if (count >= kSampleKeys) {
        SampleSortPass(keys, count, depth);
      } else {
        QuicksortPass(keys, count, depth);
      }
    }
    InsertionSort(keys, count, depth);
  }

 private:
  static bool EndsInChunk(const Key& key, size_t depth) { return key.size <= depth + kChunkUnits; }

  // Below 0, 0 or above as a orders before, with or after b, both holding their chunks at depth.
  int Compare(const Key& a, const Key& b, size_t depth) const {
    if (a.chunk != b.chunk) return a.chunk < b.chunk ? -1 : 1;
    if (!EndsInChunk(a, depth) && !EndsInChunk(b, depth)) {
      const char16_t* x = units_[a.index & ~kRepeat];
      const char16_t* y = units_[b.index & ~kRepeat];
      const size_t end = std::min(a.size, b.size);
      for (size_t i = depth + kChunkUnits; i < end; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    }
    return a.size < b.size ? -1 : a.size > b.size;
  }

  void InsertionSort(Key* keys, size_t count, size_t depth) const {
    for (size_t i = 1; i < count; ++i) {
      const Key key = keys[i];
      size_t j = i;
      for (; j > 0 && Compare(key, keys[j - 1], depth) < 0; --j) keys[j] = keys[j - 1];
      keys[j] = key;
    }
    for (size_t i = 1; i < count; ++i)
      if (Compare(keys[i], keys[i - 1], depth) == 0) keys[i].index |= kRepeat;
  }

  // Keys of one chunk at depth: those that end in it first, the shorter first (of one size they
  // are the same key, marked as repeats); the others get their next chunk. Returns how many ended.
  size_t SplitEnded(Key* keys, size_t count, size_t depth) const {
    size_t ended = 0;
    for (size_t k = 0; k < count; ++k) {
      if (EndsInChunk(keys[k], depth)) {
        std::swap(keys[ended++], keys[k]);
      } else {
        keys[k].chunk = Chunk(keys[k], depth + kChunkUnits);
      }
    }
    for (size_t i = 1; i < ended; ++i) {
      const Key key = keys[i];
      size_t j = i;
      for (; j > 0 && key.size < keys[j - 1].size; --j) keys[j] = keys[j - 1];
      keys[j] = key;
    }
    for (size_t i = 1; i < ended; ++i)
      if (keys[i].size == keys[i - 1].size) keys[i].index |= kRepeat;
    return ended;
  }

  // A part of the keys, by the pass that made it, with the depth it is to be sorted from.
  struct Part {
    Key* keys;
    size_t count;
    size_t depth;
  };

  // The keys of one chunk at depth, those that ended left behind: what remains to sort.
  Part EqualPart(Key* keys, size_t count, size_t depth) const {
    const size_t ended = SplitEnded(keys, count, depth);
    return {keys + ended, count - ended, depth + kChunkUnits};
  }

  // Sorts every part but the largest, and leaves that one in keys, count and depth.
  void SortAllButLargest(const Part* parts, size_t partCount, Key*& keys, size_t& count,
                         size_t& depth) const {
    const Part* largest = std::max_element(
        parts, parts + partCount, [](const Part& x, const Part& y) { return x.count < y.count; });
    for (const Part* part = parts; part != parts + partCount; ++part)
      if (part != largest) Sort(part->keys, part->count, part->depth);
    keys = largest->keys;
    count = largest->count;
    depth = largest->depth;
  }

  void QuicksortPass(Key*& keys, size_t& count, size_t& depth) const {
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
    const Part parts[] = {{keys, less, depth},
                          EqualPart(keys + less, greater - less, depth),
                          {keys + greater, count - greater, depth}};
    SortAllButLargest(parts, std::size(parts), keys, count, depth);
  }

  // Splitters from a spread sample of the chunks; each key's bucket found with no branch, by a
  // walk down the splitters' tree, then the keys moved to their buckets through the spare room.
  void SampleSortPass(Key*& keys, size_t& count, size_t& depth) const {
    uint64_t sample[kSample];
    for (size_t i = 0; i < kSample; ++i)
      sample[i] = keys[i * (count / kSample) + count / (2 * kSample)].chunk;
    std::sort(std::begin(sample), std::end(sample));
    // splitters[kSplitters] repeats the last one, so that a key above them all is equal to none.
    uint64_t splitters[kSplitters + 1];
    for (size_t j = 0; j < kSplitters; ++j) splitters[j] = sample[3 * j + 2];
    splitters[kSplitters] = splitters[kSplitters - 1];
    if (splitters[0] == splitters[kSplitters - 1]) {
      // Most likely a prefix shared by all the keys, passed over in one step when it is.
      size_t k = 0;
      while (k < count && keys[k].chunk == splitters[0]) ++k;
      if (k == count) {
        const Part rest = EqualPart(keys, count, depth);
        keys = rest.keys;
        count = rest.count;
        depth = rest.depth;
        return;
      }
    }
    // tree[1, kSplitters]: the splitters in breadth-first order, node i's children at 2i, 2i + 1.
    uint64_t tree[kSplitters + 1] = {};
    size_t next = 0;
    const auto place = [&](const auto& self, size_t node) -> void {
      if (node > kSplitters) return;
      self(self, 2 * node);
      tree[node] = splitters[next++];
      self(self, 2 * node + 1);
    };
    place(place, 1);

    size_t sizes[kBuckets] = {};
    for (size_t k = 0; k < count; ++k) {
      const uint64_t chunk = keys[k].chunk;
      size_t node = 1;
      for (size_t level = 0; level < kTreeLevels; ++level) node = 2 * node + (chunk > tree[node]);
      const size_t below = node - (kSplitters + 1);  // how many splitters are below the chunk
      const size_t bucket = 2 * below + (chunk == splitters[below]);
      bucketOf_[k] = static_cast<uint8_t>(bucket);
      ++sizes[bucket];
    }
    size_t starts[kBuckets];
    size_t start = 0;
    for (size_t b = 0; b < kBuckets; ++b) {
      starts[b] = start;
      start += sizes[b];
    }
    for (size_t k = 0; k < count; ++k) spare_[starts[bucketOf_[k]]++] = keys[k];
    std::memcpy(keys, spare_, count * sizeof(Key));

    Part parts[kBuckets];
    Key* bucketKeys = keys;
    for (size_t b = 0; b < kBuckets; ++b) {
      // Odd buckets hold the keys equal to a splitter; even ones those between.
      parts[b] =
          b % 2 == 1 ? EqualPart(bucketKeys, sizes[b], depth) : Part{bucketKeys, sizes[b], depth};
      bucketKeys += sizes[b];
    }
    SortAllButLargest(parts, kBuckets, keys, count, depth);
  }

  const char16_t* const* units_;
  Key* spare_;
  uint8_t* bucketOf_;
};

// The keys of the strings, sorted, their repeats marked; units[i] is where string i's units are.
template <class String>
std::vector<Key> SortedKeys(const std::vector<String>& strings,
                            std::vector<const char16_t*>& units) {
  units.resize(strings.size());
  std::vector<Key> keys(strings.size());
  for (size_t i = 0; i < strings.size(); ++i) {
    units[i] = strings[i].data();
    keys[i].index = static_cast<uint32_t>(i);
    keys[i].size = static_cast<uint32_t>(strings[i].size());
  }
  std::vector<Key> spare(strings.size());
  std::vector<uint8_t> bucketOf(strings.size());
  const Sorter sorter(units.data(), spare.data(), bucketOf.data());
  for (Key& key : keys) key.chunk = sorter.Chunk(key, 0);
  sorter.Sort(keys.data(), keys.size(), 0);
  return keys;
}

}  // namespace

void SortUniqueByCodeUnit(std::vector<std::u16string>& strings) {
  std::vector<const char16_t*> units;
  const std::vector<Key> keys = SortedKeys(strings, units);
  std::vector<std::u16string> sorted;
  sorted.reserve(keys.size());
  for (const Key& key : keys)
    if (!(key.index & kRepeat)) sorted.push_back(std::move(strings[key.index]));
  strings.swap(sorted);
}

void SortUniqueByCodeUnit(std::vector<std::u16string_view>& views) {
  std::vector<const char16_t*> units;
  const std::vector<Key> keys = SortedKeys(views, units);
  size_t kept = 0;
  for (const Key& key : keys)
    if (!(key.index & kRepeat)) views[kept++] = std::u16string_view(units[key.index], key.size);
  views.resize(kept);
}

}  // namespace corvalelib
