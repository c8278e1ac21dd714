// Comments: the photo frames' mouse handling, the popup menu, entering and
// deleting, and the comment dialog.
#include <sys/stat.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <climits>

#include "album_fixture.h"

namespace {

using namespace album_test;

// Compared character for character with the recorded message. The line break inside is a lone CR.
const char* const kNoEntry = "写真のない所には、\rコメントを入力することは出来ません。";
const char* const kNoDelete = "写真のない所では、\rコメントを削除することは出来ません。";
const char* const kConfirm = "このソモリナのコメントを削除します。\rよろしいですか。";

// Events go straight to `w`, whichever widget has the focus, and are handled before sendEvent
// returns.
void Type(QWidget* w, int key, const QString& text = QString()) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
  QCoreApplication::sendEvent(w, &release);
}

void TypeText(QWidget* w, const QString& text) {
  // QLineEdit inserts the text carried by the event, so a key code of 0 is enough for ordinary
  // characters.
  for (QChar c : text) Type(w, 0, QString(c));
}

// A file's inode and modification time: a rewrite with the same bytes
// changes them.
struct FileStamp {
  ino_t inode = 0;
  timespec mtime{};
  bool operator==(const FileStamp& o) const {
    // timespec has no comparison of its own. The nanoseconds count too, because a rewrite within
    // the same second would otherwise go unnoticed.
    return inode == o.inode && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec;
  }
};
[[maybe_unused]] void PrintTo(const FileStamp& s, std::ostream* os) {
  *os << "inode " << s.inode << " mtime " << s.mtime.tv_sec << "." << s.mtime.tv_nsec;
}

FileStamp Stamp(const QString& path) {
  struct stat st {};
  // A missing file gives the zero stamp, which differs from that of an existing file.
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
  return {st.st_ino, st.st_mtim};
}

// An open popup menu is a window of its own, so it is found among the top-level widgets. The
// result is nullptr when no menu is showing.
QMenu* VisiblePopup() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* menu = qobject_cast<QMenu*>(w); menu && menu->isVisible()) return menu;
  return nullptr;
}

class AlbumComments : public AlbumFixture {
 protected:
  // 20 photos, rows 0 to 19, comments "c<r>"; the album on `page`.
  Form4* Open(int page = 0) {
    MakeAlbum(20, page, true);
    Form4* form = OpenAlbum(20, page);
    if (form) Tick(form);
    return form;
  }
};

