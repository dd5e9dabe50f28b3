// The user-mode mutex against owners that Windows lets no one open: a thread created with an
// empty DACL (or one the waiter cannot open while it impersonates) is alive while OpenThread
// fails on it, and must not be taken for an owner that ended.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/Sync.h"
#include "platform/Types.h"
#include "tests/support/win32/Windows.h"

using platform::UserMutex;

namespace {

// A thread of this process that takes the mutex and holds it until let go, created with an empty
// DACL: nobody, this process included, may open it.
class UnopenableOwner {
 public:
  // releases: whether, let go, it releases the mutex before it ends, or ends holding it.
  UnopenableOwner(UserMutex& mutex, bool releases) : mutex(mutex), releases(releases) {
    ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    ::InitializeAcl(&emptyAcl, sizeof(emptyAcl), ACL_REVISION);
    ::SetSecurityDescriptorDacl(&descriptor, TRUE, &emptyAcl, FALSE);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    letGo = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD id = 0;
    if (letGo) thread = ::CreateThread(&attributes, 0, &Routine, this, 0, &id);
    if (!thread) return;
    while (!holding) ::Sleep(1);
    // What the mutex's waiter meets: the thread is there, and the open is refused.
    EXPECT_EQ(nullptr, ::OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, id));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
  }
  UnopenableOwner(const UnopenableOwner&) = delete;
  UnopenableOwner& operator=(const UnopenableOwner&) = delete;
  ~UnopenableOwner() {
    End();
    if (letGo) ::CloseHandle(letGo);
  }

  bool Started() const { return thread != nullptr; }
  void LetGo() { ::SetEvent(letGo); }
  // Lets it go and waits for its end; its handle, the last one, is closed, so its object is gone.
  void End() {
    if (!thread) return;
    LetGo();
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    thread = nullptr;
  }

 private:
  static DWORD WINAPI Routine(void* argument) {
    auto* owner = static_cast<UnopenableOwner*>(argument);
    owner->mutex.Wait(platform::kInfinite);
    owner->holding = true;
    ::WaitForSingleObject(owner->letGo, INFINITE);
    if (owner->releases) owner->mutex.Release();
    return 0;
  }

  UserMutex& mutex;
  const bool releases;
  SECURITY_DESCRIPTOR descriptor;
  ACL emptyAcl;
  HANDLE letGo = nullptr;
  HANDLE thread = nullptr;
  std::atomic<bool> holding{false};
};

TEST(UserMutexWin32Test, AnOwnerNoOneMayOpenIsWaitedForAsALiveOne) {
  UserMutex mutex;
  UnopenableOwner owner(mutex, true);
  ASSERT_TRUE(owner.Started());
  EXPECT_EQ(platform::kWaitTimeout, mutex.Wait(200));
  owner.LetGo();
  EXPECT_EQ(platform::kWaitObject0, mutex.Wait(5000));  // handed on by its release
  EXPECT_TRUE(mutex.Release());
}

// Its end shows once its object is gone: the mutex is then abandoned as a kernel mutex's is.
TEST(UserMutexWin32Test, AnOwnerNoOneMayOpenAbandonsTheMutexOnceItIsGone) {
  UserMutex mutex;
  UnopenableOwner owner(mutex, false);
  ASSERT_TRUE(owner.Started());
  owner.End();
  EXPECT_EQ(platform::kWaitAbandoned, mutex.Wait(5000));
  EXPECT_TRUE(mutex.Release());
}

}  // namespace
