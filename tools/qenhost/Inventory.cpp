/*
 * Runs the module's own security product query once, records what it does and prints the record as
 * text or as one JSON document. RunInventory reads the options and keywords and initialises COM,
 * Collect drives CQenQuery and fills an InventoryResult, and PrintText or PrintJson only reads
 * that result. While the query runs, the Recorder and the log hook append to the one list that
 * Recorder::events points to, so calls, objects and log lines keep the order in which they
 * happened.
 */
#include "tools/qenhost/Inventory.h"

#include <set>
#include <variant>

#include "common/text/AsciiFold.h"
#include "platform/Com.h"
#include "query/KeywordMatcher.h"
#include "query/QENQuery.h"
#include "query/QueryObserver.h"
#include "tools/qenhost/HostSession.h"
#include "tools/qenhost/JsonWriter.h"
#include "tools/qenhost/PrintingLog.h"

namespace qenhost {

namespace {

const char kInventoryUsage[] =
    "usage: qenhost inventory [--raw] [--json] [KEYWORD...]\n"
    "  runs the module's security product query on this machine and prints the antivirus\n"
    "  products, the three results and the firewall verdict against the legal keywords (none:\n"
    "  any named product counts); --raw adds each call's HRESULT, each object as read and\n"
    "  which keyword matched which product; --json prints one JSON document instead\n"
    "  (docs/qenhost-json.md). On Linux, --security-center FILE first sets the simulated\n"
    "  Security Center (samples/security-center.txt).\n"
    "exit codes: 0 printed (an undetermined answer shows as -1), 2 usage error or no COM\n";

// Whatever is neither kYes nor kNo prints as -1. The numbers are spelled out here, while
// AnswerValue gives JSON the enum's own values, so a change to the enum has to be followed here.
const char* Answer(CQenQuery::Answer answer) {
  return answer == CQenQuery::Answer::kYes  ? "1 (yes)"
         : answer == CQenQuery::Answer::kNo ? "0 (no)"
                                            : "-1 (undetermined)";
}

// An HRESULT as the module's log prints it.
std::string Hr(int32_t hr) {
  // The cast prints the code's bits without a sign: -2147217392 becomes 80041010. Eight digits and
  // the closing zero fit in 12 characters, as do the 11 that Hex needs with its 0x.
  char text[12];
  std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(hr));
  return text;
}

std::string Hex(int32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(value));
  return text;
}

// What the query did and logged, in order.
struct Phase {
  std::string name;  // the query operation
};
struct Outcome {
  std::string text;
};
struct LogLine {
  std::string level, message;
};
struct Call {
  std::string source, call;
  int32_t hr;
};
struct Product {
  std::string source, query;
  ObservedProduct product;
};
struct FirewallValue {
  int16_t value;
};
using Event = std::variant<Phase, Outcome, LogLine, Call, Product, FirewallValue>;

// In place: a copied variant trips GCC 12's maybe-uninitialized warning.
template <class T>
void Add(std::vector<Event>* events, T event) {
  events->emplace_back(std::in_place_type<T>, std::move(event));
}

// The query's steps and the module's log lines, into the list of the part running.
class Recorder : public QueryObserver {
 public:
  void OnCall(std::u16string_view source, std::u16string_view call, int32_t hr) override {
    Add(events, Call{ToUtf8(source), ToUtf8(call), hr});
  }
  void OnProduct(std::u16string_view source, std::u16string_view query,
                 const ObservedProduct& product) override {
    Add(events, Product{ToUtf8(source), ToUtf8(query), product});
  }
  void OnFirewallEnabled(int16_t value) override { Add(events, FirewallValue{value}); }

  // Must point to a list before the query or the log reports anything, since Add does not test it
  // for null. Collect moves it from the antivirus part to the firewall part.
  std::vector<Event>* events = nullptr;
};

// Told by the class name in the query's text. Both outputs use it to decide whether the active bit
// of a state means an enabled firewall or real-time protection.
bool IsFirewallQuery(const std::string& query) {
  return query.find("FirewallProduct") != std::string::npos;
}

