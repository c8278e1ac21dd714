// The text of X's COMPOUND_TEXT: pure text code, without the X server.
#pragma once

#include <QByteArray>
#include <QString>

namespace platform::x11 {

// The text of a COMPOUND_TEXT property value (the ISO 2022 form X uses for
// WM_NAME in non-UTF-8 locales: Latin-1, JIS X 0201/0208/0212, GB 2312,
// KS C 5601, the ISO 8859 upper halves and UTF-8 extended segments).
QString DecodeCompoundText(const QByteArray& bytes);

}  // namespace platform::x11
