#include "store/ProgramFolder.h"

#include <utility>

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

QString ProgramPath(const QString& name) { return store::CurrentProgramFolder().path + name; }
