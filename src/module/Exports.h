// The seven C exports of QEN.dll (C linkage, __cdecl, exported by their plain names).
#pragma once

#include <cstdint>

#include "module/HostProtocol.h"
#include "platform/CallingConvention.h"

extern "C" {
void QEN_CDECL ReadRule(const RuleFileEntry* entries, uint32_t count);
void QEN_CDECL NotifyModule(uint32_t id, uintptr_t a, uintptr_t b);
void QEN_CDECL GetModuleVersion(ModuleVersion* version);
void QEN_CDECL TestRule();
void QEN_CDECL SetReciveThreadID(uint32_t threadId);
int32_t QEN_CDECL GetModuleData(uint32_t number, void* buffer, uint32_t size, uint32_t* length);
int32_t QEN_CDECL GetModuleDataFromFile(uint32_t number, void* buffer, uint32_t size,
                                        uint32_t* length);
}

// Pointer types for hosts that resolve the exports by name.
using ReadRuleFn = void(QEN_CDECL*)(const RuleFileEntry*, uint32_t);
using NotifyModuleFn = void(QEN_CDECL*)(uint32_t, uintptr_t, uintptr_t);
using GetModuleVersionFn = void(QEN_CDECL*)(ModuleVersion*);
using TestRuleFn = void(QEN_CDECL*)();
using SetReciveThreadIDFn = void(QEN_CDECL*)(uint32_t);
using GetModuleDataFn = int32_t(QEN_CDECL*)(uint32_t, void*, uint32_t, uint32_t*);
