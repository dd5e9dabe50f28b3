#include "query/KeywordMatcher.h"

#include <algorithm>

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; }

// Up to this many children a linear search beats a binary one.
constexpr uint32_t kLinearSearchChildren = 8;

}  // namespace

CKeywordMatcher::CKeywordMatcher() : nodes(1), labels(1) {}

CKeywordMatcher::CKeywordMatcher(const std::set<std::u16string>& keywords)
    : keywordCount(keywords.size()) {
  // The trie in the order its nodes are made: the keywords come sorted, so each shares its
  // common prefix with the one before and adds the rest as new nodes. The children of a node
  // are therefore made in the order of their labels.
  std::vector<uint32_t> parent{kRoot};
  std::vector<char16_t> label{0};
  std::vector<uint8_t> terminal{0};
  std::vector<uint32_t> path{kRoot};  // the nodes of the keyword before, by depth
  std::u16string_view previous;
  for (const std::u16string& keyword : keywords) {
    const size_t limit = std::min(previous.size(), keyword.size());
    size_t common = 0;
    while (common < limit && previous[common] == keyword[common]) ++common;
    path.resize(common + 1);
    for (size_t depth = common; depth < keyword.size(); ++depth) {
      path.push_back(static_cast<uint32_t>(parent.size()));
      parent.push_back(path[depth]);
      label.push_back(keyword[depth]);
      terminal.push_back(0);
    }
    terminal[path.back()] = 1;
    previous = keyword;
  }

  // Each node's children, grouped by parent in the order they were made.
  const size_t count = parent.size();
  std::vector<uint32_t> childStart(count + 1, 0);
  for (size_t node = 1; node < count; ++node) ++childStart[parent[node] + 1];
  for (size_t node = 0; node < count; ++node) childStart[node + 1] += childStart[node];
  std::vector<uint32_t> children(count);
  {
    std::vector<uint32_t> cursor(childStart.begin(), childStart.end() - 1);
    for (size_t node = 1; node < count; ++node)
      children[cursor[parent[node]]++] = static_cast<uint32_t>(node);
  }

  // Numbered breadth first: order[number] is the node made as that number.
  std::vector<uint32_t> order{kRoot};
  std::vector<uint32_t> number(count, kRoot);
  order.reserve(count);
  nodes.resize(count);
  labels.resize(count);
  for (size_t i = 0; i < order.size(); ++i) {
    const uint32_t made = order[i];
    nodes[i].first = static_cast<uint32_t>(order.size());
    nodes[i].count = childStart[made + 1] - childStart[made];
    for (uint32_t c = childStart[made]; c < childStart[made + 1]; ++c) {
      number[children[c]] = static_cast<uint32_t>(order.size());
      order.push_back(children[c]);
    }
    labels[i] = label[made];
  }

  // Failure links, breadth first, so the links of every shallower node are there already.
  nodes[kRoot].output = terminal[kRoot];
  for (size_t i = 1; i < count; ++i) {
    const uint32_t up = number[parent[order[i]]];
    uint32_t fail = kRoot;
    if (up != kRoot) {
      for (uint32_t at = nodes[up].fail;; at = nodes[at].fail) {
        if (const uint32_t next = Child(at, labels[i]); next != kRoot) {
          fail = next;
          break;
        }
        if (at == kRoot) break;
      }
    }
    nodes[i].fail = fail;
    nodes[i].output = terminal[order[i]] | nodes[fail].output;
  }
}

// The child of node with the label, or kRoot (never a child) when it has none.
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

bool CKeywordMatcher::Matches(std::u16string_view name) const {
  if (nodes[kRoot].output) return true;
  uint32_t state = kRoot;
  for (const char16_t unit : name) {
    const char16_t c = FoldAscii(unit);
    for (;;) {
      if (const uint32_t next = Child(state, c); next != kRoot) {
        state = next;
        break;
      }
      if (state == kRoot) break;
      state = nodes[state].fail;
    }
    if (nodes[state].output) return true;
  }
  return false;
}
