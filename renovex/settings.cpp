// The updater's settings key: read once at the start of the run, written back
// unchanged into a freshly created key late in the run.
#include <windows.h>

#include "../common/handles.h"
#include "app.h"
#include "registry_view.h"
#include "trace.h"

namespace {

// Reads raw data of at most `bytes` into `field`; false when missing, too long or refused.
bool ReadRaw(HKEY key, const wchar_t* name, void* field, DWORD bytes, DWORD* type) {
    ::ZeroMemory(field, bytes);
    DWORD size = bytes;
    if (::RegQueryValueExW(key, name, nullptr, type, static_cast<BYTE*>(field), &size) ==
        ERROR_SUCCESS) {
        return true;
    }
    ::ZeroMemory(field, bytes);  // a refused read may have left part of the data
    return false;
}

// A text field of `chars` characters. Data that fill the field without a NUL are
// cut to one character less, so the field always ends within its capacity.
template <size_t N>
bool ReadText(HKEY key, const wchar_t* name, wchar_t (&field)[N], DWORD* type = nullptr) {
    DWORD ignored = 0;
    const bool read = ReadRaw(key, name, field, N * sizeof(wchar_t), type ? type : &ignored);
    field[N - 1] = L'\0';
    return read;
}

bool ReadNumber(HKEY key, const wchar_t* name, DWORD* field) {
    DWORD type = 0;
    return ReadRaw(key, name, field, sizeof(DWORD), &type);
}

void ReadNumberOr(HKEY key, const wchar_t* name, DWORD* field, DWORD fallback,
                  const wchar_t* traceFormat) {
    if (ReadNumber(key, name, field)) {
        WriteTrace(traceFormat, static_cast<int>(*field));
    } else {
        *field = fallback;
    }
}

void WriteNumber(HKEY key, const wchar_t* name, DWORD value) {
    ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
}

void WriteText(HKEY key, const wchar_t* name, const wchar_t* text) {
    const DWORD bytes = static_cast<DWORD>((::lstrlenW(text) + 1) * sizeof(wchar_t));
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

}  // namespace

int CRenovexApp::KeepPreviousSetting() {
    WriteTrace(L"Enter KeepPreviousSetting\n");
    orva::UniqueHKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_QUERY_VALUE | kRegView32,
                        key.Put()) != ERROR_SUCCESS) {
        return 0;
    }
    const HKEY k = key.Get();

    if (ReadText(k, L"SelfUpdating", m_szSelfUpdating)) {
        WriteTrace(L"m_szSelfUpdating = %s\n", m_szSelfUpdating);
    }
    ReadNumberOr(k, L"Frequency", &m_dwFrequency, 3, L"m_dwFrequency = %d\n");
    ReadNumberOr(k, L"LastUpdateTime", &m_dwLastUpdateTime, 0, L"m_dwLastUpdateTime = %d\n");
    ReadNumberOr(k, L"Critical_Update", &m_dwCriticalUpdate, 0, L"m_dwCriticalUpdate = %d\n");
    ReadNumberOr(k, L"Recommended_Update", &m_dwRecommUpdate, 0, L"m_dwRecommUpdate = %d\n");
    ReadNumberOr(k, L"Day", &m_dwDay, 0, L"m_dwDay = %d\n");
    ReadNumberOr(k, L"Time", &m_dwTime, 0, L"m_dwTime = %d\n");

    m_dwMode = 0;
    if (ReadNumber(k, L"Mode", &m_dwMode)) {
        WriteTrace(L"Mode : %d", static_cast<int>(m_dwMode));
    } else {
        WriteTrace(L"Set mode to default");
        m_dwMode = 0;
    }

    if (ReadText(k, L"Path", m_szPath)) WriteTrace(L"Path : %s", m_szPath);
    if (ReadText(k, L"Source", m_szSource)) WriteTrace(L"Source : %s", m_szSource);

    DWORD uiModeType = REG_NONE;
    if (!ReadText(k, L"UIMode", m_szUIMode, &uiModeType) || uiModeType != REG_SZ) {
        ::ZeroMemory(m_szUIMode, sizeof(m_szUIMode));
    }
    return 1;
}

void CRenovexApp::SaveSettings() {
    orva::UniqueHKey key;
    DWORD disposition = 0;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSettingsKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS | kRegView32, nullptr, key.Put(),
                          &disposition) != ERROR_SUCCESS) {
        return;
    }
    const HKEY k = key.Get();
    WriteNumber(k, L"Critical_Update", m_dwCriticalUpdate);
    WriteNumber(k, L"Recommended_Update", m_dwRecommUpdate);
    WriteNumber(k, L"Day", m_dwDay);
    WriteNumber(k, L"Time", m_dwTime);
    WriteNumber(k, L"LastUpdateTime", m_dwLastUpdateTime);
    WriteNumber(k, L"Frequency", m_dwFrequency);
    WriteText(k, L"SelfUpdating", m_szSelfUpdating);
    WriteText(k, L"Path", m_szPath);
    WriteText(k, L"Source", m_szSource);
    if (m_szUIMode[0]) WriteText(k, L"UIMode", m_szUIMode);
    WriteNumber(k, L"Mode", m_dwMode);
}
