/* QEN.h compiled as C (C11, pedantic): the records' layout, the export prototypes against the
 * pointer types a host resolves them into, and the parts of a message's parameters. */
#include <stddef.h>

#include "QEN.h"

_Static_assert(sizeof(qen_wchar) == 2, "wide text is UTF-16");
_Static_assert(sizeof(RuleFileEntry) == 524, "RuleFileEntry");
_Static_assert(offsetof(RuleFileEntry, path) == 4, "RuleFileEntry.path");
_Static_assert(sizeof(ModuleVersion) == 532, "ModuleVersion");
_Static_assert(offsetof(ModuleVersion, build) == 8, "ModuleVersion.build");
_Static_assert(offsetof(ModuleVersion, description) == 12, "ModuleVersion.description");

/* 0 when every check holds, else the line of the first that fails. */
int QenCHeaderCheck(void) {
  const QEN_ReadRuleFn readRule = ReadRule;
  const QEN_NotifyModuleFn notifyModule = NotifyModule;
  const QEN_GetModuleVersionFn getModuleVersion = GetModuleVersion;
  const QEN_TestRuleFn testRule = TestRule;
  const QEN_SetReciveThreadIDFn setReciveThreadId = SetReciveThreadID;
  const QEN_GetModuleDataFn getModuleData = GetModuleData;
  const QEN_GetModuleDataFn getModuleDataFromFile = GetModuleDataFromFile;
  if (!readRule || !notifyModule || !getModuleVersion || !testRule || !setReciveThreadId ||
      !getModuleData || !getModuleDataFromFile)
    return __LINE__;
  /* Module 65535, number 2; module 42, number 32767. */
  if (QEN_MessageModuleId(0xFFFF0002u) != 65535 || QEN_MessageNumber(0xFFFF0002u) != 2)
    return __LINE__;
  if (QEN_MessageModuleId(0x002A7FFFu) != 42 || QEN_MessageNumber(0x002A7FFFu) != 32767)
    return __LINE__;
  /* No data with command 6; bytes with command 5; text with command 2. */
  if (QEN_MessageMedia(0x06) != QEN_MEDIA_NONE || QEN_MessageCommand(0x06) != 6) return __LINE__;
  if (QEN_MessageMedia(0x15) != QEN_MEDIA_BYTES || QEN_MessageCommand(0x15) != 5) return __LINE__;
  if (QEN_MessageMedia(0x22) != QEN_MEDIA_TEXT || QEN_MessageCommand(0x22) != 2) return __LINE__;
  return 0;
}
