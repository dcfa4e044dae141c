/*
 * Asks the dialog provider for a folder and returns it only when it exists, otherwise empty text;
 * the initial folder is also kept in a global.
 */
#include "launcher/BrowseForFolderU.h"

#include "platform/dialogs.h"
#include "platform/fs.h"

std::string BrowseInitialFolder;

std::string BrowseForFolder(const std::string& Title, const std::string& InitialFolder,
                            bool AllowNewFolder) {
  BrowseInitialFolder = InitialFolder;
  vks::dialogs::FolderRequest request;
  request.title = Title;
  request.initialFolder = InitialFolder;
  request.allowNewFolder = AllowNewFolder;
  std::string folder = vks::dialogs::provider().chooseFolder(request);
  if (folder.empty() || !vks::fs::directoryExists(folder)) return {};
  return folder;
}
