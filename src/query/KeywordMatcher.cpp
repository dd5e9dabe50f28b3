#include "query/KeywordMatcher.h"

#include <algorithm>

#include "common/text/AsciiFold.h"

namespace {

// Up to this many children a linear search beats a binary one and a row is not worth its
// memory.
constexpr uint32_t kLinearSearchChildren = 16;

}  // namespace

CKeywordMatcher::CKeywordMatcher() : CKeywordMatcher(std::set<std::u16string>()) {}

CKeywordMatcher::CKeywordMatcher(const std::set<std::u16string>& keywords) { Build(keywords); }

CKeywordMatcher::CKeywordMatcher(std::span<const std::u16string> sortedKeywords) {
  Build(sortedKeywords);
}

CKeywordMatcher::CKeywordMatcher(std::span<const std::u16string_view> sortedKeywords) {
  Build(sortedKeywords);
}

template <class SortedKeywords>
void CKeywordMatcher::Build(const SortedKeywords& keywords) {
  keywordCount = keywords.size();
  // The keywords side by side in one buffer, in their sorted order: the set's strings lie all
  // over the heap, and each depth below reads a unit of every keyword that is deeper.
  struct Key {
    uint32_t offset;
    uint32_t length;
  };
  // A node stands for each unit of a keyword past what it shares with the keyword before.
  std::vector<Key> sorted;
  sorted.reserve(keywords.size());
  std::u16string units;
  size_t nodeCount = 1;
  for (const std::u16string_view keyword : keywords) {
    const std::u16string_view previous =
        sorted.empty() ? std::u16string_view()
                       : std::u16string_view(units).substr(sorted.back().offset);
    const size_t limit = std::min(previous.size(), keyword.size());
    size_t common = 0;
    while (common < limit && previous[common] == keyword[common]) ++common;
    nodeCount += keyword.size() - common;
    sorted.push_back(
        Key{static_cast<uint32_t>(units.size()), static_cast<uint32_t>(keyword.size())});
    units += keyword;
  }
  nodes.reserve(nodeCount);
  labels.reserve(nodeCount);

  // Built a depth at a time: the keywords below a node are a run of them, split by their unit
  // at the node's depth into the runs of its children, in the order of their labels. So nodes
  // are made breadth first with their children consecutive, and every shallower node is
  // complete when a node needs it: its failure link is a step from its parent's, and its row,
  // where it has no child, the steps from its own link.
  struct Run {
    uint32_t begin;
    uint32_t end;
  };
  std::vector<Run> runs{{0, static_cast<uint32_t>(sorted.size())}};  // of the depth's nodes
  std::vector<Run> deeper;
  nodes.emplace_back();
  labels.push_back(0);
  uint32_t depthStart = kRoot;  // the number of the depth's first node
  for (uint32_t depth = 0; !runs.empty(); ++depth) {
    deeper.clear();
    for (size_t k = 0; k < runs.size(); ++k) {
      const uint32_t node = depthStart + static_cast<uint32_t>(k);
      uint32_t at = runs[k].begin;
      const uint32_t end = runs[k].end;
      // A keyword that ends at the node sorts first among those below it.
      const bool ends = at < end && sorted[at].length == depth;
      if (ends) ++at;
      nodes[node].output = ends || nodes[nodes[node].fail].output;
      nodes[node].first = static_cast<uint32_t>(nodes.size());
      while (at < end) {
        const char16_t label = units[sorted[at].offset + depth];
        uint32_t runEnd = at + 1;
        while (runEnd < end && units[sorted[runEnd].offset + depth] == label) ++runEnd;
        Node child;
        child.fail = node == kRoot ? kRoot : Step(nodes[node].fail, label);
        nodes.push_back(child);
        labels.push_back(label);
        deeper.push_back(Run{at, runEnd});
        at = runEnd;
      }
      nodes[node].count = static_cast<uint32_t>(nodes.size()) - nodes[node].first;
      if (node == kRoot || nodes[node].count > kLinearSearchChildren) AddRow(node);
    }
    depthStart += static_cast<uint32_t>(runs.size());
    runs.swap(deeper);
  }
}

void CKeywordMatcher::AddRow(uint32_t node) {
  const uint32_t row = static_cast<uint32_t>(rows.size());
  rows.resize(rows.size() + kRowUnits, kRoot);
  if (node != kRoot) {
    // Where the node has no child it goes where its failure link goes; that link's row, when
    // it has one, says so for every unit at once.
    const uint32_t fail = nodes[node].fail;
    if (nodes[fail].row != kNoRow) {
      std::copy_n(rows.begin() + nodes[fail].row, kRowUnits, rows.begin() + row);
    } else {
      for (char16_t unit = 0; unit < kRowUnits; ++unit) rows[row + unit] = Step(fail, unit);
    }
  }
  const Node& at = nodes[node];
  for (uint32_t child = at.first; child < at.first + at.count; ++child)
    if (labels[child] < kRowUnits) rows[row + labels[child]] = child;
  nodes[node].row = row;
}

uint32_t CKeywordMatcher::Child(uint32_t node, char16_t label) const {
  const Node& at = nodes[node];
  const char16_t* begin = labels.data() + at.first;
  const char16_t* end = begin + at.count;
  const char16_t* found;
  if (at.count <= kLinearSearchChildren) {
    found = std::find(begin, end, label);
  } else {
    found = std::lower_bound(begin, end, label);
    if (found != end && *found != label) found = end;
  }
  return found == end ? kRoot : at.first + static_cast<uint32_t>(found - begin);
}

uint32_t CKeywordMatcher::Step(uint32_t node, char16_t unit) const {
  for (;;) {
    const Node& at = nodes[node];
    if (unit < kRowUnits && at.row != kNoRow) return rows[at.row + unit];
    if (const uint32_t next = Child(node, unit); next != kRoot) return next;
    if (node == kRoot) return kRoot;
    node = at.fail;
  }
}

bool CKeywordMatcher::Matches(std::u16string_view name) const {
  if (nodes[kRoot].output) return true;
  uint32_t state = kRoot;
  for (const char16_t unit : name) {
    const char16_t folded = corvalelib::FoldAscii(unit);
    // Most steps are one look-up in a row; the root's is the first, found without reading its
    // node, which is where most steps of a name that holds no keyword start.
    const uint32_t row = folded >= kRowUnits ? kNoRow : state == kRoot ? 0 : nodes[state].row;
    state = row != kNoRow ? rows[row + folded] : Step(state, folded);
    if (nodes[state].output) return true;
  }
  return false;
}
