/*
 * Plays the host for a loaded module on the calling thread. The constructor starts the thread's
 * queue, loads the module and, if that worked, hands over the thread id; TakeRequests then drains
 * the queue and fetches the data block of each message that has one. The destructor sends the exit
 * notification before the module member goes away.
 */
#include "tests/support/HostedModule.h"

#include <cstring>

#include "QEN.h"
#include "common/text/TextConvert.h"
#include "platform/Thread.h"

std::string HostedRequest::Text() const {
  // Halving drops an odd last byte: 5 bytes give 2 units. The copy avoids reading the byte block
  // through a char16_t pointer.
  std::u16string text(block.size() / 2, u'\0');
  std::memcpy(text.data(), block.data(), text.size() * sizeof(char16_t));
  if (!text.empty() && text.back() == u'\0') text.pop_back();
  return std::string(corvalelib::AsBytes(corvalelib::WideToUtf8(text.c_str())));
}

HostedModule::HostedModule() {
  host::StartQueue();
  module.emplace();
  if (module->Loaded()) module->setReciveThreadId(platform::GetCurrentThreadId());
}

HostedModule::~HostedModule() {
  // As a host ends: the exit notification, then the unload.
  if (module->Loaded()) module->notifyModule(CORVALE_NOTIFY_MODULE_EXIT, 0, 0);
}

std::vector<HostedRequest> HostedModule::TakeRequests() {
  std::vector<HostedRequest> requests;
  const host::ModuleApi& api = *module;
  host::Message message{};
  while (host::TakeMessage(&message)) {
    HostedRequest request;
    request.message = message.message;
    request.command = QEN_MessageCommand(message.lParam);
    const uint32_t number = QEN_MessageNumber(message.wParam);
    if (QEN_MessageMedia(message.lParam) != QEN_MEDIA_NONE) {
      // The probe gives the block's size; the fetch copies and releases it.
      const int32_t size = api.getModuleData(number, nullptr, 0, nullptr);
      // A size of zero or less skips the fetch, and the request keeps an empty block.
      if (size > 0) {
        request.block.resize(static_cast<size_t>(size));
        uint32_t length = 0;
        const bool fetched =
            api.getModuleData(number, request.block.data(), static_cast<uint32_t>(size), &length) ==
            QEN_DATA_FETCHED;
        // A fetch that failed leaves no block, whatever it wrote to the length cell.
        request.block.resize(fetched ? length : 0);
      }
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

std::u16string HostedModule::ViolationInfo() {
  std::u16string buffer(256, u'\0');
  module->notifyModule(CORVALE_NOTIFY_GET_VIOLATE_INFO, reinterpret_cast<uintptr_t>(buffer.data()),
                       buffer.size());
  // The text ends at the first NUL; c_str() supplies one even if all 256 units were filled.
  buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
  return buffer.empty() ? u"<none>" : buffer;
}
