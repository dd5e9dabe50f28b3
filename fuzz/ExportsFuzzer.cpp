// Arbitrary bytes as a host that drives the seven exports from one thread in any order, with
// any arguments a host can pass without breaking the protocol's pointer rules (a pointer the
// module reads or writes is null or as large as it says): notification ids and values, message
// numbers, sizes and null pointers, rule entries with unterminated or over-long paths, and
// test cycles under any Security Center the sim can give, failing steps included.
//
// After every call the host takes what was posted and holds the module to the protocol: every
// message has a known id, command and media (every block is bytes, a text too), the module's id and
// the next number (2 to 32767, then 2; a refused post uses one up); every post the module made
// reaches the host unless the host's thread is wrong or the post was made to fail; a block
// announced is fetched exactly once with the length its probe gave; a message without data has no
// block.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "QEN.h"
#include "dll/LibraryImage.h"
#include "platform/Automation.h"
#include "platform/LastError.h"
#include "platform/Thread.h"
#include "platform/Types.h"
#include "platform/sim/Sim.h"
#include "tests/support/SecurityCenterScript.h"
#include "tests/support/TempRoot.h"
#include "tools/host/Host.h"

namespace {

void Check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "exports fuzzer: %s\n", what);
  for (const sim::PostedMessage& post : sim::PostedMessages())
    std::fprintf(stderr, "  post %u %08zx %08zx%s\n", post.message,
                 static_cast<size_t>(post.wParam), static_cast<size_t>(post.lParam),
                 post.delivered ? "" : " (refused)");
  std::abort();
}

const std::string kAvList =
    "[config]\ncount=2\n"
    "[av0]\ncrc=1001\nname=Sentinel Antivirus\nkeywordcount=1\nkeyword0=Sentinel\n"
    "[av1]\ncrc=2002\nname=Northwind\nkeywordcount=1\nkeyword0=Northwind\n";

// The main policy's switches the fuzzer sets, each to 0, 1 or a value of its choice.
const char* const kSwitches[] = {"cvl_security_detect_enable",
                                 "cvl_qen_enable",
                                 "cvl_qen_scan_av_info",
                                 "cvl_tstat_enable",
                                 "cvl_tstat_av_info_stats_enable",
                                 "cvl_qen_scan_if_installed_and_started",
                                 "cvl_qen_scan_if_out_of_date",
                                 "cvl_qen_scan_if_fw_installed_and_started",
                                 "cvl_qen_handle_failed_as_uninstalled",
                                 "cvl_qen_client_prompt_enable",
                                 "cvl_qen_show_web_link",
                                 "cvl_qen_run_remote_app",
                                 "cvl_qen_change_title",
                                 "cvl_qen_change_content",
                                 "cvl_qen_opr",
                                 "cvl_qen_opr_quarantine_crc"};

constexpr uint32_t kNoThread = 0x7FFFFFF0;  // no thread of the sim has this id
constexpr uint32_t kBufferBytes = 1u << 17;

class Host {
 public:
  explicit Host(FuzzedDataProvider& in) : in(in), buffer(kBufferBytes) {}

