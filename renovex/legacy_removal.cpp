#include "app.h"

// Filled in with the legacy removal.
void CRenovexApp::RemoveInstallShieldBasedBuild(std::wstring) {}