// The bits of ProductState the module reads, and what it makes of them: a firewall's only
// tells whether it is on.
std::string StateBits(int32_t state, bool firewall) {
  const auto bit = [state](int32_t mask, const char* meaning) {
    return Hex(mask) + " " + meaning + ((state & mask) != 0 ? " on" : " off");
  };
  if (firewall) return Hex(state) + " (" + bit(CQenQuery::kProductStateActive, "enabled") + ")";
  return Hex(state) + " (" + bit(CQenQuery::kProductStateActive, "real-time protection") + ", " +
         bit(CQenQuery::kProductStateOutOfDate, "signatures out of date") + ")";
}

std::string ProductText(const ObservedProduct& p, bool firewall) {
  std::string text = "object \"" + ToUtf8(p.name) + "\"";
  // A property that was not read is left out instead of being shown as false, so a missing value
  // can be told from a false one.
  if (p.hasUpToDate) text += std::string(", ProductUptoDate ") + (p.upToDate ? "true" : "false");
  if (p.hasEnabled)
    text += std::string(firewall ? ", enabled " : ", OnAccessScanningEnabled ") +
            (p.enabled ? "true" : "false");
  if (p.hasState) text += ", ProductState " + StateBits(p.state, firewall);
  if (!p.whole) text += " (not every property read: left out)";
  return text;
}

// The keywords that each match the name, by the module's own matcher.
std::vector<std::u16string> MatchedKeywords(const std::u16string& name,
                                            const std::set<std::u16string>& keywords) {
  // A matcher of the whole set tells only whether a name matches, so each keyword gets a matcher
  // of its own. Without keywords the result is empty, although any named product then counts.
  std::vector<std::u16string> matched;
  for (const std::u16string& keyword : keywords)
    if (CKeywordMatcher({keyword}).Matches(name)) matched.push_back(keyword);
  return matched;
}

struct InventoryResult {
  std::set<std::u16string> keywords;
  std::vector<Event> antivirus;  // Open and RefreshAntiVirusProduct
  std::vector<Event> firewall;   // CheckFirewall
  std::vector<AvProduct> products;
  // legal[i] belongs to products[i]: Collect fills both in the same order, and the printers index
  // them together.
  std::vector<bool> legal;
  // These have no value until Collect has run, so the result must not be printed before.
  CQenQuery::Answer installed, active, upToDate, verdict;
};

void Collect(InventoryResult* r) {
  const CKeywordMatcher legal(r->keywords);
  Recorder recorder;
  CQenQuery query;
  query.Observe(&recorder);
  // Declared after recorder and so destroyed before it, which the hook needs: it holds recorder by
  // reference and looks up the current list at each log line.
  const ModuleLogToOutput log([&](const std::string& level, const std::string& message) {
    Add(recorder.events, LogLine{level, message});
  });
  recorder.events = &r->antivirus;
  Add(&r->antivirus, Phase{"Open"});
  // The argument is worked out before Add appends it, so the calls Open reports stand in the list
  // ahead of its outcome. The refresh below runs even when Open fails.
  Add(&r->antivirus, Outcome{Hr(query.Open())});
  Add(&r->antivirus, Phase{"RefreshAntiVirusProduct"});
  Add(&r->antivirus, Outcome{query.RefreshAntiVirusProduct(legal) ? "true" : "false"});
  r->products = query.Products();
  for (const AvProduct& product : r->products)
    r->legal.push_back(CQenQuery::IsLegal(product, legal));
  r->installed = query.IsAntiVirusWareInstalled();
  r->active = query.IsAntiVirusWareActive();
  r->upToDate = query.IsAntiVirusUpToDate();
  // The sources in the module's order, up to the first that says yes.
  recorder.events = &r->firewall;
  // This phase gets no Outcome: the verdict is kept in the result and printed after the events.
  Add(&r->firewall, Phase{"CheckFirewall"});
  r->verdict = query.CheckFirewall();
  // The observer goes before Disconnect, so the recorder gets no events from the disconnecting.
  // Log lines written then still join the firewall list, as the hook stays until the function
  // returns.
  query.Observe(nullptr);
  query.Disconnect();
}

