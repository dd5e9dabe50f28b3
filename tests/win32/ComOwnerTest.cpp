// The COM owners against Windows' own reference counting, VariantClear and BSTR allocator: an
// in-process object counts its references, and a malloc spy counts the allocator's blocks.
#include <gtest/gtest.h>
#include <objbase.h>

#include <utility>

#include "platform/Automation.h"
#include "platform/ComPtr.h"
#include "tests/support/win32/Windows.h"

using platform::ComPtr;
using platform::UniqueBstr;
using platform::UniqueVariant;
using testwin::ToWin;

namespace {

struct Counts {
  int addRefs = 0;
  int releases = 0;
  bool destroyed = false;
};

class CountingObject final : public IUnknown {
 public:
  explicit CountingObject(Counts& counts) : counts_(counts) {}
  ~CountingObject() { counts_.destroyed = true; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!IsEqualIID(iid, __uuidof(IUnknown))) {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    *out = static_cast<IUnknown*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    ++counts_.addRefs;
    return ++references_;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    ++counts_.releases;
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 private:
  Counts& counts_;
  ULONG references_ = 1;  // the creator's
};

TEST(ComOwnerTest, InterfaceOwnerHoldsRealReferences) {
  Counts counts;
  {
    ComPtr<IUnknown> object;
    object.attach(new CountingObject(counts));
    ComPtr<IUnknown> queried;
    ASSERT_EQ(S_OK, object->QueryInterface(IID_PPV_ARGS(queried.put())));
    ComPtr<IUnknown> copy = queried;
    ComPtr<IUnknown> moved(std::move(copy));
    EXPECT_EQ(2, counts.addRefs);
    EXPECT_EQ(0, counts.releases);
    // A second call into the same owner releases the reference it held first.
    ASSERT_EQ(S_OK, object->QueryInterface(IID_PPV_ARGS(queried.put())));
    EXPECT_EQ(1, counts.releases);
    EXPECT_EQ(queried.get(), moved.get());
  }
  EXPECT_TRUE(counts.destroyed);
  EXPECT_EQ(counts.addRefs + 1, counts.releases);  // every reference once, the creator's too
}

void HoldObject(UniqueVariant& value, Counts& counts) {
  VARIANT* slot = ToWin(value.put());
  slot->vt = VT_UNKNOWN;
  slot->punkVal = new CountingObject(counts);
}

TEST(ComOwnerTest, VariantReleasesTheObjectItHolds) {
  Counts first;
  Counts second;
  {
    UniqueVariant value;
    HoldObject(value, first);
    HoldObject(value, second);  // put() clears: the first object goes
    EXPECT_TRUE(first.destroyed);
    UniqueVariant moved(std::move(value));
    value.reset();  // the moved-from variant holds nothing
    EXPECT_FALSE(second.destroyed);
    EXPECT_EQ(VT_UNKNOWN, moved->vt);
  }
  EXPECT_TRUE(second.destroyed);
  EXPECT_EQ(1, first.releases);
  EXPECT_EQ(1, second.releases);
}

// Counts the blocks of the COM task allocator, which holds every BSTR once the BSTR cache is
// off (OANOCACHE=1, set by the test's CTest entry).
class AllocatorSpy final : public IMallocSpy {
 public:
  int allocs = 0;
  int frees = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMallocSpy))) {
      *out = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives as long as the process
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T bytes) override {
    ++allocs;
    return bytes;
  }
  void* STDMETHODCALLTYPE PostAlloc(void* block) override { return block; }
  void* STDMETHODCALLTYPE PreFree(void* block, BOOL) override {
    if (block) ++frees;
    return block;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* block, SIZE_T bytes, void** out, BOOL) override {
    *out = block;
    return bytes;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* block, BOOL) override { return block; }
  void* STDMETHODCALLTYPE PreGetSize(void* block, BOOL) override { return block; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T bytes, BOOL) override { return bytes; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* block, BOOL) override { return block; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int result) override { return result; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

TEST(ComOwnerTest, StringOwnersFreeEachStringOnce) {
  ASSERT_NE(0u, GetEnvironmentVariableW(L"OANOCACHE", nullptr, 0))
      << "run with OANOCACHE=1: the BSTR cache keeps freed strings from the allocator";
  static AllocatorSpy spy;  // a registered spy must outlive its registration
  ASSERT_EQ(S_OK, CoRegisterMallocSpy(&spy));
  spy.allocs = spy.frees = 0;
  {
    UniqueBstr text(platform::SysAllocString(u"root\\SecurityCenter2"));
    EXPECT_EQ(20u, platform::SysStringLen(text.get()));
    UniqueBstr moved(std::move(text));
    *moved.put() = platform::SysAllocString(u"WQL");
    EXPECT_EQ(1, spy.frees);

    UniqueVariant value;
    VARIANT* slot = ToWin(value.put());
    slot->vt = VT_BSTR;
    slot->bstrVal = SysAllocString(L"displayName");
    UniqueVariant taken(std::move(value));
    value.reset();
    EXPECT_EQ(1, spy.frees);
  }
  EXPECT_EQ(3, spy.allocs);
  EXPECT_EQ(3, spy.frees);
  CoRevokeMallocSpy();
}

}  // namespace
