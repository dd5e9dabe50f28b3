// The user-key record: 12 bytes of named shared memory that the client's user-key component
// writes and the engine reads (three 32-bit words, in the machine's byte order).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/Handle.h"
#include "platform/SharedMemory.h"

class CLumoBase {
 public:
  static constexpr char16_t kRecordName[] = u"NacLumoInformation";
  static constexpr uint32_t kRecordBytes = 12;
  // Who may open the record: the system and administrators in full, interactive users (the
  // user-key component runs in the user's session) to map it for reading and writing; nobody
  // else. A mapping that the writer made first keeps the descriptor the writer gave it.
  static constexpr char16_t kRecordAccess[] = u"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GRGW;;;IU)";

  // Maps the record; a failure leaves it unavailable.
  CLumoBase();
  // Unmaps the view, then closes the mapping (the members go in that order).
  virtual ~CLumoBase();
  CLumoBase(const CLumoBase&) = delete;
  CLumoBase& operator=(const CLumoBase&) = delete;

  // Creates the mapping, or opens the existing one with the contents its writer left, and maps
  // its view; does nothing when the view is mapped already. False when it cannot.
  bool Map();
  bool IsMapped() const { return static_cast<bool>(view); }
  // The three words as they are now, or none while the record is unavailable. The writer may
  // rewrite them at any moment: each word is read once, without a lock.
  std::optional<std::array<uint32_t, 3>> Words() const;

  // How long a refresh of the record keeps its holder exempt from the status report.
  static constexpr uint32_t kFreshMilliseconds = 120000;
  // Whether the words show a record that the user-key component wrote with that genuineness
  // key and refreshed at most kFreshMilliseconds before the tick count now.
  static bool IsGenuineAndFresh(const std::array<uint32_t, 3>& words, uint32_t now,
                                uint32_t genuinenessKey);

 protected:
  platform::UniqueMapping mappingHandle;
  platform::UniqueMappedView view;
};

class CLumoClient : public CLumoBase {};
