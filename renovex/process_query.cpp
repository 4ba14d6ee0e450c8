/*
 * Finds NtQueryInformationProcess in the given ntdll; null when GetProcAddress fails.
 */
#include "process_query.h"

ProcessQueryFn FindProcessQuery(HMODULE ntdll) {
    return reinterpret_cast<ProcessQueryFn>(
        reinterpret_cast<void*>(::GetProcAddress(ntdll, "NtQueryInformationProcess")));
}
