// Named shared memory of the simulated Windows. A mapping's memory is a Linux memory file, and
// each view maps it again, so that two views have addresses of their own and show the same bytes,
// as on Windows. The name goes when the last handle closes; the memory when the last view goes
// too.
#include "platform/SharedMemory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/sim/SimState.h"

namespace {

constexpr uint32_t kPageBytes = 4096;

// The memory of one mapping; closed when the last handle and the last view have let it go.
struct Section {
  Section(int fd, uint32_t bytes, std::u16string name, std::u16string descriptor)
      : fd(fd), bytes(bytes), name(std::move(name)), descriptor(std::move(descriptor)) {}
  ~Section() { ::close(fd); }
  uint32_t Pages() const { return (bytes + kPageBytes - 1) / kPageBytes; }

  const int fd;
  const uint32_t bytes;
  const std::u16string name;  // empty for an unnamed mapping
  const std::u16string descriptor;
  size_t handles = 0;  // under the memory's lock
};

class SimMapping : public sim::detail::Object {
 public:
  explicit SimMapping(std::shared_ptr<Section> section) : section(std::move(section)) {}
  ~SimMapping() override;

  const std::shared_ptr<Section> section;
};

struct View {
  std::shared_ptr<Section> section;
  size_t length;
};

struct Memory {
  std::mutex mutex;
  // A name stays while a handle to its mapping is open (or until Reset).
  std::map<std::u16string, std::weak_ptr<Section>, std::less<>> names;
  std::map<const void*, View, std::less<>> views;
};
Memory& TheMemory() {
  static Memory memory;
  return memory;
}

SimMapping::~SimMapping() {
  std::lock_guard lock(TheMemory().mutex);
  if (--section->handles != 0 || section->name.empty()) return;
  auto it = TheMemory().names.find(section->name);
  if (it != TheMemory().names.end() && it->second.lock() == section) TheMemory().names.erase(it);
}

// Under the memory's lock.
platform::MappingHandle NewHandle(std::shared_ptr<Section> section) {
  ++section->handles;
  return sim::detail::Insert<platform::MappingHandle>(
      std::make_shared<SimMapping>(std::move(section)));
}

}  // namespace

namespace sim {

// The descriptor's form as the sim knows it: "D:", the flags P, AI and AR, then entries
// "(type;flags;rights;;;trustee)" with A or D, rights as letters or a hex number, a trustee as an
// alias of two letters or a SID.
bool detail::WellFormedDescriptor(std::u16string_view sddl) {
  if (sddl.substr(0, 2) != u"D:") return false;
  sddl.remove_prefix(2);
  while (!sddl.empty() && sddl.front() != u'(') {
    if (sddl.substr(0, 2) == u"AI" || sddl.substr(0, 2) == u"AR")
      sddl.remove_prefix(2);
    else if (sddl.front() == u'P')
      sddl.remove_prefix(1);
    else
      return false;
  }
  auto isUpper = [](char16_t c) { return c >= u'A' && c <= u'Z'; };
  while (!sddl.empty()) {
    const size_t close = sddl.find(u')');
    if (sddl.front() != u'(' || close == std::u16string_view::npos) return false;
    std::u16string_view fields[6];
    std::u16string_view rest = sddl.substr(1, close - 1);
    for (int i = 0; i < 6; ++i) {
      const size_t semicolon = rest.find(u';');
      if ((semicolon == std::u16string_view::npos) != (i == 5)) return false;
      fields[i] = rest.substr(0, semicolon);
      rest = i == 5 ? std::u16string_view() : rest.substr(semicolon + 1);
    }
    if (fields[0] != u"A" && fields[0] != u"D") return false;
    const std::u16string_view rights = fields[2];
    const bool hexRights = rights.substr(0, 2) == u"0x" && rights.size() > 2;
    if (!hexRights && (rights.empty() || rights.size() % 2 != 0)) return false;
    if (!hexRights)
      for (char16_t c : rights)
        if (!isUpper(c)) return false;
    const std::u16string_view trustee = fields[5];
    const bool alias = trustee.size() == 2 && isUpper(trustee[0]) && isUpper(trustee[1]);
    if (!alias && trustee.substr(0, 4) != u"S-1-") return false;
    sddl.remove_prefix(close + 1);
  }
  return true;
}

namespace detail {
// A just-booted machine has no names; handles still open keep their memory.
void ResetSharedMemory() {
  std::lock_guard lock(TheMemory().mutex);
  TheMemory().names.clear();
}
}  // namespace detail

std::u16string MappingDescriptor(std::u16string_view name) {
  std::lock_guard lock(TheMemory().mutex);
  auto it = TheMemory().names.find(name);
  if (it == TheMemory().names.end()) return {};
  std::shared_ptr<Section> section = it->second.lock();
  return section ? section->descriptor : std::u16string();
}

size_t LiveViews() {
  std::lock_guard lock(TheMemory().mutex);
  return TheMemory().views.size();
}

}  // namespace sim

