// The script on Windows: the test classes registered in-process while it lives.
#include "tests/support/SecurityCenterScript.h"

#include <gtest/gtest.h>

#include "tools/host/win32/ScriptedSecurityCenter.h"

namespace sctest {

// Owns the scripted classes for as long as the script lives. What they report through the callback
// becomes a non-fatal test failure, so the test runs on to its end.
struct SecurityCenterScript::Seam {
  ScriptedSecurityCenter center{[](const std::string& what) { ADD_FAILURE() << what; }};
};

SecurityCenterScript::SecurityCenterScript() : seam(std::make_unique<Seam>()) {}
// Defaulted here and not in the header, because unique_ptr can delete a Seam only where the type
// is complete.
SecurityCenterScript::~SecurityCenterScript() = default;

void SecurityCenterScript::Clear() { seam->center.Clear(); }

void SecurityCenterScript::RemoveNamespace(const std::u16string& nameSpace) {
  seam->center.RemoveNamespace(nameSpace);
}

void SecurityCenterScript::RemoveClass(const std::u16string& nameSpace,
                                       const std::u16string& className) {
  seam->center.RemoveClass(nameSpace, className);
}

void SecurityCenterScript::Add(const std::u16string& nameSpace, const std::u16string& className,
                               Object object) {
  seam->center.Add(nameSpace, className, std::move(object));
}

void SecurityCenterScript::Fail(Step step, int32_t hr, uint32_t passing, uint32_t times) {
  seam->center.Fail(step, hr, passing, times);
}

void SecurityCenterScript::SetFirewallEnabled(int16_t value) {
  seam->center.SetFirewallEnabled(value);
}

void SecurityCenterScript::OnQuery(std::function<void(std::u16string_view query)> hook) {
  seam->center.OnQuery(std::move(hook));
}

// The list is returned by value, so a caller's copy does not change with later queries.
std::vector<std::u16string> SecurityCenterScript::Queries() const { return seam->center.Queries(); }

size_t SecurityCenterScript::LiveObjects() const { return seam->center.LiveObjects(); }

namespace {
// Hides the registration's type behind the ThreadServer that both seams share. Its virtual
// destructor destroys the member, so the registration lasts as long as the object that the caller
// holds.
class Registration final : public SecurityCenterScript::ThreadServer {
 public:
  explicit Registration(ScriptedSecurityCenter::ThreadRegistration registered)
      : registered(std::move(registered)) {}

 private:
  ScriptedSecurityCenter::ThreadRegistration registered;
};
}  // namespace

std::unique_ptr<SecurityCenterScript::ThreadServer> SecurityCenterScript::ServeThisThread() {
  // The registration is made during this call and for the thread that runs it, so a worker must
  // make the call itself, after it has initialised COM, and not receive the result from another
  // thread.
  return std::make_unique<Registration>(seam->center.RegisterOnThisThread());
}

}  // namespace sctest
