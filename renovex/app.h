// Renovex: finishes a self-update of the updater ORVA Pathmend.
#pragma once

#include <windows.h>

#include <string>

#include "../frame/afxframe.h"

class CRenovexApp : public CWinApp {
public:
    CRenovexApp() = default;

    // The whole update run.
    BOOL InitInstance() override;

    // The updater's settings key (settings.cpp).
    int KeepPreviousSetting();
    void SaveSettings();

    // The installed build and how it goes (build_lookup.cpp).
    int FindInstalledBuild(std::wstring& version, std::wstring& keyPath);
    int IsVersionLower(const wchar_t* first, const wchar_t* second);
    void RemoveInstalledBuild();

    // Starting a program hidden and waiting for it (installer_runner.cpp).
    int RunAndWait(const wchar_t* folder, const wchar_t* file, const wchar_t* parameters);

    // Removal of a pre-3.0.0 build (legacy_removal.cpp).
    void RemoveInstallShieldBasedBuild(std::wstring keyPath);

    // Forced removal of a folder tree (force_remove.cpp).
    void ForceRemoveFolder(const wchar_t* folder);
    int TakeOwnership(const wchar_t* path);
    int GrantAccess(const wchar_t* path, PSID sid, DWORD mask);
    int SetPrivilege(HANDLE token, const wchar_t* privilege, int disable);

    // The settings of this run, as loaded from the updater's settings key.
    // The object is static, so all of it starts zeroed.
    wchar_t m_szPath[1024];
    wchar_t m_szSelfUpdating[100];
    wchar_t m_szSource[1024];
    wchar_t m_szUIMode[30];
    DWORD m_dwCriticalUpdate;
    DWORD m_dwRecommUpdate;
    DWORD m_dwDay;
    DWORD m_dwTime;
    DWORD m_dwFrequency;
    DWORD m_dwLastUpdateTime;
    DWORD m_dwMode;
};