namespace platform {

MappingHandle CreateFileMapping(const char16_t* name, uint32_t bytes, const char16_t* sddl) {
  if (sim::detail::Injected(sim::Op::kCreateFileMapping)) return nullptr;
  if (bytes == 0 || (sddl && !sim::detail::WellFormedDescriptor(sddl))) {
    SetLastError(kErrorInvalidParameter);
    return nullptr;
  }
  const std::u16string_view key = name ? std::u16string_view(name) : std::u16string_view();
  std::lock_guard lock(TheMemory().mutex);
  if (!key.empty()) {
    auto it = TheMemory().names.find(key);
    if (it != TheMemory().names.end()) {
      if (std::shared_ptr<Section> existing = it->second.lock()) {
        MappingHandle handle = NewHandle(std::move(existing));
        SetLastError(kErrorAlreadyExists);
        return handle;
      }
    }
  }
  const int fd = ::memfd_create("qen-sim-mapping", MFD_CLOEXEC);
  if (fd < 0) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  auto section = std::make_shared<Section>(fd, bytes, std::u16string(key),
                                           sddl ? std::u16string(sddl) : std::u16string());
  if (::ftruncate(fd, static_cast<off_t>(section->Pages()) * kPageBytes) != 0) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  if (!key.empty()) TheMemory().names[std::u16string(key)] = section;
  MappingHandle handle = NewHandle(std::move(section));
  SetLastError(kErrorSuccess);
  return handle;
}

MappingHandle OpenFileMapping(const char16_t* name) {
  if (sim::detail::Injected(sim::Op::kOpenFileMapping)) return nullptr;
  const std::u16string_view key = name ? std::u16string_view(name) : std::u16string_view();
  std::lock_guard lock(TheMemory().mutex);
  auto it = TheMemory().names.find(key);
  std::shared_ptr<Section> section = it == TheMemory().names.end() ? nullptr : it->second.lock();
  if (key.empty() || !section) {
    SetLastError(kErrorFileNotFound);
    return nullptr;
  }
  return NewHandle(std::move(section));
}

void* MapViewOfFile(MappingHandle mapping, uint32_t bytes) {
  if (sim::detail::Injected(sim::Op::kMapViewOfFile)) return nullptr;
  auto object = sim::detail::FindOrFail<SimMapping>(mapping);
  if (!object) return nullptr;
  const std::shared_ptr<Section>& section = object->section;
  const size_t whole = size_t{section->Pages()} * kPageBytes;
  if (bytes > whole) {
    SetLastError(kErrorAccessDenied);
    return nullptr;
  }
  const size_t length = bytes == 0 ? whole : bytes;
  void* view = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, section->fd, 0);
  if (view == MAP_FAILED) {
    SetLastError(kErrorNotEnoughMemory);
    return nullptr;
  }
  std::lock_guard lock(TheMemory().mutex);
  TheMemory().views.emplace(view, View{section, length});
  return view;
}

bool UnmapViewOfFile(const void* view) {
  std::shared_ptr<Section> doomed;  // closed outside the lock
  std::lock_guard lock(TheMemory().mutex);
  // The view that holds the address, wherever in it the address lies.
  auto it = TheMemory().views.upper_bound(view);
  if (it == TheMemory().views.begin() ||
      reinterpret_cast<uintptr_t>(view) >=
          reinterpret_cast<uintptr_t>((--it)->first) + it->second.length) {
    SetLastError(kErrorInvalidAddress);
    return false;
  }
  ::munmap(const_cast<void*>(it->first), it->second.length);
  doomed = std::move(it->second.section);
  TheMemory().views.erase(it);
  return true;
}

}  // namespace platform
