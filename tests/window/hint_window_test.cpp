// The hint window on its own: its load, the placement of a hint, the time-up,
// ShowFlag with its dismissal, the offsets, and its use while unloaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <climits>

#include "FakePlatform.h"
#include "hint/frmToolTip.h"
#include "hint_desktop.h"

namespace {

// Adds only a shortcut to the window's position. At() goes straight through Hint(), so a test may
// call it only while the window is loaded.
class HintWindow : public HintTest {
 protected:
  // The window's place in pixels, as the screen has it.
  static QPoint At() { return Hint()->pos(); }
};

// The area a dismissed window must not touch. The tests compare it with frameGeometry(), so even
// one overlapping pixel would count as visible.
const QRect kScreen(0, 0, 1920, 1080);

// ---- Design and load ------------------------------------------------------------

TEST_F(HintWindow, DesignStateBeforeTheLoad) {
  // Constructed directly instead of through forms::Load, so the load's work never runs and the
  // values below are the bare design. The empty list of shows at the end confirms it.
  frmToolTip design;  // built, never loaded
  EXPECT_EQ(design.windowTitle(), "ﾂｰﾙﾁｯﾌﾟ ｸﾗｽﾌｫｰﾑ");
  EXPECT_EQ(design.pos(), QPoint(111, 119));  // 1665, 1785 twips
  EXPECT_EQ(design.Inside()->size(), QSize(231, 114));
  EXPECT_EQ(design.size(), QSize(231, 114)) << "no frame, no menu bar";
  EXPECT_EQ(design.lblToolTip->text(), "lblToolTip");
  EXPECT_EQ(design.lblToolTip->geometry(), QRect(0, 0, 52, 14));
  EXPECT_EQ(design.lblToolTip->palette().color(QPalette::Window), QColor(255, 255, 192));
  EXPECT_EQ(design.lblToolTip->palette().color(QPalette::WindowText),
            QApplication::palette().color(QPalette::WindowText));
  EXPECT_EQ(design.lblToolTip->frameShape(), QFrame::Box);
  EXPECT_EQ(design.lblToolTip->frameShadow(), QFrame::Plain);
  EXPECT_EQ(design.lblToolTip->lineWidth(), 1);
  EXPECT_FALSE(design.Timer1->isActive());
  EXPECT_EQ(design.menuWidget(), nullptr) << "no menu bar";
  // The window type is a field of several bits, and Qt::Tool shares bits with other types. It is
  // therefore compared through the mask, while the single-bit hints are tested one by one.
  const Qt::WindowFlags flags = design.windowFlags();
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  for (Qt::WindowType f : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus,
                           Qt::X11BypassWindowManagerHint})
    EXPECT_TRUE(flags & f) << f;
  EXPECT_TRUE(design.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(fake->shows.empty()) << "building is not loading";
}

TEST_F(HintWindow, LoadPutsItTopmostOffTheScreenInTheTooltipColours) {
  // Values the load does not use itself. Finding 4000, 0 and 24 further down then proves that the
  // load overwrote all three, so whatever is written before a load is lost.
  frmToolTip::SetShowTime(1);
  frmToolTip::SetPositionX(7);
  frmToolTip::SetPositionY(3);
  frmToolTip* hint = forms::Load<frmToolTip>();
  ASSERT_NE(hint, nullptr);
  // Shown topmost once, already off the screen and still at its design size.
  ASSERT_EQ(fake->shows.size(), 1u);
  EXPECT_EQ(fake->shows[0].how, HintDesktop::Topmost);
  EXPECT_EQ(fake->shows[0].window, hint);
  EXPECT_EQ(fake->shows[0].geometry, QRect(-200, -200, 231, 114));
  EXPECT_TRUE(hint->isVisible());
  // The same place in twips: -200 pixels at 15 twips a pixel is -3000.
  EXPECT_EQ(hint->Top(), -3000);
  EXPECT_EQ(hint->Left(), -3000);
  const QPalette colours = hint->lblToolTip->palette();
  EXPECT_EQ(colours.color(QPalette::Window), QApplication::palette().color(QPalette::ToolTipBase));
  EXPECT_EQ(colours.color(QPalette::WindowText), QApplication::palette().color(QPalette::ToolTipText));
  EXPECT_TRUE(hint->lblToolTip->autoFillBackground());
  EXPECT_EQ(frmToolTip::ShowTime(), 4000);
  EXPECT_EQ(frmToolTip::PositionX(), 0);
  EXPECT_EQ(frmToolTip::PositionY(), 24);
  EXPECT_FALSE(hint->Timer1->isActive());
  EXPECT_FALSE(frmToolTip::ShowFlag());

  // A second load of a loaded window does nothing.
  frmToolTip::SetShowTime(9);
  EXPECT_EQ(forms::Load<frmToolTip>(), hint);
  // A repeated load would have put back 4000, so the 9 shows that the load's code did not run
  // again.
  EXPECT_EQ(frmToolTip::ShowTime(), 9);
  EXPECT_EQ(fake->shows.size(), 1u);
}

// ---- Showing a hint -------------------------------------------------------------

TEST_F(HintWindow, HintStandsBelowThePointerSizedToItsLabel) {
  struct Case {
    const char* name;
    double tpp;
    QPoint pointer;
    int positionX;  // written before the hint; INT_MIN keeps the load's value
    int positionY;
    QPoint at;      // pixels
    int left, top;  // twips
  };
  // The place is pointer plus offset in pixels, and the twips follow from it. For the negative
  // offsets, 40 - 40 = 0 and 50 - 60 = -10, which is -150 twips at 15 a pixel. With 12 twips a
  // pixel, 100 + 3 = 103 gives 1236 and 200 + 24 = 224 gives 2688. Nothing clamps a hint to the
  // screen, as the -10 shows.
  const Case cases[] = {
      {"the load's values", 15, {100, 200}, INT_MIN, INT_MIN, {100, 224}, 1500, 3360},
      {"PositionX 10", 15, {100, 200}, 10, INT_MIN, {110, 224}, 1650, 3360},
      {"PositionY 6", 15, {100, 200}, INT_MIN, 6, {100, 206}, 1500, 3090},
      {"negative offsets", 15, {40, 50}, -40, -60, {0, -10}, 0, -150},
      {"12 twips a pixel", 12, {100, 200}, 3, INT_MIN, {103, 224}, 1236, 2688},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The hint of the case before left ShowFlag True, and with that the next ShowToolTip would do
    // nothing, so each case starts over.
    FreshProgram();
    fake->tpp = c.tpp;
    fake->cursor = c.pointer;
    forms::Load<frmToolTip>();
    // Written after the load, because the load sets both offsets itself and would wipe out earlier
    // values.
    if (c.positionX != INT_MIN) frmToolTip::SetPositionX(c.positionX);
    if (c.positionY != INT_MIN) frmToolTip::SetPositionY(c.positionY);
    // Drops the load's topmost show, so that the count of one below belongs to the hint alone.
    fake->shows.clear();
    frmToolTip::ShowToolTip("撮影します");
    frmToolTip* hint = Hint();
    ASSERT_NE(hint, nullptr);
    QLabel* label = hint->lblToolTip;
    EXPECT_EQ(label->text(), "撮影します");
    EXPECT_EQ(label->size(), label->sizeHint()) << "sized to its text";
    // 231 is the design width. A label still that wide would mean it was never shrunk to its text.
    EXPECT_LT(label->width(), 231);
    EXPECT_EQ(label->mapTo(hint, QPoint(0, 0)), QPoint(0, 0));
    EXPECT_EQ(hint->size(), label->size()) << "the window is exactly the bordered label";
    EXPECT_EQ(hint->pos(), c.at);
    EXPECT_EQ(hint->Left(), c.left);
    EXPECT_EQ(hint->Top(), c.top);
    // Shown without activation, already in place and at its size.
    ASSERT_EQ(fake->shows.size(), 1u);
    EXPECT_EQ(fake->shows[0].how, HintDesktop::NoActivate);
    EXPECT_EQ(fake->shows[0].geometry, QRect(c.at, label->size()));
    // The double recorded this flag inside ShowNoActivate, so it tells the state at the moment of
    // the show and not after ShowToolTip returned.
    EXPECT_FALSE(fake->shows[0].showFlag) << "ShowFlag comes after the show";
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(frmToolTip::ShowFlag());
    EXPECT_TRUE(hint->Timer1->isActive());
    EXPECT_EQ(hint->Timer1->interval(), 4000);
  }
}

// ShowFlag alone decides whether a hint is accepted, not whether one can be seen. The three cases
// reach True with a visible hint, with a hidden one and with none at all.
TEST_F(HintWindow, ShowToolTipDoesNothingWhileShowFlagIsTrue) {
  struct Case {
    const char* name;
    std::function<void(HintDesktop*)> arrange;
  };
  const Case cases[] = {
      {"a hint on the screen", [](HintDesktop*) { frmToolTip::ShowToolTip("撮影します"); }},
      {"a hint the timer took away",
       [](HintDesktop*) {
         // Shortens the wait for the timer. It has to follow the load, which would set the time
         // back to 4000.
         frmToolTip::SetShowTime(1);
         frmToolTip::ShowToolTip("撮影します");
         ASSERT_TRUE(QTest::qWaitFor([] { return !Hint()->isVisible(); }, 5000));
       }},
      {"True written with no hint", [](HintDesktop*) { frmToolTip::SetShowFlag(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram();
    fake->cursor = {100, 200};
    forms::Load<frmToolTip>();
    c.arrange(fake);
    frmToolTip* hint = Hint();
    // The state before the refused calls, taken after the arrangement since each case leaves a
    // different one. Every value must come out unchanged.
    const QString text = hint->lblToolTip->text();
    const QRect geometry = hint->geometry();
    const bool visible = hint->isVisible();
    const bool counting = hint->Timer1->isActive();
    const int interval = hint->Timer1->interval();
    const size_t shows = fake->shows.size();

    // Pointer and show time both change, so a hint that got through would betray itself by a new
    // place or by an interval of 777.
    fake->cursor = {500, 600};
    frmToolTip::SetShowTime(777);
    // The empty text is tried as well: with ShowFlag False it hides the window, so a still visible
    // hint shows that the flag is tested before the text.
    for (const char* again : {"ソフトを終了", ""}) {
      frmToolTip::ShowToolTip(again);
      EXPECT_EQ(hint->lblToolTip->text(), text);
      EXPECT_EQ(hint->geometry(), geometry);
      EXPECT_EQ(hint->isVisible(), visible);
      EXPECT_EQ(hint->Timer1->isActive(), counting);
      EXPECT_EQ(hint->Timer1->interval(), interval) << "the timer is not restarted";
      EXPECT_EQ(fake->shows.size(), shows);
      EXPECT_TRUE(frmToolTip::ShowFlag());
    }
  }
}

TEST_F(HintWindow, TimeUpHidesTheHintAndLeavesShowFlagTrue) {
  fake->cursor = {100, 200};
  forms::Load<frmToolTip>();
  frmToolTip::SetShowTime(30);  // written after the load: the next hint uses it
  frmToolTip::ShowToolTip("撮影します");
  frmToolTip* hint = Hint();
  EXPECT_EQ(hint->Timer1->interval(), 30);
  ASSERT_TRUE(hint->isVisible());
  // The wait runs the event loop, without which the timer could not fire. The 5000 ms are only an
  // upper limit, and the wait ends as soon as the window is hidden.
  ASSERT_TRUE(QTest::qWaitFor([hint] { return !hint->isVisible(); }, 5000));
  EXPECT_FALSE(hint->Timer1->isActive());
  EXPECT_TRUE(frmToolTip::ShowFlag());
  EXPECT_EQ(hint->pos(), QPoint(100, 224)) << "hidden where it stood";

  // The hint is gone but ShowFlag is still True, so this call is ignored and the old text stays
  // until False is written.
  frmToolTip::ShowToolTip("ソフトを終了");
  EXPECT_FALSE(hint->isVisible());
  EXPECT_EQ(hint->lblToolTip->text(), "撮影します");

  // False leaves the hidden window hidden, only moved aside.
  frmToolTip::SetShowFlag(false);
  EXPECT_FALSE(hint->isVisible());
  // The position ends on whole pixels: -1000 / 15 rounds to -67, and -67 * 15 reads back as -1005.
  EXPECT_EQ(hint->Left(), -1005);  // -1000 twips is -66.7 pixels
  EXPECT_EQ(hint->Top(), -1005);
}

// A time that is not positive neither keeps the hint up for good nor suppresses it. The hint is
// shown first and hidden by the event loop, and ShowTime still reads back the number as written.
TEST_F(HintWindow, ShowTimeOfZeroOrBelowHidesAtTheNextPassOfTheEventLoop) {
  for (int time : {0, -1, INT_MIN}) {
    SCOPED_TRACE(time);
    FreshProgram();
    forms::Load<frmToolTip>();
    frmToolTip::SetShowTime(time);
    frmToolTip::ShowToolTip("撮影します");
    frmToolTip* hint = Hint();
    // Still visible here because no events have been processed since the call; the hiding is not
    // part of ShowToolTip itself.
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(frmToolTip::ShowTime(), time);
    QCoreApplication::processEvents();
    EXPECT_FALSE(hint->isVisible());
    EXPECT_FALSE(hint->Timer1->isActive());
    EXPECT_TRUE(frmToolTip::ShowFlag());
  }
}

// ---- ShowFlag -------------------------------------------------------------------

TEST_F(HintWindow, FalseWhileAHintShowsMovesItAsideAndStopsTheTimer) {
  fake->cursor = {100, 200};
  // No load beforehand: with ShowFlag False, ShowToolTip loads the window itself.
  frmToolTip::ShowToolTip("撮影します");
  frmToolTip* hint = Hint();
  ASSERT_TRUE(hint->isVisible());

  frmToolTip::SetShowFlag(false);
  EXPECT_FALSE(frmToolTip::ShowFlag());
  EXPECT_FALSE(hint->Timer1->isActive());
  EXPECT_TRUE(hint->isVisible()) << "moved aside, not hidden";
  EXPECT_EQ(hint->pos(), QPoint(-67, -67));
  // From (-67, -67) a window reaches the screen only if it is more than 67 pixels both wide and
  // high. A single line of text stays lower than that, however long it is.
  EXPECT_FALSE(hint->frameGeometry().intersects(kScreen)) << "a one-line hint lies wholly off the screen";

  fake->cursor = {300, 400};
  frmToolTip::ShowToolTip("ソフトを終了");
  EXPECT_EQ(hint->lblToolTip->text(), "ソフトを終了");
  EXPECT_EQ(hint->pos(), QPoint(300, 424)) << "at the pointer's new place";
  EXPECT_EQ(hint->size(), hint->lblToolTip->size());
  EXPECT_TRUE(hint->Timer1->isActive());
  EXPECT_TRUE(frmToolTip::ShowFlag());
}

TEST_F(HintWindow, FalseBeforeTheFirstHintKeepsTheWindowWhollyOffTheScreen) {
  frmToolTip* hint = forms::Load<frmToolTip>();
  frmToolTip::SetShowFlag(false);
  EXPECT_EQ(hint->size(), QSize(231, 114)) << "still its design size";
  // At (-67, -67) the design size would reach to 231 - 67 = 164 across and 114 - 67 = 47 down,
  // well into the screen. Before the first hint has shrunk the window, it must therefore lie
  // further out than a dismissed hint does.
  EXPECT_FALSE(hint->frameGeometry().intersects(kScreen)) << hint->frameGeometry().x();
  EXPECT_TRUE(hint->isVisible());
  EXPECT_FALSE(hint->Timer1->isActive());
}

// An empty text is no hint: the window is hidden, but ShowFlag stays False and no timer starts, so
// the next real text is accepted without a dismissal in between.
TEST_F(HintWindow, AnEmptyTextHidesTheWindowAndChangesNothingElse) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"ready after the load", [] { forms::Load<frmToolTip>(); }},
      {"dismissed after a hint",
       [] {
         frmToolTip::ShowToolTip("撮影します");
         frmToolTip::SetShowFlag(false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshProgram();
    c.arrange();
    frmToolTip* hint = Hint();
    // In both cases the window counts as visible although it lies off the screen. Without this
    // check, finding it hidden later would prove nothing.
    ASSERT_TRUE(hint->isVisible());
    const QRect geometry = hint->geometry();
    const QString text = hint->lblToolTip->text();
    frmToolTip::ShowToolTip("");
    EXPECT_FALSE(hint->isVisible());
    EXPECT_FALSE(frmToolTip::ShowFlag());
    EXPECT_FALSE(hint->Timer1->isActive());
    EXPECT_EQ(hint->geometry(), geometry);
    EXPECT_EQ(hint->lblToolTip->text(), text);
    // The next hint shows as usual.
    frmToolTip::ShowToolTip("撮影します");
    EXPECT_TRUE(hint->isVisible());
  }
}

// ---- Offsets --------------------------------------------------------------------

TEST_F(HintWindow, PositionXIsPixelsKeptInTwipsRoundedHalfToEven) {
  struct Case {
    double writeTpp;
    int written;
    double readTpp;
    int read;
  };
  // Rounding happens twice, to whole twips on writing and to whole pixels on reading. 7 pixels at
  // 15 are 105 twips, read at 10 as 10.5 and so 10, while 1.5 becomes 2. In the rows written at
  // 2.5, the first rounding shows: 2.5 twips are kept as 2 and 7.5 as 8, and reading at 1 twip a
  // pixel passes them through.
  const Case cases[] = {
      {15, 10, 15, 10},            // 150 twips
      {15, 1, 10, 2},              // 15 twips read as 1.5 pixels
      {15, 1, 6, 2},               // 2.5
      {15, 1, 30, 0},              // 0.5
      {15, 7, 10, 10},             // 10.5
      {15, -1, 10, -2},            // -1.5
      {2.5, 1, 1, 2},              // written as 2.5 twips: 2
      {2.5, 3, 1, 8},              // 7.5 twips: 8
      {15, 2000000, 15, 2000000},  // 30 000 000 twips: beyond 16 bits
      {15, -2000000, 1, -30000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.writeTpp << " " << c.written << " " << c.readTpp);
    // The scale changes between writing and reading; with the same one for both, the twips kept in
    // between would not show.
    fake->tpp = c.writeTpp;
    frmToolTip::SetPositionX(c.written);
    fake->tpp = c.readTpp;
    EXPECT_EQ(frmToolTip::PositionX(), c.read);
  }
  EXPECT_EQ(Hint(), nullptr) << "the offsets never load the window";
}

TEST_F(HintWindow, OffsetsTakeEffectAtTheNextHint) {
  fake->cursor = {100, 200};
  forms::Load<frmToolTip>();
  frmToolTip::SetPositionX(10);
  EXPECT_EQ(frmToolTip::PositionX(), 10);
  frmToolTip::SetPositionY(-4);
  // PositionY is kept in pixels as written, unlike PositionX: at other
  // twips per pixel it still reads -4 (kept in twips, -60, it would read -6
  // at 10 twips a pixel and -2 at 30), and reading it changes nothing.
  for (double tpp : {10.0, 30.0, 15.0}) {
    // The list of scales ends with 15, so the hint after the loop is placed at 15 twips a pixel
    // again.
    fake->tpp = tpp;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(frmToolTip::PositionY(), -4) << tpp << " twips a pixel";
  }
  frmToolTip::ShowToolTip("撮影します");
  EXPECT_EQ(Hint()->Left(), 1650) << "150 twips to the right";
  // 100 + 10 across and 200 - 4 down: a negative PositionY puts the hint above the pointer.
  EXPECT_EQ(Hint()->pos(), QPoint(110, 196));
}

// ---- Use while unloaded ---------------------------------------------------------

TEST_F(HintWindow, ReadingAndWritingValuesNeverLoadsTheWindow) {
  frmToolTip::SetShowTime(123);
  frmToolTip::SetPositionX(5);
  frmToolTip::SetPositionY(6);
  // Writing True needs no window. Writing False over a True does load it, which a later test
  // covers.
  frmToolTip::SetShowFlag(true);
  EXPECT_EQ(frmToolTip::ShowTime(), 123);
  EXPECT_EQ(frmToolTip::PositionX(), 5);
  EXPECT_EQ(frmToolTip::PositionY(), 6);
  EXPECT_TRUE(frmToolTip::ShowFlag());
  frmToolTip::ShowToolTip("撮影します");  // stopped by its first test
  EXPECT_EQ(Hint(), nullptr);
  EXPECT_TRUE(fake->shows.empty());
}

TEST_F(HintWindow, UnloadedWithShowFlagFalseAHintLoadsTheWindowFirst) {
  // These three values are set to be lost: the hint triggers the load, and the load replaces them
  // before the hint uses any of them.
  frmToolTip::SetShowTime(50);
  frmToolTip::SetPositionX(9);
  frmToolTip::SetPositionY(9);
  fake->cursor = {100, 200};
  frmToolTip::ShowToolTip("撮影します");
  frmToolTip* hint = Hint();
  ASSERT_NE(hint, nullptr);
  // The load ran first: its values, then the hint at the pointer.
  ASSERT_EQ(fake->shows.size(), 2u);
  EXPECT_EQ(fake->shows[0].how, HintDesktop::Topmost);
  EXPECT_EQ(fake->shows[1].how, HintDesktop::NoActivate);
  EXPECT_EQ(frmToolTip::ShowTime(), 4000);
  EXPECT_EQ(frmToolTip::PositionX(), 0);
  EXPECT_EQ(frmToolTip::PositionY(), 24);
  EXPECT_EQ(hint->pos(), QPoint(100, 224));
  EXPECT_EQ(hint->Timer1->interval(), 4000);
  EXPECT_TRUE(hint->isVisible());
}

// The load comes before the look at the text, so even an empty text leaves a loaded window behind,
// hidden.
TEST_F(HintWindow, UnloadedWithShowFlagFalseAnEmptyTextLoadsAndHides) {
  frmToolTip::ShowToolTip("");
  frmToolTip* hint = Hint();
  ASSERT_NE(hint, nullptr);
  EXPECT_EQ(fake->shows.size(), 1u) << "the load's topmost show";
  EXPECT_FALSE(hint->isVisible());
  EXPECT_FALSE(frmToolTip::ShowFlag());
}

TEST_F(HintWindow, UnloadedWithShowFlagTrueFalseLoadsTheWindowAndMovesItAside) {
  frmToolTip::SetShowFlag(true);
  // A marker: reading 4000 afterwards can only come from the load.
  frmToolTip::SetShowTime(1);
  frmToolTip::SetShowFlag(false);
  frmToolTip* hint = Hint();
  ASSERT_NE(hint, nullptr);
  // Only the load's topmost show is counted; moving the window aside does not show it again
  // through the platform.
  EXPECT_EQ(fake->shows.size(), 1u);
  EXPECT_EQ(frmToolTip::ShowTime(), 4000) << "the load ran";
  EXPECT_FALSE(frmToolTip::ShowFlag());
  EXPECT_FALSE(hint->frameGeometry().intersects(kScreen));
  EXPECT_FALSE(hint->Timer1->isActive());
}

TEST_F(HintWindow, UnloadTakesTheHintAwayAndNoLoadResetsShowFlag) {
  fake->cursor = {100, 200};
  frmToolTip::ShowToolTip("撮影します");
  // A QPointer turns null when its object is destroyed, which lets the test tell an unloaded
  // window from a deleted one.
  QPointer<frmToolTip> first = Hint();
  ASSERT_TRUE(first->isVisible());

  forms::Unload<frmToolTip>();
  EXPECT_EQ(Hint(), nullptr);
  ASSERT_FALSE(first.isNull()) << "destroyed only once the running handler returns";
  EXPECT_FALSE(first->isVisible());
  EXPECT_FALSE(first->Timer1->isActive());
  EXPECT_TRUE(frmToolTip::ShowFlag());
  // Delivers the pending deletion at once. Until then the old window still exists, though
  // forms::Loaded no longer gives it.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(first.isNull());

  // Loaded again: still ignoring hints until False is written.
  frmToolTip* second = forms::Load<frmToolTip>();
  EXPECT_TRUE(frmToolTip::ShowFlag());
  fake->shows.clear();
  frmToolTip::ShowToolTip("ソフトを終了");
  // Text and place are still those of design and load, so the refused hint touched nothing.
  EXPECT_EQ(second->lblToolTip->text(), "lblToolTip");
  EXPECT_EQ(second->pos(), QPoint(-200, -200));
  EXPECT_TRUE(fake->shows.empty());

  // Writing False is what makes the reloaded window accept hints again.
  frmToolTip::SetShowFlag(false);
  frmToolTip::ShowToolTip("ソフトを終了");
  EXPECT_EQ(second->lblToolTip->text(), "ソフトを終了");
  EXPECT_TRUE(second->isVisible());
}

}  // namespace
