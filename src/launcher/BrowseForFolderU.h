#pragma once
// The folder picker, through the dialog provider (so tests can answer it).
#include <string>

// The folder to preselect in the picker that is open now; set at each call.
extern std::string BrowseInitialFolder;

// The folder the user chose, or empty text when the user cancelled or chose
// something that is not an existing folder. An empty InitialFolder preselects
// nothing; AllowNewFolder false takes away the button that creates a folder.
std::string BrowseForFolder(const std::string& Title, const std::string& InitialFolder,
                            bool AllowNewFolder);
