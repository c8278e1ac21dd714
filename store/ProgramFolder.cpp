#include "store/ProgramFolder.h"

#include <utility>

#include "store/Failure.h"

namespace store {

namespace {
ProgramFolder& Current() {
  static ProgramFolder folder;
  return folder;
}
}  // namespace

void SetProgramFolder(ProgramFolder folder) { Current() = std::move(folder); }

const ProgramFolder& CurrentProgramFolder() { return Current(); }

}  // namespace store

QString ProgramPath(const QString& name) {
  // A folder never given would put the files at the root of the file system.
  const QString& folder = store::CurrentProgramFolder().path;
  if (folder.isEmpty()) store::Raise(store::errPathNotFound);
  return folder + name;
}
