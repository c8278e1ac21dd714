/*
 * Defines the single shared state object and the number formatting.
 */
#include "shared/Shared.h"

SharedStateRecord SharedState;

QString NumberText(int value) {
  // Zero takes the blank too: 0 gives " 0", -5 gives "-5".
  return value >= 0 ? QStringLiteral(" %1").arg(value) : QString::number(value);
}