  void Run() {
    host::StartQueue();
    Check(LibraryImage::Load(), "the library image did not load");
    SetReciveThreadID(self);
    Take(false);
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
      const uint32_t refusedBefore = Refused();
      bool postMayFail = threadId != self;
      switch (in.ConsumeIntegralInRange<int>(0, 8)) {
        case 0:
          Notify();
          break;
        case 1:
        case 2:
          Fetch();
          break;
        case 3:
          Rules();
          break;
        case 4:
          Machine();
          [[fallthrough]];
        case 5:
          TestRule();
          break;
        case 6:
          threadId = in.ConsumeBool() ? self : kNoThread;
          SetReciveThreadID(threadId);
          postMayFail |= threadId != self;
          break;
        case 7: {
          ModuleVersion version;
          GetModuleVersion(in.ConsumeBool() ? &version : nullptr);
          break;
        }
        case 8:
          sim::FailNext(sim::Op::kPostThreadMessage, platform::kErrorNotEnoughQuota);
          postMayFail = true;
          break;
      }
      Take(postMayFail);
      if (!postMayFail) Check(Refused() == refusedBefore, "a post to the host's thread refused");
      sim::ClearFaults();
    }
    // Every block still waiting is there once, with its length.
    for (const auto& [number, length] : std::map<uint32_t, uint32_t>(waiting)) FetchAll(number);
    Check(waiting.empty(), "a block was left");
    LibraryImage::Unload();
  }

 private:
  uint32_t Refused() { return LibraryImage::Current()->App().Module().RefusedPosts(); }

  void Notify() {
    static const uint32_t kIds[] = {1125, 1126, 1127, 1128, 1224, 1225, 1324, 1325, 1326,
                                    1327, 1328, 1329, 1424, 1425, 1426, 1427, 1428};
    const uint32_t id =
        in.ConsumeBool() ? in.PickValueInArray(kIds) : in.ConsumeIntegral<uint32_t>();
    uintptr_t a = in.ConsumeIntegral<uint32_t>();
    uintptr_t b = in.ConsumeIntegral<uint32_t>();
    std::u16string text;
    uint32_t cell = in.ConsumeIntegral<uint32_t>();
    switch (id) {
      case 1125:
      case 1324:
      case 1325: {
        const std::string bytes = in.ConsumeRandomLengthString(600);
        text.assign(bytes.begin(), bytes.end());
        a = in.ConsumeBool() ? reinterpret_cast<uintptr_t>(text.c_str()) : 0;
        break;
      }
      case 1327:
      case 1424:
      case 1425:
        a = in.ConsumeBool() ? reinterpret_cast<uintptr_t>(&cell) : 0;
        break;
      case 1427:
        a = in.ConsumeBool() ? reinterpret_cast<uintptr_t>(buffer.data()) : 0;
        b = in.ConsumeIntegralInRange<uint32_t>(0, kBufferBytes / 2);
        break;
      case 1224:
        if (in.ConsumeBool()) a &= 0xFFFF;
        moduleId = static_cast<uint32_t>(a) & 0xFFFF;  // stored even when refused
        break;
      default:
        break;
    }
    NotifyModule(id, a, b);
  }

  // A fetch as the host may make it, of a waiting block or of any number.
  void Fetch() {
    uint32_t number = in.ConsumeIntegral<uint16_t>();
    if (!waiting.empty() && in.ConsumeBool()) {
      auto it = waiting.begin();
      std::advance(it, in.ConsumeIntegralInRange<size_t>(0, waiting.size() - 1));
      number = it->first;
    }
    const auto it = waiting.find(number);
    const uint32_t expected = it == waiting.end() ? 0 : it->second;
    uint32_t size = in.ConsumeIntegralInRange<uint32_t>(0, kBufferBytes);
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        size = expected;
        break;
      case 1:
        size = expected > 0 ? expected - 1 : 0;
        break;
      default:
        break;
    }
    void* target = in.ConsumeBool() ? buffer.data() : nullptr;
    uint32_t length = 0xFFFFFFFF;
    uint32_t* lengthOut = in.ConsumeBool() ? &length : nullptr;
    const bool fromFile = in.ConsumeBool();
    const int32_t result = fromFile ? GetModuleDataFromFile(number, target, size, lengthOut)
                                    : GetModuleData(number, target, size, lengthOut);
    if (it == waiting.end()) {
      Check(result == QEN_DATA_NOT_FOUND, "a number without a block gave data");
      return;
    }
    if (!target || size == 0 || !lengthOut) {
      Check(result == static_cast<int32_t>(expected), "a probe gave another length");
    } else if (size < expected) {
      Check(result == QEN_DATA_BUFFER_TOO_SMALL && length == expected, "a small buffer taken");
    } else {
      Check(result == 0 && length == expected, "a fetch gave another length");
      waiting.erase(it);
    }
  }

  void FetchAll(uint32_t number) {
    const uint32_t expected = waiting.at(number);
    uint32_t length = 0;
    Check(GetModuleData(number, buffer.data(), kBufferBytes, &length) == 0 && length == expected,
          "a waiting block could not be fetched with its length");
    Check(GetModuleData(number, buffer.data(), kBufferBytes, &length) == QEN_DATA_NOT_FOUND,
          "a block was fetched twice");
    waiting.erase(number);
  }

  static std::u16string Write(const std::u16string& path, const std::string& bytes) {
    const std::filesystem::path file = sim::HostPath(path);
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return path;
  }

  // A rule load: a policy of the fuzzer's switches, and entries of every kind.
  void Rules() {
    std::string main = "[group0]\n";
    for (const char* name : kSwitches) {
      const int pick = in.ConsumeIntegralInRange<int>(0, 3);
      const uint32_t value = pick == 3 ? in.ConsumeIntegral<uint32_t>() : pick == 2 ? 1001 : pick;
      main += std::string(name) + "=" + std::to_string(value) + "\n";
    }
    main += "cvl_qen_legal_av_count=1\ncvl_qen_legal_av0=" +
            std::to_string(in.ConsumeBool() ? 1001 : 2002) + "\n";
    main += "cvl_qen_title_text=" + in.ConsumeRandomLengthString(40) + "\n";
    main += "cvl_qen_content_text=" + in.ConsumeRandomLengthString(1200) + "\n";
    main += "cvl_qen_custom_url=http://gw/" + in.ConsumeRandomLengthString(40) + "\n";
    main += "cvl_qen_remote_app_path=" + in.ConsumeRandomLengthString(120) + "\n";
    const std::u16string paths[] = {
        Write(u"C:\\policy\\nacpolicy.ini", main), Write(u"C:\\policy\\avlist.ini", kAvList),
        Write(u"C:\\policy\\latentrule.ini",
              "[QEN]\nenable_service_repair=1\nservice_count=1\nservice0=wscsvc\n"),
        u"C:\\policy\\customavlist.ini", u"C:\\policy\\notes.txt"};
    std::vector<RuleFileEntry> entries(in.ConsumeIntegralInRange<size_t>(0, 6));
    for (RuleFileEntry& entry : entries) {
      entry = RuleFileEntry{};
      switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0:  // no terminator
          std::fill(std::begin(entry.path), std::end(entry.path), u'x');
          break;
        case 1: {  // a part beyond its room, up to the end of the field
          const std::u16string path =
              u"C:\\" + std::u16string(in.ConsumeIntegralInRange<size_t>(1, 258), u'n') + u".ini";
          std::copy_n(path.begin(), std::min<size_t>(path.size(), 259), entry.path);
          break;
        }
        default: {
          const std::u16string& path = in.PickValueInArray(paths);
          std::copy(path.begin(), path.end(), entry.path);
          break;
        }
      }
    }
    // No entries: a null array with any count, or the array with none.
    if (entries.empty() || in.ConsumeBool()) {
      if (in.ConsumeBool()) {
        ReadRule(nullptr, in.ConsumeIntegralInRange<uint32_t>(0, 3));
      } else {
        ReadRule(entries.data(), 0);
      }
      return;
    }
    ReadRule(entries.data(), static_cast<uint32_t>(entries.size()));
  }

  // The Security Center and the firewall the next cycle finds.
  void Machine() {
    script.Clear();
    for (int i = in.ConsumeIntegralInRange<int>(0, 3); i > 0; --i) {
      static const char16_t* const kNames[] = {u"Sentinel Antivirus", u"Northwind 12", u"Contoso",
                                               u""};
      const std::u16string name = in.PickValueInArray(kNames);
      if (in.ConsumeBool()) {
        script.Add(sctest::kSecurityCenter2, u"AntiVirusProduct",
                   {{u"displayName", name}, {u"productState", in.ConsumeIntegral<int32_t>()}});
      } else {
        script.Add(sctest::kSecurityCenter, u"AntiVirusProduct",
                   {{u"displayName", name},
                    {u"productUptoDate", in.ConsumeBool()},
                    {u"onAccessScanningEnabled", in.ConsumeBool()}});
      }
    }
    if (in.ConsumeBool()) script.RemoveNamespace(sctest::kSecurityCenter2);
    script.SetFirewallEnabled(in.ConsumeBool() ? platform::kVariantTrue : platform::kVariantFalse);
    if (in.ConsumeBool()) {
      static const int32_t kErrors[] = {
          static_cast<int32_t>(0x80041001),   // WBEM_E_FAILED
          static_cast<int32_t>(0x80041003),   // WBEM_E_ACCESS_DENIED
          static_cast<int32_t>(0x80010108),   // RPC_E_DISCONNECTED
          static_cast<int32_t>(0x800706BA),   // RPC_S_SERVER_UNAVAILABLE
          static_cast<int32_t>(0x8007000E)};  // E_OUTOFMEMORY
      const auto step = static_cast<sctest::Step>(
          in.ConsumeIntegralInRange<int>(0, static_cast<int>(sctest::Step::kCount) - 1));
      script.Fail(step, in.PickValueInArray(kErrors), in.ConsumeIntegralInRange<uint32_t>(0, 4),
                  in.ConsumeIntegralInRange<uint32_t>(1, 3));
    }
  }

  // Takes every message posted, holding each to the protocol.
  void Take(bool postMayFail) {
    const std::vector<sim::PostedMessage> posts = sim::PostedMessages();
    size_t delivered = 0;
    for (size_t i = postsSeen; i < posts.size(); ++i) delivered += posts[i].delivered ? 1 : 0;
    postsSeen = posts.size();
    const uint32_t refused = Refused() - refusedSeen;
    refusedSeen += refused;

    size_t taken = 0;
    uint32_t steps = 0;
    host::Message message;
    while (host::TakeMessage(&message)) {
      ++taken;
      const uint32_t number = QEN_MessageNumber(message.wParam);
      const uint32_t command = QEN_MessageCommand(message.lParam);
      const uint32_t media = QEN_MessageMedia(message.lParam);
      Check(QEN_MessageModuleId(message.wParam) == moduleId, "a message of another module id");
      Check(number >= 2 && number <= QEN_LAST_MESSAGE_NUMBER, "a number out of its range");
      uint32_t gap = 1;
      while (Next(lastNumber, gap) != number && gap <= refused + 1) ++gap;
      Check(Next(lastNumber, gap) == number, "a number out of order");
      steps += gap;
      lastNumber = number;
      switch (message.message) {
        case QEN_MESSAGE_REPORT:
          Check(command == QEN_COMMAND_REPORT && media == QEN_MEDIA_BYTES, "a bad report");
          break;
        case QEN_MESSAGE_ENFORCEMENT:
          Check(command == QEN_COMMAND_NO_ENFORCEMENT
                    ? media == QEN_MEDIA_NONE
                    : (command == QEN_COMMAND_ISOLATE || command == QEN_COMMAND_PROHIBIT ||
                       command == QEN_COMMAND_REPORT) &&
                          media == QEN_MEDIA_BYTES,
                "a bad enforcement message");
          break;
        case QEN_MESSAGE_CLIENT_DIALOG:
        case QEN_MESSAGE_REMOTE_APP:
          Check(command == QEN_COMMAND_NONE && media == QEN_MEDIA_BYTES, "a bad request");
          break;
        default:
          Check(false, "a message of an unknown id");
      }
      // A number that comes round again replaces the block the host never fetched.
      waiting.erase(number);
      const int32_t probe = GetModuleData(number, nullptr, 0, nullptr);
      if (media == QEN_MEDIA_NONE) {
        Check(probe == QEN_DATA_NOT_FOUND, "a message without data has a block");
        continue;
      }
      Check(probe > 0 && static_cast<uint32_t>(probe) <= QEN_MAX_BLOCK_BYTES, "a bad length");
      if (message.message == QEN_MESSAGE_REPORT)
        Check(probe == QEN_STATUS_RECORD_BYTES, "a status record of another length");
      // A request's text: UTF-16 characters and their NUL.
      if (message.message != QEN_MESSAGE_REPORT) Check(probe % 2 == 0, "a text of odd length");
      waiting[number] = static_cast<uint32_t>(probe);
    }
    Check(taken == delivered, "a post that was made did not reach the host");
    Check(steps <= taken + refused, "numbers skipped without a refused post");
    // The refused posts after the last message taken used their numbers up.
    lastNumber = Next(lastNumber, taken + refused - steps);
    if (!postMayFail) Check(refused == 0, "a post refused");
  }

  static uint32_t Next(uint32_t number, uint32_t steps) {
    for (uint32_t i = 0; i < steps; ++i)
      number = number >= QEN_LAST_MESSAGE_NUMBER ? 2 : number + 1;
    return number;
  }

  void TestRule() { ::TestRule(); }

  FuzzedDataProvider& in;
  std::vector<char> buffer;
  sctest::SecurityCenterScript script;
  const uint32_t self = platform::GetCurrentThreadId();
  uint32_t threadId = self;
  uint32_t moduleId = 0;
  uint32_t lastNumber = 1;  // the first post has number 2
  size_t postsSeen = 0;
  uint32_t refusedSeen = 0;
  std::map<uint32_t, uint32_t> waiting;  // number -> length
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool booted = [] {
    sim::SetFileRoot(ProgramTempRoot().Path().string());
    return true;
  }();
  (void)booted;
  sim::Reset();
  FuzzedDataProvider in(data, size);
  Host(in).Run();
  sim::Reset();
  return 0;
}
