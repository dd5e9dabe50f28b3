#include "query/KeywordMatcher.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "common/text/AsciiFold.h"
#include "common/text/UnitSort.h"

namespace {

// Up to this many children a linear search beats a binary one and a row is not worth its
// memory.
constexpr uint32_t kLinearSearchChildren = 16;

// How many units a and b share from their start, up to limit: four at a time, then one by one.
size_t SharedUnits(const char16_t* a, const char16_t* b, size_t limit) {
  static_assert(std::endian::native == std::endian::little, "the first unit is the low bits");
  size_t i = 0;
  for (; i + 4 <= limit; i += 4) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, sizeof(x));
    std::memcpy(&y, b + i, sizeof(y));
    if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y)) / 16;
  }
  while (i < limit && a[i] == b[i]) ++i;
  return i;
}

// Calls visit(keyword, shared) for the keywords in their order, with the number of units each
// shares with the one before.
template <class SortedKeywords, class Visit>
void ForEachKeyword(const SortedKeywords& keywords, Visit visit) {
  // The texts lie all over the heap: asking for one this many keywords ahead hides the wait.
  constexpr size_t kAhead = 16;
  std::u16string_view previous;
  for (size_t k = 0; k < keywords.size(); ++k) {
    if (k + kAhead < keywords.size()) __builtin_prefetch(keywords[k + kAhead].data());
    const std::u16string_view keyword = keywords[k];
    visit(keyword,
          SharedUnits(keyword.data(), previous.data(), std::min(previous.size(), keyword.size())));
    previous = keyword;
  }
}

}  // namespace

CKeywordMatcher::CKeywordMatcher() : CKeywordMatcher(std::span<const std::u16string_view>()) {}

CKeywordMatcher::CKeywordMatcher(const std::set<std::u16string>& keywords) {
  // Walked once into views: the build walks the keywords twice, and a walk of a set alone takes
  // about as long as the rest of the build.
  std::vector<std::u16string_view> sorted;
  sorted.reserve(keywords.size());
  for (const std::u16string& keyword : keywords) sorted.push_back(keyword);
  Build(std::span<const std::u16string_view>(sorted));
}

CKeywordMatcher::CKeywordMatcher(std::span<const std::u16string> sortedKeywords) {
  Build(sortedKeywords);
}

CKeywordMatcher::CKeywordMatcher(std::span<const std::u16string_view> sortedKeywords) {
  Build(sortedKeywords);
}

template <class SortedKeywords>
void CKeywordMatcher::Build(const SortedKeywords& keywords) {
  keywordCount = keywords.size();
  // Nodes are numbered a depth at a time, and within a depth in the order of their texts, which
  // is the order the sorted keywords first reach them in: so one pass counts the nodes of each
  // depth (one for each unit of a keyword past what it shares with the keyword before), and a
  // second gives each its number, reading every keyword once, in order. The vectors are made at
  // their final sizes, and the build needs no other memory than a few numbers per depth.
  std::vector<uint32_t> next{kRoot, kRoot + 1};  // the next number at each depth
  // Keywords out of order or repeated would number children apart from their siblings: they
  // are sorted first then, at the cost of a vector of views.
  bool ordered = true;
  bool first = true;
  std::u16string_view previous;
  ForEachKeyword(keywords, [&](std::u16string_view keyword, size_t shared) {
    // After the first, each keyword must be more than the one before: not a prefix of it or
    // the same, and not less at the first unit where they differ.
    if (!first && (shared == keyword.size() ||
                   (shared < previous.size() && keyword[shared] < previous[shared])))
      ordered = false;
    first = false;
    previous = keyword;
    if (next.size() <= keyword.size() + 1) next.resize(keyword.size() + 2, 0);
    for (size_t depth = shared + 1; depth <= keyword.size(); ++depth) ++next[depth + 1];
  });
  if (!ordered) {
    std::vector<std::u16string_view> sorted(keywords.begin(), keywords.end());
    corvalelib::SortUniqueByCodeUnit(sorted);
    Build(std::span<const std::u16string_view>(sorted));
    return;
  }
  for (size_t depth = 2; depth < next.size(); ++depth) next[depth] += next[depth - 1];
  const uint32_t nodeCount = next.back();
  nodes.resize(nodeCount + 1);
  labels.resize(nodeCount);

  // The nodes along the keyword before: a keyword's nodes hang below those it shares with it.
  // Made at once for the longest keyword, which the depths counted give.
  std::vector<uint32_t> path(next.size() - 1, kRoot);
  ForEachKeyword(keywords, [&](std::u16string_view keyword, size_t shared) {
    for (size_t depth = shared + 1; depth <= keyword.size(); ++depth) {
      const uint32_t node = next[depth]++;
      labels[node] = keyword[depth - 1];
      // A node's first child is the first made below it.
      if (First(path[depth - 1]) == kRoot) nodes[path[depth - 1]].first |= node;
      path[depth] = node;
    }
    nodes[path[keyword.size()]].first |= kOutput;
  });
  // A node with no child: its empty run of children starts where the next node's does.
  nodes[nodeCount].first = nodeCount;
  for (uint32_t node = nodeCount; node-- > kRoot;)
    if (First(node) == kRoot) nodes[node].first |= First(node + 1);

  // The failure links and rows in the order of the nodes: every shallower node is complete when
  // a node needs it, its link a step from its parent's and its row, where it has no child, the
  // steps from its own link.
  const uint32_t last = static_cast<uint32_t>(nodes.size()) - 1;
  size_t rowCount = 1;
  for (uint32_t node = kRoot + 1; node < last; ++node)
    rowCount += ChildCount(node) > kLinearSearchChildren;
  rows.reserve(rowCount * kRowSize);
  for (uint32_t node = kRoot; node < last; ++node) {
    const uint32_t fail = node == kRoot ? kRoot : nodes[node].link;
    nodes[node].first |= nodes[fail].first & kOutput;
    if (node == kRoot || ChildCount(node) > kLinearSearchChildren) AddRow(node, fail);
    for (uint32_t child = First(node); child < First(node + 1); ++child)
      nodes[child].link = node == kRoot ? kRoot : Step(fail, labels[child]);
  }
}

