#include "engine/LumoClient.h"

#include <atomic>

#include "platform/LastError.h"
#include "platform/Types.h"

CLumoBase::CLumoBase() { Map(); }

CLumoBase::~CLumoBase() = default;

bool CLumoBase::Map() {
  if (view) return true;
  platform::UniqueMapping mapping(
      platform::CreateFileMapping(kRecordName, kRecordBytes, kRecordAccess));
  // Opening an existing mapping through CreateFileMapping asks for more than reading and
  // writing (the right to change its descriptor among them); a writer's narrower descriptor
  // may refuse that and still let us map it.
  if (!mapping && platform::GetLastError() == platform::kErrorAccessDenied)
    mapping.reset(platform::OpenFileMapping(kRecordName));
  if (!mapping) return false;
  platform::UniqueMappedView mapped(platform::MapViewOfFile(mapping.get(), kRecordBytes));
  if (!mapped) return false;
  mappingHandle = std::move(mapping);
  view = std::move(mapped);
  return true;
}

std::optional<std::array<uint32_t, 3>> CLumoBase::Words() const {
  if (!view) return std::nullopt;
  auto* words = static_cast<uint32_t*>(view.get());
  std::array<uint32_t, 3> copy;
  for (size_t i = 0; i < copy.size(); ++i)
    copy[i] = std::atomic_ref<uint32_t>(words[i]).load(std::memory_order_relaxed);
  return copy;
}

bool CLumoBase::IsGenuineAndFresh(const std::array<uint32_t, 3>& words, uint32_t now,
                                  uint32_t genuinenessKey) {
  const uint32_t refreshed = words[2] ^ words[1];  // 0: never refreshed
  if (refreshed == 0) return false;
  if (static_cast<uint32_t>(now - refreshed) > kFreshMilliseconds) return false;
  return (words[2] ^ words[0]) == genuinenessKey;
}
