// Compiled once per case of CMakeLists.txt with USE set to one statement: an HRESULT, a Windows
// error code, a query's answer and a plain integer are not taken for one another, and the
// correct uses compile.
#include "engine/QENBase.h"
#include "platform/Types.h"
#include "query/QENQuery.h"

using namespace platform;
using Answer = CQenQuery::Answer;
using Violation = CQENBase::Violation;

void Use(HResult hr, WinError error, Answer answer, Violation violation, int32_t number) {
  (void)hr;
  (void)error;
  (void)answer;
  (void)violation;
  (void)number;
  USE;
}
