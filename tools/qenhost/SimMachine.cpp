// The machine of a scenario on Linux: every line set on the simulated Windows through its
// control panel.
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>

#include "common/DateValue.h"
#include "common/RegKey.h"
#include "common/text/TextConvert.h"
#include "engine/LumoClient.h"
#include "engine/QENBase.h"
#include "platform/Automation.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/Handle.h"
#include "platform/Registry.h"
#include "platform/SharedMemory.h"
#include "platform/sim/Sim.h"
#include "tools/qenhost/Machine.h"

namespace qenhost {

namespace {

// The operations a "fail" line names, as sim::Op has them without their k.
constexpr std::string_view kOpNames[] = {"CreateMutex",
                                         "WaitForSingleObject",
                                         "CreateFile",
                                         "WriteFile",
                                         "ReadFile",
                                         "GetFileAttributesEx",
                                         "CreateDirectory",
                                         "GetSystemFolderPath",
                                         "GetModuleFileName",
                                         "FindWindow",
                                         "SendCopyData",
                                         "WideCharToMultiByte",
                                         "MultiByteToWideChar",
                                         "PostThreadMessage",
                                         "HeapCreate",
                                         "HeapAlloc",
                                         "GetVersionEx",
                                         "UrlEscape",
                                         "SysAllocString",
                                         "CreateFileMapping",
                                         "OpenFileMapping",
                                         "MapViewOfFile",
                                         "CoInitialize",
                                         "RegOpenKeyEx",
                                         "RegCreateKeyEx",
                                         "RegQueryValueEx",
                                         "RegSetValueEx",
                                         "OpenSCManager",
                                         "OpenService",
                                         "QueryServiceStatus",
                                         "QueryServiceConfig",
                                         "ChangeServiceConfig",
                                         "StartService",
                                         "CreateThread",
                                         "GetExitCodeThread",
                                         "TerminateThread",
                                         "CreateEvent",
                                         "CreateProcess",
                                         "GetExitCodeProcess",
                                         "TerminateProcess",
                                         "GetCurrentDirectory",
                                         "SetCurrentDirectory",
                                         "RegGetValue",
                                         "CreateWbemLocator",
                                         "ConnectServer",
                                         "ExecQuery",
                                         "WbemNext",
                                         "WbemGet",
                                         "CreateNetFwMgr",
                                         "GetLocalPolicy",
                                         "GetCurrentProfile",
                                         "GetFirewallEnabled"};
// FindOp casts an index of kOpNames to sim::Op, so the names must follow the enum's order. This
// catches a missing or extra name, not two that are swapped.
static_assert(std::size(kOpNames) == static_cast<size_t>(sim::Op::kCount));

bool FindOp(const std::string& name, sim::Op* op) {
  for (size_t i = 0; i < std::size(kOpNames); ++i) {
    if (kOpNames[i] == name) {
      *op = static_cast<sim::Op>(i);
      return true;
    }
  }
  return false;
}

// Registry lines carry a value's name only; the key is this one for each of them.
const std::u16string kCorvaleKey = corvalelib::kCorvaleKeyPath;

// Applies machine lines through the sim's free functions. Refuse tests a line without changing
// anything; Apply changes the sim and returns an empty string on success or the reason it could
// not. The one thing held here is the mapped user-key record.
class SimMachine : public Machine {
 public:
  // Only the operation of a fail line is tested; heal passes with its empty op. Other reasons,
  // such as a clock moved too far, come from Apply alone.
  std::string Refuse(const MachineLine& line) const override {
    sim::Op op;
    if (const auto* fail = std::get_if<FailLine>(&line);
        fail && !fail->op.empty() && !FindOp(fail->op, &op))
      return "no operation " + fail->op + " can fail (see docs/qenhost.md)";
    return {};
  }

  std::string Apply(const MachineLine& line) override {
    // Overload resolution picks the Set for the alternative held, so a new type in MachineLine
    // does not compile until it has a Set here.
    return std::visit([this](const auto& l) { return Set(l); }, line);
  }

 private:
  std::string Set(const ObjectLine& l) {
    sim::WmiObject object = WideObject<sim::WmiObject, sim::WmiValue>(l);
    sim::AddWmiObject(Wide(l.nameSpace), Wide(l.className), std::move(object));
    return {};
  }

  std::string Set(const NamespaceLine& l) {
    switch (l.kind) {
      case NamespaceLine::kMissing:
        sim::RemoveWmiNamespace(Wide(l.nameSpace));
        break;
      case NamespaceLine::kRestore:
        sim::AddWmiNamespace(Wide(l.nameSpace));
        // This call takes no namespace, so the Security Center classes are added whichever
        // namespace the line names.
        sim::AddSecurityCenterClasses();
        break;
      case NamespaceLine::kClear:
        sim::ClearWmiNamespace(Wide(l.nameSpace));
        sim::AddSecurityCenterClasses();
        break;
    }
    return {};
  }

  std::string Set(const FirewallLine& l) {
    // A COM VARIANT_BOOL has -1 for true, so the bool is mapped and not cast.
    sim::SetFirewallEnabled(l.on ? platform::kVariantTrue : platform::kVariantFalse);
    return {};
  }

