// What the program's windows share: the run-time state they hand each other
// and the helpers more than one of them uses.
#pragma once

#include <QString>
#include <cstdint>

// The run-time values the windows share; never written to a file.
struct SharedStateRecord {
  int16_t PhotoCount = 0;
  QString EditComment;
  int16_t AlbumDirty = 0;
  int16_t CameraExitMode = 0;
  int16_t AlbumExitMode = 0;
};

extern SharedStateRecord SharedState;

// Numbers in labels and messages: a leading blank when not negative.
QString NumberText(int value);
