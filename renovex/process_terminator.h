// Ends the running programs of an old build by image name.
#pragma once

void TerminateProcessesByName(const wchar_t* list);
