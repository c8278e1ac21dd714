/*
 * Passes the camera page's picture and twip layout to HelpWindow.
 */
#include "info/Form2.h"

Form2::Form2()
    : HelpWindow(QSize(7365, 5955), QRect(0, 0, 7170, 5790), ":/pictures/help_camera.png",
                 QRect(6060, 5460, 1155, 375)) {}
