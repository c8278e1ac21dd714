// The clipboard as the shot uses it: its picture, and clearing it. The
// windows reach it through CurrentClipboard(), so a test can put a double in
// its place.
#pragma once

#include <QImage>
#include <memory>

namespace platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // The clipboard's picture (a null image when it holds none), and clearing
  // it. Both fail with 521 while another program holds the clipboard.
  virtual QImage Image() = 0;
  virtual void Clear() = 0;
};

// The process-wide clipboard. Installs the real one on first use unless a
// test has installed a double.
Clipboard& CurrentClipboard();
void InstallClipboard(std::shared_ptr<Clipboard> clipboard);

}  // namespace platform