TEST_F(AlbumComments, EnteringThroughTheDialog) {
  enum Way { kDoubleClick, kPopupItem };
  struct Case {
    const char* name;
    Way way;
    std::function<void(Form5*)> act;
    QString comment;  // the row's and the label's afterwards
    // OK marks the album as changed even when the text stayed the same; CANCEL and the close box
    // do not.
    bool dirty;
  };
  const Case cases[] = {
      {"OK with a new text", kDoubleClick,
       [](Form5* d) {
         d->Text1->setText("新しい, コメント");
         d->Command1->click();
       },
       "新しい, コメント", 1},
      {"OK unchanged", kPopupItem, [](Form5* d) { d->Command1->click(); }, "c2", 1},
      {"OK empty", kDoubleClick,
       [](Form5* d) {
         d->Text1->clear();
         d->Command1->click();
       },
       "", 1},
      {"CANCEL", kPopupItem,
       [](Form5* d) {
         d->Text1->setText("lost");
         d->Command2->click();
       },
       "c2", 0},
      {"close box", kDoubleClick,
       [](Form5* d) {
         d->Text1->setText("lost");
         d->close();
       },
       "c2", 0},
      {"Enter in the text box", kPopupItem,
       [](Form5* d) {
         d->Text1->clear();
         TypeText(d->Text1, "typed");
         Type(d->Text1, Qt::Key_Return);
       },
       "typed", 1},
      {"Enter on the keypad", kDoubleClick, [](Form5* d) { Type(d->Text1, Qt::Key_Enter); }, "c2", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once for the test. Calling it again gives each case
    // an album of its own, as the previous case closed the last one.
    SetUp();
    Form4* form = Open();
    ASSERT_NE(form, nullptr);
    bool albumBlocked = false;
    // Has to exist before the dialog opens: the act runs while the dialog is up, and the checks
    // further down run once it has gone.
    DialogDriver driver([&](Form5* d) {
      albumBlocked = d->isModal() && d->isVisible();
      c.act(d);
    });
    if (c.way == kDoubleClick) {
      DoubleClick(form->Image1[2]);
    } else {
      // The press is what records slot 2. The menu item is triggered without a slot and works on
      // the recorded one.
      Press(form->Image1[2], Qt::RightButton);
      form->ko->hide();
      form->ko1->trigger();
    }
    EXPECT_TRUE(driver.opened);
    EXPECT_TRUE(albumBlocked);
    EXPECT_EQ(driver.shownText, "c2") << "the dialog opens with the row's comment";
    EXPECT_EQ(forms::Loaded<Form5>(), nullptr);
    EXPECT_EQ(form->PressedSlot, 2);
    EXPECT_EQ(form->AlbumCatalog[2].Comment, c.comment);
    EXPECT_EQ(form->Label2[2]->text(), c.comment);
    // After CANCEL or the close box this still holds c2, and not the text left behind in the box.
    EXPECT_EQ(SharedState.EditComment, c.comment);
    EXPECT_EQ(SharedState.AlbumDirty, c.dirty);
    EXPECT_TRUE(fake->messages.empty());
    // A dirty album rewrites the catalogue when it goes: row 2's line alone
    // changes, and not at all when the comment stayed. A clean one leaves
    // the file as it was: the same bytes, the same file, the same time.
    const QByteArray before = Catalogue();
    const FileStamp stampBefore = Stamp(fake->path(kCatalogueFile));
    QByteArray expected = before;
    // The whole row line is replaced, not just the comment, so no other row can match. With an
    // unchanged comment the replacement does nothing.
    expected.replace(RowLine("pic2.pal", DateOf(2), "c2"), RowLine("pic2.pal", DateOf(2), c.comment));
    form->close();
    EXPECT_TRUE(fake->ended);
    EXPECT_EQ(Catalogue(), expected);
    // Only a clean album promises an untouched file. After OK with the same text the bytes are
    // equal, but the file may have been written anew.
    if (!c.dirty) {
      EXPECT_EQ(Stamp(fake->path(kCatalogueFile)), stampBefore) << "the catalogue was rewritten";
    }
  }
}

TEST_F(AlbumComments, EmptyFramesRefuseBothItemsAndTheDoubleClick) {
  Form4* form = Open(2);  // rows 16 to 19: slots 4 to 7 are empty
  ASSERT_NE(form, nullptr);
  struct Case {
    const char* name;
    std::function<void()> act;
    const char* message;
  };
  const Case cases[] = {
      {"popup コメント入力",
       [form] {
         Press(form->Image1[5], Qt::RightButton);
         form->ko->hide();
         form->ko1->trigger();
       },
       kNoEntry},
      {"popup コメント削除",
       [form] {
         Press(form->Image1[6], Qt::RightButton);
         form->ko->hide();
         form->ko2->trigger();
       },
       kNoDelete},
      {"double-click", [form] { DoubleClick(form->Image1[7]); }, kNoEntry},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One form and one fake platform serve all the cases here, so messages of the previous case
    // have to go before they are counted.
    fake->messages.clear();
    // Does nothing in the dialog; it is here to record whether one opened at all.
    DialogDriver driver([](Form5*) {});
    c.act();
    EXPECT_FALSE(driver.opened);
    ASSERT_EQ(fake->messages.size(), 1u);
    EXPECT_EQ(fake->messages[0].text, c.message);
    EXPECT_EQ(fake->messages[0].style, 16);
    EXPECT_EQ(fake->messages[0].title, "エラー・メッセージ");
    EXPECT_FALSE(SharedState.AlbumDirty);
    for (int s = 4; s < 8; ++s) EXPECT_EQ(Slot(form, s), Blank());
  }
}

TEST_F(AlbumComments, DeletingAsksFirst) {
  struct Case {
    const char* name;
    int answer;
    bool emptyBefore;
    QString after;
    bool dirty;
  };
  const Case cases[] = {
      {"OK", platform::vbOK, false, "", 1},
      {"Cancel", platform::vbCancel, false, "c3", 0},
      {"OK on an empty comment", platform::vbOK, true, "", 1},
      {"Cancel on an empty comment", platform::vbCancel, true, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Form4* form = Open();
    ASSERT_NE(form, nullptr);
    // Model and label are emptied directly, without the dialog, so AlbumDirty stays unset and the
    // later check sees only what the deletion did.
    if (c.emptyBefore) {
      form->AlbumCatalog[3].Comment.clear();
      form->Label2[3]->clear();
    }
    // The answer must be waiting before the item is triggered, because the question is asked
    // during that call.
    fake->answers = {c.answer};
    Press(form->Image1[3], Qt::RightButton);
    form->ko->hide();
    form->ko2->trigger();
    ASSERT_EQ(fake->messages.size(), 1u) << "asked also for an empty comment";
    EXPECT_EQ(fake->messages[0].text, kConfirm);
    EXPECT_EQ(fake->messages[0].style, 33);
    EXPECT_EQ(fake->messages[0].title, "コメント削除　確認");
    EXPECT_EQ(form->AlbumCatalog[3].Comment, c.after);
    EXPECT_EQ(form->Label2[3]->text(), c.after);
    EXPECT_EQ(SharedState.AlbumDirty, c.dirty);
    // The dialog opens with the comment as it now is.
    DialogDriver driver([](Form5* d) { d->Command2_Click(); });
    form->Image1_DblClick(3);
    EXPECT_TRUE(driver.opened);
    EXPECT_EQ(driver.shownText, c.after);
    // The album is still open here, since nothing closed it, and has to go before the next round's
    // SetUp.
    forms::DestroyAll();
  }
}

TEST_F(AlbumComments, AFrameWorksOnTheRowOfItsPage) {
  Form4* form = Open(2);
  ASSERT_NE(form, nullptr);
  // A page has eight frames, so slot 1 of page 2 shows row 2 * 8 + 1 = 17.
  EXPECT_EQ(Slot(form, 1), Shows(17, "c17"));
  {
    DialogDriver driver([](Form5* d) {
      d->Text1->setText("seventeen");
      d->Command1_Click();
    });
    DoubleClick(form->Image1[1]);
    EXPECT_EQ(driver.shownText, "c17");
  }
  EXPECT_EQ(form->AlbumCatalog[17].Comment, "seventeen");
  // Row 1 has the same number as the slot. It would change here if the slot were used as the row
  // without adding the page's offset.
  EXPECT_EQ(form->Entry(1).Comment, "c1");  // decoded only when asked: never shown
  EXPECT_EQ(form->Label2[1]->text(), "seventeen");
  Press(form->Image1[1], Qt::RightButton);
  form->ko->hide();
  form->ko2->trigger();
  EXPECT_EQ(form->AlbumCatalog[17].Comment, "");
  EXPECT_EQ(form->Entry(1).Comment, "c1");  // decoded only when asked: never shown
  // Back on page 1 and forward again, the row keeps what was done.
  form->Image2_Click();
  EXPECT_EQ(Slot(form, 1), Shows(9, "c9"));
  form->Image3_Click();
  EXPECT_EQ(Slot(form, 1), Shows(17));
}

TEST_F(AlbumComments, OnlyTheRightButtonOpensThePopup) {
  Form4* form = Open();
  ASSERT_NE(form, nullptr);
  // The popup's corner is compared with the pointer below, so the pointer needs a known place.
  // Near a screen edge Qt would shift the menu to keep it visible.
  QCursor::setPos(300, 200);
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::MiddleButton}) {
    Press(form->Image1[4], button);
    SendMouse(form->Image1[4], QEvent::MouseButtonRelease, button);
    EXPECT_EQ(form->PressedSlot, 4);
    EXPECT_EQ(VisiblePopup(), nullptr);
    // Moves the pressed slot away from 4, so that the check in the next round cannot pass on the
    // value left by this one.
    Press(form->Image1[0], button);
    EXPECT_EQ(form->PressedSlot, 0);
  }
  Press(form->Image1[6], Qt::RightButton);
  EXPECT_EQ(form->PressedSlot, 6);
  QMenu* popup = VisiblePopup();
  ASSERT_EQ(popup, form->ko) << "open on the press, before any release";
  EXPECT_EQ(popup->geometry().topLeft(), QCursor::pos()) << "its left edge at the pointer";
  EXPECT_EQ(popup->defaultAction(), form->ko1);
  popup->hide();
  EXPECT_TRUE(fake->messages.empty());
  EXPECT_EQ(forms::Loaded<Form5>(), nullptr);

  // The item chosen from the popup acts on the pressed slot.
  Press(form->Image1[1], Qt::RightButton);
  DialogDriver driver([](Form5* d) { d->Command2_Click(); });
  ASSERT_EQ(VisiblePopup(), form->ko);
  form->ko->hide();  // as choosing an item closes it
  form->ko1->trigger();
  EXPECT_TRUE(driver.opened);
  EXPECT_EQ(driver.shownText, "c1");
}

