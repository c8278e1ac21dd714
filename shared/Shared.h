// What the program's windows share: the run-time state they hand each other
// and the helpers more than one of them uses.
#pragma once

#include <QString>
#include <cstdint>

// How a main window's unload goes on, set by whoever unloads it.
enum class ExitMode {
  Close,         // the program ends with the window
  ExitButton,    // the exit button ends the program
  SwitchWindow,  // the other main window takes its place; the program goes on
};

// The run-time values the windows share; never written to a file.
struct SharedStateRecord {
  int16_t PhotoCount = 0;
  QString EditComment;
  bool AlbumDirty = false;  // a comment changed in the album, not yet in the catalogue
  ExitMode CameraExitMode = ExitMode::Close;
  ExitMode AlbumExitMode = ExitMode::Close;
};

extern SharedStateRecord SharedState;

// Numbers in labels and messages: a leading blank when not negative.
QString NumberText(int value);