  std::string Set(const ServiceLine& l) {
    // Built anew from the line, not from what the sim holds: "service X stopped" after a line with
    // "disabled start=pending" asks for auto start and kRuns again.
    sim::Service service;
    service.currentState = l.state;
    service.startType = l.startType;
    service.startOutcome = l.outcome == ServiceLine::kRuns    ? sim::StartOutcome::kRuns
                           : l.outcome == ServiceLine::kFails ? sim::StartOutcome::kFails
                                                              : sim::StartOutcome::kStaysPending;
    service.startError = l.startError;
    sim::SetService(Wide(l.name), service);
    return {};
  }

  std::string Set(const FailLine& l) {
    sim::Op op;
    // An empty op is heal and must be caught before FindOp, which finds no such name.
    if (l.op.empty()) {
      sim::ClearFaults();
    } else if (!FindOp(l.op, &op)) {
      return "no operation " + l.op;
    } else if (l.always) {
      // always wins over times and after, whose numbers are dropped.
      sim::FailAlways(op, l.error);
    } else {
      // "fail ReadFile 5 after 2 times 3" hands over passing 2, error 5 and times 3; with neither
      // word given, passing is 0 and times is 1.
      sim::FailAfter(op, l.passing, l.error, l.times);
    }
    return {};
  }

  std::string Set(const ClockLine& l) {
    // Only the local time is set here; the tick count is not moved with it, unlike in AdvanceLine.
    sim::SetLocalTime(l.time);
    return {};
  }

  // The local time and the tick count move on together, as a machine left running does.
  std::string Set(const AdvanceLine& l) {
    // An OLE date counts days, so the milliseconds are divided by 86400000: 12 hours add 0.5. Both
    // conversions come before the setters, so a date out of reach leaves clock and ticks as they
    // were.
    double now = 0;
    platform::SystemTime later{};
    if (!corvalelib::SystemTimeToOleDate(platform::GetLocalTime(), &now) ||
        !corvalelib::OleDateToSystemTime(now + l.milliseconds / 86400000.0, &later))
      return "the clock cannot go that far";
    const uint32_t ticks = platform::GetTickCount();
    sim::SetLocalTime(later);
    // Unsigned 32-bit addition wraps as the Windows tick count does: 4294967000 plus 1000 gives
    // 704.
    sim::SetTickCount(ticks + l.milliseconds);
    return {};
  }

  std::string Set(const RegistryLine& l) {
    const std::u16string name = Wide(l.name);
    switch (l.kind) {
      case RegistryLine::kDword: {
        const uint32_t v = l.dword;
        // REG_DWORD data is little-endian, and the shifts give that order on any host: 0x1234 is
        // stored as 34 12 00 00.
        sim::SetRegistryValue(kCorvaleKey, name, platform::kRegDword,
                              {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                               static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)});
        break;
      }
      case RegistryLine::kDate: {
        double date = 0;
        // ParseTime checks the day against 31 for each month alike, so the conversion's result
        // still has to be tested.
        if (!corvalelib::SystemTimeToOleDate(l.date, &date)) return "no such date";
        // A date goes in as the eight bytes of a DateValue under the REG_QWORD type, not as text.
        const std::array<uint8_t, 8> bytes = corvalelib::DateValue(date).GetBytes();
        sim::SetRegistryValue(kCorvaleKey, name, platform::kRegQword,
                              std::vector<uint8_t>(bytes.begin(), bytes.end()));
        break;
      }
      case RegistryLine::kString:
        sim::SetRegistryString(kCorvaleKey, name, Wide(l.text));
        break;
      case RegistryLine::kNone:
        // The value is removed, which is not the same as setting it to 0 or to an empty string.
        sim::DeleteRegistryValue(kCorvaleKey, name);
        break;
    }
    return {};
  }

  // The record as the user-key component writes it: refreshed at this tick with the key.
  std::string Set(const UserKeyLine& l) {
    if (!mapping) {
      mapping.reset(platform::CreateFileMapping(CLumoBase::kRecordName, CLumoBase::kRecordBytes,
                                                CLumoBase::kRecordAccess));
      if (mapping) view.reset(platform::MapViewOfFile(mapping.get(), CLumoBase::kRecordBytes));
      if (!view) return "the record cannot be mapped";
    }
    constexpr uint32_t kNonce = 0x5EED1234;
    // Key and tick are XORed with the nonce, and the nonce follows as the third word, so XOR with
    // that word gives them back: key 1 is stored as 0x5EED1235.
    const uint32_t words[3] = {kNonce ^ l.key, kNonce ^ platform::GetTickCount(), kNonce};
    std::memcpy(view.get(), words, sizeof words);
    return {};
  }

  // Held as members so that the record stays mapped after Set returns. The order counts: members
  // are destroyed in reverse, so the view goes before the mapping it was made from.
  platform::UniqueMapping mapping;
  platform::UniqueMappedView view;
};

}  // namespace

std::unique_ptr<Machine> MakeMachine() { return std::make_unique<SimMachine>(); }

}  // namespace qenhost