TEST_F(AlbumComments, TheDialogsDesign) {
  // Set before the dialog opens. The uneven frame would shift the inside area if the position were
  // applied to the window's outer corner.
  fake->frame = QMargins(3, 22, 3, 3);
  Form4* form = Open();
  ASSERT_NE(form, nullptr);
  struct Seen {
    QString title;
    Qt::WindowFlags flags;
    QSize inside;
    QPoint pos;
    QRect text, ok, cancel;
    // The starting values are those that fail the checks below, so a driver that never fills them
    // in cannot make the test pass.
    bool focus = false, okDefault = true, cancelDefault = true;
    int maxLength = 0;
    QList<QSize> iconSizes;
    bool openAfterEscape = false;
  } seen;
  DialogDriver driver([&](Form5* d) {
    seen.title = d->windowTitle();
    seen.flags = d->windowFlags();
    seen.inside = d->Inside()->size();
    seen.pos = d->Inside()->mapToGlobal(QPoint(0, 0));
    seen.text = d->Text1->geometry();
    seen.ok = d->Command1->geometry();
    seen.cancel = d->Command2->geometry();
    seen.focus = d->focusWidget() == d->Text1;
    // In a QDialog either property lets Enter press the button by Qt's own handling, so both have
    // to be off.
    seen.okDefault = d->Command1->isDefault() || d->Command1->autoDefault();
    seen.cancelDefault = d->Command2->isDefault() || d->Command2->autoDefault();
    seen.maxLength = d->Text1->maxLength();
    seen.iconSizes = d->windowIcon().availableSizes();
    // Sent to the text box and to the dialog itself, because a QDialog closes on Esc by default.
    Type(d->Text1, Qt::Key_Escape);
    Type(d, Qt::Key_Escape);
    seen.openAfterEscape = forms::Loaded<Form5>() == d && d->isVisible();
  });
  form->Image1_DblClick(0);
  ASSERT_TRUE(driver.opened);
  EXPECT_EQ(seen.title, "コメント入力");
  EXPECT_TRUE(seen.flags & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(seen.flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(seen.flags & Qt::WindowMaximizeButtonHint);
  // The mask leaves only the window type and removes the hint bits checked above.
  EXPECT_EQ(seen.flags & Qt::WindowType_Mask, Qt::Dialog) << "kept out of the taskbar";
  EXPECT_EQ(seen.inside, QSize(233, 64));
  // At 15 twips to the pixel, 3555 / 15 = 237 and 2865 / 15 = 191.
  EXPECT_EQ(seen.pos, QPoint(237, 191)) << "the inside area at 3555, 2865 twips, whatever the frame";
  EXPECT_EQ(seen.text, QRect(4, 8, 225, 21));
  EXPECT_EQ(seen.ok, QRect(108, 40, 61, 21));
  EXPECT_EQ(seen.cancel, QRect(168, 40, 61, 21));
  EXPECT_TRUE(seen.focus);
  EXPECT_FALSE(seen.okDefault);
  EXPECT_FALSE(seen.cancelDefault);
  // QLineEdit stops at 32767 characters unless told otherwise, which would cut the comment of
  // 40000 used in a later test.
  EXPECT_EQ(seen.maxLength, INT_MAX);
  EXPECT_TRUE(seen.iconSizes.contains(QSize(16, 16)));
  EXPECT_TRUE(seen.iconSizes.contains(QSize(32, 32)));
  EXPECT_TRUE(seen.openAfterEscape) << "Esc does not close it";
  EXPECT_FALSE(SharedState.AlbumDirty);
}

TEST_F(AlbumComments, EnterIsPassedOnToTheTextBox) {
  Form4* form = Open();
  ASSERT_NE(form, nullptr);
  int returnPressed = 0;
  QString typed;
  DialogDriver driver([&](Form5* d) {
    QObject::connect(d->Text1, &QLineEdit::returnPressed, [&] { ++returnPressed; });
    d->Text1->clear();
    TypeText(d->Text1, "ab");
    // Read before Enter is sent, so it shows that ordinary characters reach the box as well.
    typed = d->Text1->text();
    Type(d->Text1, Qt::Key_Return);
  });
  form->Image1_DblClick(0);
  EXPECT_EQ(typed, "ab");
  EXPECT_EQ(returnPressed, 1) << "the key is not swallowed";
  EXPECT_EQ(SharedState.EditComment, "ab");
  EXPECT_EQ(form->Label2[0]->text(), "ab");
}

TEST_F(AlbumComments, LongAndDifficultCommentsSurviveTheFile) {
  Form4* form = Open();
  ASSERT_NE(form, nullptr);
  const QString typed = QStringLiteral(" 晴れ, \"快晴\"  の日 , ok ");
  // The quotes are already full-width when OK is handled, before the file is written. What the
  // label shows is therefore what the catalogue gives back later.
  const QString stored = QStringLiteral(" 晴れ, ＂快晴＂  の日 , ok ");
  const QString longText(40000, QLatin1Char('x'));
  {
    DialogDriver driver([&](Form5* d) {
      d->Text1->setText(typed);
      d->Command1_Click();
    });
    form->Image1_DblClick(0);
  }
  {
    DialogDriver driver([&](Form5* d) {
      d->Text1->setText(longText);
      d->Command1_Click();
    });
    form->Image1_DblClick(1);
  }
  EXPECT_EQ(form->Label2[0]->text(), stored);
  EXPECT_EQ(form->AlbumCatalog[0].Comment, stored);
  EXPECT_EQ(form->AlbumCatalog[1].Comment.size(), 40000);
  form->close();
  EXPECT_TRUE(fake->ended);
  const QByteArray catalogue = Catalogue();
  EXPECT_TRUE(catalogue.contains(RowLine("pic0.pal", DateOf(0), stored)));
  EXPECT_TRUE(catalogue.contains(RowLine("pic2.pal", DateOf(2), "c2")));

  // The close above set this flag, so it is reset before the album is opened a second time.
  fake->ended = false;
  // No MakeAlbum comes before this, so the comments can only come from the catalogue written at
  // the close.
  form = OpenAlbum(20);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->Label2[0]->text(), stored);
  EXPECT_EQ(form->AlbumCatalog[1].Comment, longText);
  // The row after the very long one is still read in its place.
  EXPECT_EQ(Slot(form, 2), Shows(2, "c2"));
  DialogDriver driver([](Form5* d) { d->Command2_Click(); });
  form->Image1_DblClick(0);
  EXPECT_EQ(driver.shownText, stored);
}

}  // namespace
