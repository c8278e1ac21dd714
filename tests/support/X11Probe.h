// The program's X11 layer run by the x11_probe fixture on a test's display,
// driven one command a line.
#pragma once

#include <QPoint>
#include <QString>
#include <chrono>
#include <stdexcept>
#include <string>

#include "XSession.h"

namespace e2e {

class Probe {
 public:
  explicit Probe(const XSession& session)
      : process_(session.Start(e2e::FixturePath("x11_probe"), {}, false, {}, true)) {
    if (!process_.WaitForLine("ready", std::chrono::seconds(20)))
      throw std::runtime_error("x11_probe did not start: " + process_.Stderr());
  }

  // The answer to `command` without its leading word.
  std::string Ask(const std::string& command) {
    Send(command);
    return Answer(command.substr(0, command.find(' ')));
  }
  // Commands sent together run back to back in the probe.
  void Send(const std::string& command) { process_.WriteLine(command); }
  std::string Answer(const std::string& word) {
    const auto line = process_.WaitForLine(word + " ", std::chrono::seconds(20));
    if (!line) return "(no answer) " + process_.Stderr();
    return line->substr(word.size() + 1);
  }

  bool Activate(const QString& title) { return Ask("activate " + title.toStdString()) == "1"; }

  // Shows a window of the probe's own; gives its id.
  WindowId Own(QPoint at, const QString& title) {
    return std::stoul(
        Ask("own " + std::to_string(at.x()) + " " + std::to_string(at.y()) + " " + title.toStdString()));
  }

 private:
  ChildProcess process_;
};

}  // namespace e2e
