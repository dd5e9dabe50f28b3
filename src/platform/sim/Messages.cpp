// Thread messages of the simulated Windows: every post is recorded (the latest kKeptRecords);
// threads that made a queue receive theirs, up to Windows' default quota.
#include "platform/Messages.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Thread.h"
#include "platform/sim/SimState.h"

namespace {

struct MessageSystem {
  std::mutex mutex;
  std::condition_variable arrived;
  std::map<uint32_t, std::deque<sim::PostedMessage>> queues;
  sim::detail::Records<sim::PostedMessage> log;
};
MessageSystem& TheMessages() {
  static MessageSystem messages;
  return messages;
}

}  // namespace

namespace sim {

namespace {

// A thread's queue ends with the thread, as on Windows: a post to it is refused afterwards.
struct QueueOwner {
  uint32_t threadId = 0;
  ~QueueOwner() {
    if (threadId == 0) return;
    std::lock_guard lock(TheMessages().mutex);
    TheMessages().queues.erase(threadId);
  }
};
thread_local QueueOwner queueOwner;

}  // namespace

void CreateMessageQueue() {
  const uint32_t self = platform::GetCurrentThreadId();
  std::lock_guard lock(TheMessages().mutex);
  TheMessages().queues[self];
  queueOwner.threadId = self;
}

std::vector<PostedMessage> PostedMessages() {
  std::lock_guard lock(TheMessages().mutex);
  return TheMessages().log.Copy();
}

uint64_t DroppedPostedMessages() {
  std::lock_guard lock(TheMessages().mutex);
  return TheMessages().log.Dropped();
}

void ClearPostedMessages() {
  std::lock_guard lock(TheMessages().mutex);
  TheMessages().log.Clear();
}

bool GetMessage(PostedMessage* message, uint32_t timeoutMs) {
  MessageSystem& system = TheMessages();
  std::unique_lock lock(system.mutex);
  auto& queue = system.queues[platform::GetCurrentThreadId()];
  queueOwner.threadId = platform::GetCurrentThreadId();
  const auto arrived = [&] { return !queue.empty(); };
  // Without a time-out, a look: a timed wait that has already passed still sleeps for the
  // kernel's timer slack (about 50 us on Linux).
  if (timeoutMs == 0
          ? !arrived()
          : !system.arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs), arrived))
    return false;
  *message = queue.front();
  queue.pop_front();
  return true;
}

namespace detail {
void ResetMessages() {
  std::lock_guard lock(TheMessages().mutex);
  TheMessages().queues.clear();
  TheMessages().log.Clear();
}
}  // namespace detail

}  // namespace sim

namespace platform {

bool PostThreadMessage(uint32_t threadId, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  MessageSystem& system = TheMessages();
  sim::PostedMessage post{threadId, message, wParam, lParam, false};
  const bool injected = sim::detail::Injected(sim::Op::kPostThreadMessage);
  std::lock_guard lock(system.mutex);
  auto queue = system.queues.find(threadId);
  if (!injected) {
    if (queue == system.queues.end()) {
      SetLastError(kErrorInvalidThreadId);
    } else if (queue->second.size() >= sim::kPostQuota) {
      SetLastError(kErrorNotEnoughQuota);
    } else {
      post.delivered = true;
      queue->second.push_back(post);
      system.arrived.notify_all();
    }
  }
  system.log.Add(post);
  return post.delivered;
}

}  // namespace platform