// An outcome is recorded once its phase's lines are: it is printed after them.
void PrintEvents(std::FILE* out, const std::vector<Event>& events, bool raw) {
  for (const Event& event : events) {
    if (const auto* phase = std::get_if<Phase>(&event)) {
      std::fprintf(out, "%s\n", phase->name.c_str());
    } else if (const auto* outcome = std::get_if<Outcome>(&event)) {
      std::fprintf(out, "  -> %s\n", outcome->text.c_str());
    } else if (const auto* line = std::get_if<LogLine>(&event)) {
      if (line->level.empty()) {
        std::fprintf(out, "  %s\n", line->message.c_str());
      } else {
        std::fprintf(out, "  %s %s\n", line->level.c_str(), line->message.c_str());
      }
    } else if (!raw) {
      // This test splits the chain: the kinds above it are always printed, those below only with
      // --raw. A new kind's place in the chain decides when it shows.
      continue;
    } else if (const auto* call = std::get_if<Call>(&event)) {
      std::fprintf(out, "  raw %s %s: %s\n", call->source.c_str(), call->call.c_str(),
                   Hr(call->hr).c_str());
    } else if (const auto* product = std::get_if<Product>(&event)) {
      std::fprintf(out, "  raw %s %s\n", product->source.c_str(),
                   ProductText(product->product, IsFirewallQuery(product->query)).c_str());
    } else if (const auto* value = std::get_if<FirewallValue>(&event)) {
      // VARIANT_TRUE is -1, but any value except 0 counts as on: a 1 prints as "1 (not
      // VARIANT_FALSE: on)".
      std::fprintf(out, "  raw Windows Firewall FirewallEnabled: %d (%s)\n", value->value,
                   value->value == 0 ? "VARIANT_FALSE: off" : "not VARIANT_FALSE: on");
    }
  }
}

std::string KeywordList(const std::vector<std::u16string>& keywords) {
  std::string text;
  for (const std::u16string& keyword : keywords)
    text += (text.empty() ? "\"" : ", \"") + ToUtf8(keyword) + "\"";
  return text;
}

void PrintText(std::FILE* out, const InventoryResult& r, bool raw) {
  std::fprintf(out, "qenhost: security products as the module sees them, legal keywords: %zu\n",
               r.keywords.size());
  PrintEvents(out, r.antivirus, raw);
  std::fprintf(out, "antivirus products (%zu):\n", r.products.size());
  for (size_t i = 0; i < r.products.size(); ++i) {
    const AvProduct& product = r.products[i];
    std::fprintf(out, "  \"%s\" from SC%u: up to date %u, active %u, %s\n",
                 ToUtf8(product.name).c_str(), product.source, product.UpToDate, product.Active,
                 r.legal[i] ? "legal" : "not legal");
    // Without keywords this line would say "none" even beside a product marked legal, so it is
    // left out.
    if (raw && !r.keywords.empty()) {
      const std::vector<std::u16string> matched = MatchedKeywords(product.name, r.keywords);
      std::fprintf(out, "    raw keywords matched: %s\n",
                   matched.empty() ? "none" : KeywordList(matched).c_str());
    }
  }
  std::fprintf(out, "installed %s\nactive %s\nup to date %s\n", Answer(r.installed),
               Answer(r.active), Answer(r.upToDate));
  PrintEvents(out, r.firewall, raw);
  std::fprintf(out, "firewall %s\n", Answer(r.verdict));
}

int64_t AnswerValue(CQenQuery::Answer answer) { return static_cast<int64_t>(answer); }

