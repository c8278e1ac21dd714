// The real desktop's message boxes, driven through DesktopPlatform::MsgBox on
// Qt's offscreen platform: the buttons of each style with their texts, the
// default button, and what Esc and the close box answer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "platform/DesktopPlatform.h"

namespace {

QMessageBox* ShownBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) return box;
  return nullptr;
}

// Shows a box of `style` and runs `drive` on it once it is up; returns the
// box's result. A box still up after `drive` fails the test and is answered
// with its first button, so the test never hangs.
int Drive(int style, const std::function<void(QMessageBox*)>& drive, bool* stillUp = nullptr) {
  bool up = false;
  QDeadlineTimer deadline(10000);
  std::function<void()> poll;
  poll = [&] {
    QMessageBox* box = ShownBox();
    if (!box) {
      if (!deadline.hasExpired()) QTimer::singleShot(5, poll);
      return;
    }
    drive(box);
    up = ShownBox() == box;
    if (up) box->buttons().front()->click();
  };
  QTimer::singleShot(0, poll);
  platform::DesktopPlatform desktop;
  const int result = desktop.MsgBox(QStringLiteral("一行目\r二行目"), style, QStringLiteral("題"));
  if (stillUp) *stillUp = up;
  return result;
}

// The key goes where the keyboard focus is, as a real key press does.
void Press(QMessageBox* box, Qt::Key key) {
  QWidget* target = box->focusWidget() ? box->focusWidget() : box;
  QTest::keyClick(target, key);
}

QStringList ButtonTexts(QMessageBox* box) {
  QStringList texts;
  for (QAbstractButton* button : box->buttons()) texts << button->text();
  texts.sort();
  return texts;
}

struct StyleCase {
  int style;
  QStringList buttons;  // sorted
  QString defaultText;
  int enter;   // the result of Enter: the default button
  int escape;  // the result of Esc and of the close box; 0: the box stays
};

const StyleCase kStyles[] = {
    {0, {"OK"}, "OK", 1, 1},
    {16, {"OK"}, "OK", 1, 1},
    {48, {"OK"}, "OK", 1, 1},
    {33, {"OK", "キャンセル"}, "OK", 1, 2},
    {36, {"いいえ(&N)", "はい(&Y)"}, "はい(&Y)", 6, 0},
};

}  // namespace

TEST(DesktopMessageBox, EachStyleShowsItsButtonsAndTheDefaultAnswersEnter) {
  for (const StyleCase& c : kStyles) {
    SCOPED_TRACE(c.style);
    QStringList buttons;
    QString defaultText;
    QString text;
    bool up = true;
    const int result = Drive(
        c.style,
        [&](QMessageBox* box) {
          buttons = ButtonTexts(box);
          defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
          text = box->text();
          Press(box, Qt::Key_Return);
        },
        &up);
    EXPECT_EQ(buttons, c.buttons);
    EXPECT_EQ(defaultText, c.defaultText);
    EXPECT_EQ(text, QStringLiteral("一行目\n二行目"));
    EXPECT_FALSE(up);
    EXPECT_EQ(result, c.enter);
  }
}

TEST(DesktopMessageBox, EscAndTheCloseBoxAnswerAsTheSystemsBoxesDo) {
  for (const StyleCase& c : kStyles) {
    for (bool closeBox : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.style << (closeBox ? " close box" : " Esc"));
      bool stayed = false;
      bool up = true;
      const int result = Drive(
          c.style,
          [&](QMessageBox* box) {
            // Delivered at once: a box that takes Esc or the close is gone when
            // this returns (the styles that give an answer show it).
            if (closeBox)
              box->close();
            else
              Press(box, Qt::Key_Escape);
            stayed = ShownBox() == box;
            if (stayed) {
              // Only Yes or No ends a Yes/No box.
              for (QAbstractButton* button : box->buttons())
                if (box->standardButton(button) == QMessageBox::No) button->click();
            }
          },
          &up);
      EXPECT_FALSE(up);
      if (c.escape == 0) {
        EXPECT_TRUE(stayed);
        EXPECT_EQ(result, platform::vbNo);  // the No clicked afterwards
      } else {
        EXPECT_FALSE(stayed);
        EXPECT_EQ(result, c.escape);
      }
    }
  }
}
