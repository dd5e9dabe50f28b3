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

struct Owner {
  UserMutex& mutex;
  HANDLE release;  // set: release the mutex and end; not set by the end: end holding it
  bool releases;
  std::atomic<bool> holding{false};

  static DWORD WINAPI Routine(void* argument) {
    auto* owner = static_cast<Owner*>(argument);
    owner->mutex.Wait(platform::kInfinite);
    owner->holding = true;
    ::WaitForSingleObject(owner->release, INFINITE);
    if (owner->releases) owner->mutex.Release();
    return 0;
  }
};

// A thread of this process that nobody, this process included, may open.
HANDLE StartUnopenable(Owner& owner) {
  static SECURITY_DESCRIPTOR descriptor;
  static ACL emptyAcl;
  ::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  ::InitializeAcl(&emptyAcl, sizeof(emptyAcl), ACL_REVISION);
  ::SetSecurityDescriptorDacl(&descriptor, TRUE, &emptyAcl, FALSE);
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
  DWORD id = 0;
  HANDLE thread = ::CreateThread(&attributes, 0, &Owner::Routine, &owner, 0, &id);
  if (thread) {
    while (!owner.holding) ::Sleep(1);
    // What the mutex's waiter meets: the thread is there, and the open is refused.
    EXPECT_EQ(nullptr, ::OpenThread(SYNCHRONIZE | THREAD_QUERY_LIMITED_INFORMATION, FALSE, id));
    EXPECT_EQ(static_cast<DWORD>(ERROR_ACCESS_DENIED), ::GetLastError());
  }
  return thread;
}

TEST(UserMutexWin32Test, AnOwnerNoOneMayOpenIsWaitedForAsALiveOne) {
  UserMutex mutex;
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(release);
  Owner owner{mutex, release, true};
  HANDLE thread = StartUnopenable(owner);
  ASSERT_TRUE(thread);
  EXPECT_EQ(platform::kWaitTimeout, mutex.Wait(200));
  ::SetEvent(release);
  EXPECT_EQ(platform::kWaitObject0, mutex.Wait(5000));  // handed on by its release
  EXPECT_TRUE(mutex.Release());
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  ::CloseHandle(release);
}

// Its end shows once its object is gone: the mutex is then abandoned as a kernel mutex's is.
TEST(UserMutexWin32Test, AnOwnerNoOneMayOpenAbandonsTheMutexOnceItIsGone) {
  UserMutex mutex;
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(release);
  Owner owner{mutex, release, false};
  HANDLE thread = StartUnopenable(owner);
  ASSERT_TRUE(thread);
  ::SetEvent(release);
  ::WaitForSingleObject(thread, INFINITE);
  ::CloseHandle(thread);
  EXPECT_EQ(platform::kWaitAbandoned, mutex.Wait(5000));
  EXPECT_TRUE(mutex.Release());
  ::CloseHandle(release);
}

}  // namespace
