/*
 * Hands each call straight to Qt's application-wide clipboard, so a QGuiApplication must already
 * exist.
 */
#include "platform/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace platform {

QImage QtClipboard::Image() { return QGuiApplication::clipboard()->image(); }

void QtClipboard::Clear() { QGuiApplication::clipboard()->clear(); }

}  // namespace platform