void CKeywordMatcher::AddRow(uint32_t node, uint32_t fail) {
  const uint32_t row = static_cast<uint32_t>(rows.size());
  if (node == kRoot) {
    rows.resize(row + kRowUnits, kRoot);
  } else if (const uint32_t link = nodes[fail].link; link & kHasRow) {
    // Where the node has no child it goes where its failure link goes; that link's row, when
    // it has one, says so for every unit at once.
    rows.resize(row + kRowUnits);
    std::copy_n(rows.begin() + (link & ~kHasRow), kRowUnits, rows.begin() + row);
  } else {
    for (char16_t unit = 0; unit < kRowUnits; ++unit) rows.push_back(Step(fail, unit));
  }
  rows.push_back(fail);
  for (uint32_t child = First(node); child < First(node + 1); ++child)
    if (labels[child] < kRowUnits) rows[row + labels[child]] = child;
  nodes[node].link = kHasRow | row;
}

uint32_t CKeywordMatcher::Child(uint32_t node, char16_t label) const {
  const uint32_t first = First(node);
  const uint32_t count = First(node + 1) - first;
  const char16_t* begin = labels.data() + first;
  const char16_t* end = begin + count;
  const char16_t* found;
  if (count <= kLinearSearchChildren) {
    found = std::find(begin, end, label);
  } else {
    found = std::lower_bound(begin, end, label);
    if (found != end && *found != label) found = end;
  }
  return found == end ? kRoot : first + static_cast<uint32_t>(found - begin);
}

uint32_t CKeywordMatcher::Step(uint32_t node, char16_t unit) const {
  for (;;) {
    const uint32_t link = nodes[node].link;
    if (unit < kRowUnits && link & kHasRow) return rows[(link & ~kHasRow) + unit];
    if (const uint32_t next = Child(node, unit); next != kRoot) return next;
    if (node == kRoot) return kRoot;
    node = Fail(node);
  }
}

bool CKeywordMatcher::Matches(std::u16string_view name) const {
  if (nodes[kRoot].first & kOutput) return true;
  uint32_t state = kRoot;
  for (const char16_t unit : name) {
    const char16_t folded = corvalelib::FoldAscii(unit);
    // Most steps are one look-up in a row; the root's is the first, found without reading its
    // node, which is where most steps of a name that holds no keyword start.
    const uint32_t link = folded >= kRowUnits ? 0 : state == kRoot ? kHasRow : nodes[state].link;
    state = link & kHasRow ? rows[(link & ~kHasRow) + folded] : Step(state, folded);
    if (nodes[state].first & kOutput) return true;
  }
  return false;
}
