// Whether a product name holds any keyword of the legal products: the name folded to lower case
// ("A" to "Z" only) contains a keyword as a substring. A policy may name thousands of products
// with many keywords each, and every test cycle matches every installed name, so the keywords
// are built once into an Aho-Corasick automaton and a name is matched in time linear in its
// length, whatever the number of keywords.
//
// Built from the policy's keyword set after each rule load:
//   CKeywordMatcher legal(policy.supportedAvKeywordSet);
//   legal.Matches(u"Northwind Endpoint Protection");
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CKeywordMatcher {
 public:
  // No keywords: no name matches.
  CKeywordMatcher();
  // Keywords are matched as given, in UTF-16 code units; the policy's are lower case already.
  // One with a capital "A" to "Z" can never match a folded name, and an empty one matches every
  // name.
  explicit CKeywordMatcher(const std::set<std::u16string>& keywords);

  bool Empty() const { return keywordCount == 0; }
  size_t KeywordCount() const { return keywordCount; }

  // Whether the name, folded, contains at least one keyword.
  bool Matches(std::u16string_view name) const;

 private:
  static constexpr uint32_t kRoot = 0;

  // Nodes are numbered breadth first, so the children of a node are consecutive and sorted by
  // their label: children are found by a search in labels[first, first + count).
  struct Node {
    uint32_t first = 0;     // the first child
    uint32_t count = 0;     // children
    uint32_t fail = kRoot;  // the longest proper suffix of this node's text that is a node
    uint32_t output = 0;    // 1 when a keyword ends at this node's text or at a suffix of it
  };

  uint32_t Child(uint32_t node, char16_t label) const;

  size_t keywordCount = 0;
  std::vector<Node> nodes;
  std::vector<char16_t> labels;  // the unit that leads into each node
};
