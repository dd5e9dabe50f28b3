// The script on the sim: its WMI namespaces, its firewall and its faults.
#include "tests/support/SecurityCenterScript.h"

#include <array>
#include <utility>

#include "platform/Automation.h"
#include "platform/sim/Sim.h"

namespace sctest {

namespace {

// Fail uses a Step as the index here, so the entries must stand in the order of Step's
// enumerators. An initialiser list that is too short would still compile and leave the last steps
// on the operation of value zero.
constexpr std::array<sim::Op, static_cast<size_t>(Step::kCount)> kOps = {
    sim::Op::kCreateWbemLocator, sim::Op::kConnectServer,     sim::Op::kExecQuery,
    sim::Op::kWbemNext,          sim::Op::kWbemGet,           sim::Op::kCreateNetFwMgr,
    sim::Op::kGetLocalPolicy,    sim::Op::kGetCurrentProfile, sim::Op::kGetFirewallEnabled};

}  // namespace

struct SecurityCenterScript::Seam {
  size_t queriesBefore = 0;  // the sim's queries since its reset that the script does not show
};

SecurityCenterScript::SecurityCenterScript() : seam(std::make_unique<Seam>()) { Clear(); }
// The sim holds the hook, not this object, and it may refer to locals of a test that has ended.
SecurityCenterScript::~SecurityCenterScript() { sim::OnWmiQuery(nullptr); }

void SecurityCenterScript::Clear() {
  // In place: a connection the module holds sees the machine as it is now, as on Windows.
  for (const char16_t* name : {kSecurityCenter, kSecurityCenter2}) sim::ClearWmiNamespace(name);
  sim::AddSecurityCenterClasses();
  sim::SetFirewallEnabled(platform::kVariantTrue);
  // Zero times for each operation disarms what an earlier Fail left over.
  for (sim::Op op : kOps) sim::FailNext(op, 0, 0);
  sim::OnWmiQuery(nullptr);
  // Clear does not empty the sim's own query list, so its present length becomes the offset at
  // which Queries starts. With 3 queries run before and 2 after, the loop there starts at index 3
  // and returns the last two.
  seam->queriesBefore = sim::WmiQueries().size();
}

void SecurityCenterScript::RemoveNamespace(const std::u16string& nameSpace) {
  sim::RemoveWmiNamespace(nameSpace);
}

void SecurityCenterScript::RemoveClass(const std::u16string& nameSpace,
                                       const std::u16string& className) {
  sim::RemoveWmiClass(nameSpace, className);
}

void SecurityCenterScript::Add(const std::u16string& nameSpace, const std::u16string& className,
                               Object object) {
  sim::WmiObject properties;
  // The object came by value, so its names and values can be moved out instead of copied.
  for (Property& property : object)
    properties.push_back(sim::WmiProperty{std::move(property.name), std::move(property.value)});
  sim::AddWmiObject(nameSpace, className, std::move(properties));
}

void SecurityCenterScript::Fail(Step step, int32_t hr, uint32_t passing, uint32_t times) {
  // The sim takes the passing count before the code, unlike Fail, and wants the code unsigned. The
  // cast keeps the bits: -2147217392 goes on as 0x80041010.
  sim::FailAfter(kOps[static_cast<size_t>(step)], passing, static_cast<uint32_t>(hr), times);
}

void SecurityCenterScript::SetFirewallEnabled(int16_t value) { sim::SetFirewallEnabled(value); }

void SecurityCenterScript::OnQuery(std::function<void(std::u16string_view query)> hook) {
  sim::OnWmiQuery(std::move(hook));
}

std::vector<std::u16string> SecurityCenterScript::Queries() const {
  std::vector<std::u16string> texts;
  const std::vector<sim::WmiQuery> queries = sim::WmiQueries();
  for (size_t i = seam->queriesBefore; i < queries.size(); ++i) texts.push_back(queries[i].query);
  return texts;
}

size_t SecurityCenterScript::LiveObjects() const { return sim::LiveComObjects(); }

std::unique_ptr<SecurityCenterScript::ThreadServer> SecurityCenterScript::ServeThisThread() {
  // The base class is enough here: nothing is registered for the thread, so nothing has to be
  // undone.
  return std::make_unique<ThreadServer>();
}

}  // namespace sctest
