/*
 * QEN.h: the interface of QEN.dll for host clients, in C.
 *
 * The seven exports have C linkage and the C calling convention (__cdecl: the caller cleans
 * the stack) and are exported by their plain names. None lets an exception out. Wide text is
 * UTF-16: wchar_t in C on Windows, char16_t in C++, uint16_t in C elsewhere. docs/protocol.md
 * tells the order of calls and what each message asks of the host.
 */
#ifndef QEN_H_
#define QEN_H_

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#define QEN_CALL __cdecl
#else
#define QEN_CALL
#endif

#if defined(__cplusplus)
typedef char16_t qen_wchar;
#define QEN_NOEXCEPT noexcept
#elif defined(_WIN32)
typedef wchar_t qen_wchar;
#define QEN_NOEXCEPT
#else
typedef uint16_t qen_wchar;
#define QEN_NOEXCEPT
#endif

#if defined(__cplusplus)
extern "C" {
#endif

/* One element of ReadRule's array: 524 bytes. */
typedef struct RuleFileEntry {
  uint32_t reserved;   /* not read by the module */
  qen_wchar path[260]; /* full path of one policy file, NUL-terminated */
} RuleFileEntry;

/* Filled by GetModuleVersion: 532 bytes. */
typedef struct ModuleVersion {
  /* The release, major.minor.build, as the DLL's version resource says it. */
  uint32_t major;
  uint32_t minor;
  uint32_t build;
  qen_wchar description[260]; /* NUL-terminated, at most 259 characters */
} ModuleVersion;

/* Notifications, host to module: NotifyModule's first argument. The module also accepts
 * 1125, 1324 and 1325 (a: a NUL-terminated wide text), 1327 (a: a uint32_t cell or 0, which
 * it sets to 1), 1424 (a: a pointer to a uint32_t), 1425 (a: a pointer to a uint32_t, b),
 * 1128, 1225, 1329, 1426 and 1428; it acts on none of them. */
#define CORVALE_NOTIFY_OFFLINE 1126
#define CORVALE_NOTIFY_ONLINE 1127
#define CORVALE_NOTIFY_SET_MODULE_ID 1224    /* a: the module id, 0 to QEN_MAX_MODULE_ID */
#define CORVALE_NOTIFY_MODULE_EXIT 1326      /* before the host unloads the DLL */
#define CORVALE_NOTIFY_RELEASE_CONTROL 1328  /* a: 1 released, 2 taken back */
#define CORVALE_NOTIFY_GET_VIOLATE_INFO 1427 /* a: wide buffer, b: its capacity in characters */

/* Messages, module to host: the message of a thread message. */
#define QEN_MESSAGE_REPORT 1325        /* QEN_COMMAND_REPORT: the status record for the gateway */
#define QEN_MESSAGE_ENFORCEMENT 1327   /* isolate, prohibit, report a violation, or nothing */
#define QEN_MESSAGE_CLIENT_DIALOG 1328 /* QEN_COMMAND_NONE: show the notification dialog */
#define QEN_MESSAGE_REMOTE_APP 1329    /* QEN_COMMAND_NONE: run the remediation program */

/* Commands, lParam bits 0-3. */
#define QEN_COMMAND_NONE 0           /* QEN_MESSAGE_CLIENT_DIALOG, QEN_MESSAGE_REMOTE_APP */
#define QEN_COMMAND_ISOLATE 1        /* QEN_MESSAGE_ENFORCEMENT: isolate the workstation */
#define QEN_COMMAND_PROHIBIT 2       /* QEN_MESSAGE_ENFORCEMENT: prohibit network access */
#define QEN_COMMAND_REPORT 5         /* the status record (1325), a violation report (1327) */
#define QEN_COMMAND_NO_ENFORCEMENT 6 /* QEN_MESSAGE_ENFORCEMENT without data */

/* Media, lParam bits 4-5: what waits under the message number. */
#define QEN_MEDIA_NONE 0  /* nothing */
#define QEN_MEDIA_BYTES 1 /* a block of bytes */
#define QEN_MEDIA_TEXT 2  /* a block of UTF-16 text */

#define QEN_MAX_MODULE_ID 65535
#define QEN_MAX_BLOCK_BYTES 4087
#define QEN_LAST_MESSAGE_NUMBER 32767 /* numbers run 2 to 32767, then 2 again */
#define QEN_STATUS_RECORD_BYTES 105

/* GetModuleData and GetModuleDataFromFile with a buffer, its size and a length cell. */
#define QEN_DATA_FETCHED 0             /* copied, length written, block released */
#define QEN_DATA_NOT_FOUND (-1)        /* nothing waits under that number */
#define QEN_DATA_BUFFER_TOO_SMALL (-2) /* length written; the block still waits */

/* The parts of a message's parameters. */
static inline uint32_t QEN_MessageModuleId(uintptr_t wParam) {
  return (uint32_t)((wParam >> 16) & 0xFFFFu);
}
static inline uint32_t QEN_MessageNumber(uintptr_t wParam) { return (uint32_t)(wParam & 0xFFFFu); }
static inline uint32_t QEN_MessageCommand(intptr_t lParam) { return (uint32_t)lParam & 0x0Fu; }
static inline uint32_t QEN_MessageMedia(intptr_t lParam) { return ((uint32_t)lParam >> 4) & 0x03u; }

void QEN_CALL ReadRule(const RuleFileEntry* entries, uint32_t count) QEN_NOEXCEPT;
void QEN_CALL NotifyModule(uint32_t id, uintptr_t a, uintptr_t b) QEN_NOEXCEPT;
void QEN_CALL GetModuleVersion(ModuleVersion* version) QEN_NOEXCEPT;
void QEN_CALL TestRule(void) QEN_NOEXCEPT;
void QEN_CALL SetReciveThreadID(uint32_t threadId) QEN_NOEXCEPT;
/* Without a buffer, a size or a length cell: the block's length (a probe), or -1. */
int32_t QEN_CALL GetModuleData(uint32_t number, void* buffer, uint32_t size,
                               uint32_t* length) QEN_NOEXCEPT;
int32_t QEN_CALL GetModuleDataFromFile(uint32_t number, void* buffer, uint32_t size,
                                       uint32_t* length) QEN_NOEXCEPT;

/* For hosts that resolve the exports by name (GetProcAddress). */
typedef void(QEN_CALL* QEN_ReadRuleFn)(const RuleFileEntry*, uint32_t);
typedef void(QEN_CALL* QEN_NotifyModuleFn)(uint32_t, uintptr_t, uintptr_t);
typedef void(QEN_CALL* QEN_GetModuleVersionFn)(ModuleVersion*);
typedef void(QEN_CALL* QEN_TestRuleFn)(void);
typedef void(QEN_CALL* QEN_SetReciveThreadIDFn)(uint32_t);
typedef int32_t(QEN_CALL* QEN_GetModuleDataFn)(uint32_t, void*, uint32_t, uint32_t*);

#if defined(__cplusplus)
}
#endif

#endif /* QEN_H_ */
