// Labels draw their text from the top of their box, with the horizontal
// alignment of the window's design, so that labels of different heights on
// one line share that line: the camera window's "写真 No." and its count.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>

#include "FakePlatform.h"
#include "album/Form4.h"
#include "camera/Form1.h"
#include "hint/frmToolTip.h"
#include "platform/Controls.h"
#include "shared/Shared.h"
#include "store/Catalogue.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "store/Text.h"

namespace {

class Labels : public ::testing::Test {
 protected:
  void SetUp() override {
    fake = &FakePlatform::Install();
    AppSettings = {};
    SharedState = {};
  }
  void TearDown() override { forms::DestroyAll(); }
  FakePlatform* fake = nullptr;
};

// The first and last rows of `area` in `image` holding dark pixels (text);
// -1, -1 when none does.
std::pair<int, int> InkRows(const QImage& image, const QRect& area) {
  int first = -1, last = -1;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) < 100) {
        if (first < 0) first = y;
        last = y;
        break;
      }
  return {first, last};
}

// Every label of a window, the pictures (which draw themselves) aside.
std::vector<QLabel*> TextLabels(QWidget* window) {
  std::vector<QLabel*> labels;
  for (QLabel* label : window->findChildren<QLabel*>())
    if (!qobject_cast<forms::Picture*>(label)) labels.push_back(label);
  return labels;
}

}  // namespace

TEST_F(Labels, TheCountStandsOnTheLineOfItsCaption) {
  RunUntilEnd([] { forms::Show<Form1>(); });
  Form1* form = forms::Loaded<Form1>();
  ASSERT_NE(form, nullptr);
  // The two labels differ in height (255 and 195 twips); with one text in
  // both, the ink must stand on the same rows.
  ASSERT_NE(form->Label1->height(), form->Label2->height());
  for (const QString& text : {QStringLiteral("0"), QStringLiteral("写真 No. 12")}) {
    SCOPED_TRACE(text.toStdString());
    form->Label1->setText(text);
    form->Label2->setText(text);
    const QImage frame = form->Frame1->grab().toImage();
    const auto caption = InkRows(frame, form->Label1->geometry());
    const auto count = InkRows(frame, form->Label2->geometry());
    ASSERT_GE(caption.first, 0);
    EXPECT_EQ(caption, count);
    // From the top of the box: the ink begins within the line's leading.
    EXPECT_LE(caption.first - form->Label1->y(), 3);
  }
}

TEST_F(Labels, EveryLabelOfTheWindowsDrawsFromTheTopWithItsDesignAlignment) {
  RunUntilEnd([] { forms::Show<Form1>(); });
  Form1* camera = forms::Loaded<Form1>();
  ASSERT_NE(camera, nullptr);
  for (QLabel* label : TextLabels(camera)) {
    SCOPED_TRACE(label->text().toStdString());
    EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
  }
  frmToolTip* hint = forms::Loaded<frmToolTip>();
  ASSERT_NE(hint, nullptr);
  for (QLabel* label : TextLabels(hint)) EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);

  forms::DestroyAll();
  RunUntilEnd([] { forms::Show<Form4>(); });
  Form4* album = forms::Loaded<Form4>();
  ASSERT_NE(album, nullptr);
  for (int s = 0; s < 8; ++s) {
    SCOPED_TRACE(s);
    EXPECT_EQ(album->Label3[s]->alignment(), Qt::AlignLeft | Qt::AlignTop);     // number
    EXPECT_EQ(album->Label1[s]->alignment(), Qt::AlignRight | Qt::AlignTop);    // date
    EXPECT_EQ(album->Label2[s]->alignment(), Qt::AlignHCenter | Qt::AlignTop);  // comment
  }
  EXPECT_EQ(TextLabels(album).size(), 24u);
}
