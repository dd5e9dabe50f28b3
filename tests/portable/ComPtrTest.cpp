#include <gtest/gtest.h>

#include <utility>

#include "platform/ComPtr.h"

using platform::ComPtr;

namespace {

// An object that counts its references and records when the last one goes.
struct Counted {
  int references = 1;  // the creator's
  int released = 0;    // times the count reached zero
  void AddRef() { ++references; }
  void Release() {
    if (--references == 0) ++released;
  }
};

struct Derived : Counted {};

TEST(ComPtrTest, CopiesAddAndOwnersReleaseOnce) {
  Counted object;
  {
    ComPtr<Counted> first;
    first.attach(&object);  // adopts the creator's reference
    EXPECT_EQ(1, object.references);
    ComPtr<Counted> copy(first);
    ComPtr<Counted> assigned;
    assigned = copy;
    EXPECT_EQ(3, object.references);
    assigned = first;  // same object: no release in between
    EXPECT_EQ(3, object.references);
    auto& self = copy;
    copy = self;
    EXPECT_EQ(3, object.references);
    ComPtr<Counted> shared(&object);  // from a raw pointer: a reference of its own
    EXPECT_EQ(4, object.references);
  }
  EXPECT_EQ(0, object.references);
  EXPECT_EQ(1, object.released);
}

TEST(ComPtrTest, MovedFromReleasesNothing) {
  Counted object;
  Counted other;
  {
    ComPtr<Counted> source;
    source.attach(&object);
    ComPtr<Counted> target(std::move(source));
    EXPECT_FALSE(source);
    EXPECT_EQ(1, object.references);
    ComPtr<Counted> assigned;
    assigned.attach(&other);
    assigned = std::move(target);  // releases what it held
    EXPECT_EQ(0, other.references);
    EXPECT_FALSE(target);
    EXPECT_EQ(&object, assigned.get());
    EXPECT_EQ(1, object.references);
  }
  EXPECT_EQ(1, object.released);
  EXPECT_EQ(1, other.released);
}

TEST(ComPtrTest, PutReleasesTheOldAndOwnsWhatTheCalleeStores) {
  Counted old;
  Counted received;
  ComPtr<Counted> owner;
  owner.attach(&old);
  Counted** slot = owner.put();
  EXPECT_EQ(1, old.released);
  EXPECT_EQ(nullptr, *slot);
  *slot = &received;  // the callee's reference, as an out-parameter gets it
  EXPECT_EQ(1, received.references);
  owner.reset();
  EXPECT_EQ(1, received.released);
  owner.reset();  // holding nothing, releases nothing
  EXPECT_EQ(1, received.released);
}

TEST(ComPtrTest, DetachHandsTheReferenceOut) {
  Counted object;
  ComPtr<Counted> owner;
  owner.attach(&object);
  Counted* raw = owner.detach();
  EXPECT_FALSE(owner);
  EXPECT_EQ(1, raw->references);
  EXPECT_EQ(0, object.released);
}

TEST(ComPtrTest, DerivedConvertsToBase) {
  Derived object;
  {
    ComPtr<Derived> derived;
    derived.attach(&object);
    ComPtr<Counted> copy(derived);
    EXPECT_EQ(2, object.references);
    ComPtr<Counted> moved(std::move(derived));
    EXPECT_EQ(2, object.references);
    EXPECT_FALSE(derived);
  }
  EXPECT_EQ(1, object.released);
}

}  // namespace

// A type the owner's user sees only declared, counted by functions beside it, as the seam
// declares its interfaces for the core.
namespace opaque {

struct Interface;
int references = 0;
void ComAddRef(Interface*) { ++references; }
void ComRelease(Interface*) { --references; }

TEST(ComPtrTest, DeclaredOnlyTypeIsCountedByItsFunctions) {
  alignas(8) static char storage[8];
  auto* object = reinterpret_cast<Interface*>(storage);
  references = 1;
  {
    ComPtr<Interface> owner;
    owner.attach(object);
    ComPtr<Interface> copy = owner;
    EXPECT_EQ(2, references);
    EXPECT_EQ(object, copy.get());
  }
  EXPECT_EQ(0, references);
}

}  // namespace opaque
