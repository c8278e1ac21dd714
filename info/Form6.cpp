/*
 * Hands HelpWindow the album page's picture and its twip layout.
 */
#include "info/Form6.h"

Form6::Form6()
    : HelpWindow(QSize(9870, 5610), QRect(60, 60, 9705, 5100), ":/pictures/help_album.png",
                 QRect(8580, 5040, 1155, 435)) {}