void PrintJson(std::FILE* out, const InventoryResult& r) {
  // The document is built whole in memory and written at the end. It holds the calls and objects
  // in any case, so --raw changes nothing here.
  JsonWriter json;
  json.BeginObject();
  json.Member("command", "inventory");
  json.Key("keywords");
  json.BeginArray();
  for (const std::u16string& keyword : r.keywords) json.String(ToUtf8(keyword));
  json.EndArray();
  // The steps in order: each phase with its outcome, calls, objects and log lines.
  json.Key("steps");
  json.BeginArray();
  // The two lists become one array in the order they were recorded; going through pointers avoids
  // copying the events.
  for (const std::vector<Event>* events : {&r.antivirus, &r.firewall}) {
    for (const Event& event : *events) {
      json.BeginObject();
      if (const auto* phase = std::get_if<Phase>(&event)) {
        json.Member("kind", "operation");
        json.Member("name", phase->name);
      } else if (const auto* outcome = std::get_if<Outcome>(&event)) {
        json.Member("kind", "result");
        json.Member("value", outcome->text);
      } else if (const auto* line = std::get_if<LogLine>(&event)) {
        json.Member("kind", "log");
        json.Member("level", line->level);
        json.Member("message", line->message);
      } else if (const auto* call = std::get_if<Call>(&event)) {
        json.Member("kind", "call");
        json.Member("source", call->source);
        json.Member("call", call->call);
        json.Member("hr", Hr(call->hr));
      } else if (const auto* product = std::get_if<Product>(&event)) {
        const ObservedProduct& p = product->product;
        json.Member("kind", "object");
        json.Member("source", product->source);
        json.Member("query", product->query);
        json.Member("name", ToUtf8(p.name));
        if (p.hasUpToDate) json.Member("productUptoDate", p.upToDate);
        if (p.hasEnabled) json.Member("enabled", p.enabled);
        if (p.hasState) {
          json.Member("productState", Hex(p.state));
          const bool on = (p.state & CQenQuery::kProductStateActive) != 0;
          // The same bit goes out under two names: a state with only the active bit set gives
          // enabledBit true for a firewall, but realTimeProtection true and signaturesOutOfDate
          // false for an antivirus.
          if (IsFirewallQuery(product->query)) {
            json.Member("enabledBit", on);
          } else {
            json.Member("realTimeProtection", on);
            json.Member("signaturesOutOfDate", (p.state & CQenQuery::kProductStateOutOfDate) != 0);
          }
        }
        json.Member("read", p.whole);
      } else if (const auto* value = std::get_if<FirewallValue>(&event)) {
        json.Member("kind", "firewallEnabled");
        json.Member("value", int64_t{value->value});
      }
      json.EndObject();
    }
  }
  json.EndArray();
  json.Key("products");
  json.BeginArray();
  for (size_t i = 0; i < r.products.size(); ++i) {
    const AvProduct& product = r.products[i];
    json.BeginObject();
    json.Member("name", ToUtf8(product.name));
    json.Member("source", int64_t{product.source});
    json.Member("upToDate", int64_t{product.UpToDate});
    json.Member("active", int64_t{product.Active});
    // Indexing a const vector<bool> need not give a plain bool, so the cast makes sure Member is
    // called with one.
    json.Member("legal", static_cast<bool>(r.legal[i]));
    json.Key("matchedKeywords");
    json.BeginArray();
    for (const std::u16string& keyword : MatchedKeywords(product.name, r.keywords))
      json.String(ToUtf8(keyword));
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
  json.Member("installed", AnswerValue(r.installed));
  json.Member("active", AnswerValue(r.active));
  json.Member("upToDate", AnswerValue(r.upToDate));
  json.Member("firewall", AnswerValue(r.verdict));
  json.EndObject();
  std::fprintf(out, "%s\n", json.Text().c_str());
}

}  // namespace

int RunInventory(const std::vector<std::string>& args, const ArgumentTextFn& argumentText,
                 std::FILE* out, std::FILE* err) {
  bool raw = false, asJson = false;
  InventoryResult inv;
  // Element 0 is not looked at, so the options start at 1. They are taken in order, and the first
  // --help or unknown option ends the run. An option the caller handles itself has to be gone from
  // args by now.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kInventoryUsage, out);
      return 0;
    } else if (args[i] == "--raw") {
      raw = true;
    } else if (args[i] == "--json") {
      asJson = true;
    } else if (args[i].starts_with("--")) {
      std::fprintf(err, "qenhost: inventory: unknown option %s\n%s", args[i].c_str(),
                   kInventoryUsage);
      return 2;
    } else {
      // The keywords as the policy keeps them: folded.
      inv.keywords.insert(corvalelib::FoldAscii(argumentText(args[i])));
    }
  }
  const int32_t com = platform::CoInitialize();
  // Only a failure code stops the command. S_FALSE, which COM returns when the thread is already
  // initialised, is a success code and goes on to the query.
  if (platform::Failed(com)) {
    std::fprintf(err, "qenhost: CoInitialize failed: %08X\n", static_cast<uint32_t>(com));
    return 2;
  }
  Collect(&inv);
  if (asJson) {
    PrintJson(out, inv);
  } else {
    PrintText(out, inv, raw);
  }
  // Failed calls and undetermined answers are part of what was printed and do not change the exit
  // code.
  return 0;
}

}  // namespace qenhost
